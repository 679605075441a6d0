#pragma once
// The folder beside the install tree that one install works in: the download,
// the unpacked tree and, after the swap, the previous tree. The installing
// process holds a lock on it for as long as the folder is in use, so that a
// start-up sweep removes only folders whose install has ended.
#include <optional>
#include <string>

#include "core/updater/install_tree.h"

namespace quillory {

inline constexpr const char* kStagingPrefix = ".quillory-update-";

class StagingFolder {
 public:
  // Makes and holds a new folder in `parent`; nothing (with `failure` set) when it cannot.
  static std::optional<StagingFolder> make(const std::string& parent, std::string* failure);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();  // lets the hold go

  const std::string& path() const { return path_; }
  // Hands the hold over (a descriptor closed on exec); the folder is then no longer let go here.
  int release_hold();

 private:
  StagingFolder(std::string path, int hold) : path_(std::move(path)), hold_(hold) {}
  std::string path_;
  int hold_;
};

// Removes the staging folders beside `installFolder` that no process holds:
// what an install left when its program was killed or ended before the
// restarted one came up.
void sweep_staging_folders(const std::string& installFolder, TreeOps& ops);

}  // namespace quillory
