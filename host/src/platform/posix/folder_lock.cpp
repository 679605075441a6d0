/*
 * Holds an exclusive flock on a lock file inside the data folder, making that folder private
 * first. The lock lasts until the FolderLock is destroyed, which closes the descriptor.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/private_folder.h"

namespace quillory {

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<FolderLock, std::string> FolderLock::take(const std::string& folder) {
  if (auto failure = make_private_folder(folder)) return *failure;
  const std::string path = folder + "/" + kFolderLockFile;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "unable to open the lock file " + path + ": " + std::strerror(errno);
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. That
  // case is reported as another running instance.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(fd);
  // errno is saved before close, which may overwrite it.
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK)
    return "Quillory is already running with the data in " + folder +
           ": only one program may use it at a time. Close the other Quillory window first.";
  return "unable to lock the data folder " + folder + ": " + std::strerror(error);
}

}  // namespace quillory
