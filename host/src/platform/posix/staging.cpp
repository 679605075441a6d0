/*
 * Creates uniquely named staging folders in a given parent, each held by an exclusive flock on an
 * open descriptor for as long as it is in use. It also sweeps leftover staging folders whose lock
 * can be taken. The lock lasts as long as the descriptor does: the destructor closes it, while
 * release_hold gives it to the caller so the folder stays held. The sweep looks only at names with
 * the staging prefix in the install folder's parent, and it removes only those that no one holds.
 */
#include "core/updater/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quillory {

namespace {

int open_folder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

std::optional<StagingFolder> StagingFolder::make(const std::string& parent, std::string* failure) {
  std::string pattern = parent + "/" + kStagingPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *failure = "could not make a folder in " + parent + ": " + std::strerror(errno);
    return std::nullopt;
  }
  int hold = open_folder(pattern);
  // If the new folder cannot be opened or locked, it is removed again, so no unheld staging folder
  // is left behind.
  if (hold < 0 || flock(hold, LOCK_EX | LOCK_NB) != 0) {
    *failure = "could not hold " + pattern + ": " + std::strerror(errno);
    if (hold >= 0) ::close(hold);
    ::rmdir(pattern.c_str());
    return std::nullopt;
  }
  return StagingFolder(std::move(pattern), hold);
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::move(other.path_)), hold_(other.hold_) {
  other.hold_ = -1;
}

StagingFolder::~StagingFolder() {
  if (hold_ >= 0) ::close(hold_);
}

// After this call the caller owns the descriptor and its lock; the destructor no longer closes it.
int StagingFolder::release_hold() {
  int hold = hold_;
  hold_ = -1;
  return hold;
}

void sweep_staging_folders(const std::string& installFolder, TreeOps& ops) {
  if (installFolder.empty()) return;
  const std::string parent = std::filesystem::path(installFolder).parent_path().string();
  DIR* folder = opendir(parent.c_str());
  if (!folder) return;
  std::vector<std::string> names;
  while (dirent* item = readdir(folder))
    if (std::strncmp(item->d_name, kStagingPrefix, std::strlen(kStagingPrefix)) == 0) names.emplace_back(item->d_name);
  closedir(folder);
  for (const auto& name : names) {
    const std::string path = parent + "/" + name;
    // O_NOFOLLOW with O_DIRECTORY makes links and plain files fail to open, so they are skipped
    // rather than removed.
    int fd = open_folder(path);
    if (fd < 0) continue;  // not a folder (a link is never followed)
    // A held folder belongs to a running install, or to the watch over a restarted program.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) ops.remove_tree(path);
    ::close(fd);
  }
}

}  // namespace quillory
