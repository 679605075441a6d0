#pragma once
#include <string>
#include <variant>

namespace quillory {

// The lock file, in the data folder, that one program holds for its life.
inline constexpr const char* kFolderLockFile = "quillory.lock";

// An exclusive lock on a data folder, held while the object lives. It rides
// on the open file (flock), so it ends with the process however it ends,
// and the descriptor is closed on exec, so a restart takes it anew.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

  // Takes the lock on `folder`, making the folder where missing; the text
  // says why not (another program holds it, or the folder cannot be used).
  static std::variant<FolderLock, std::string> take(const std::string& folder);

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quillory
