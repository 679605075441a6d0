/*
 * Implements the file operations behind SwapFiles with POSIX calls, each answering only success or
 * failure, plus a wall clock in whole seconds.
 */
#include "lib/swap_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace quillory {

bool SystemSwapFiles::exists(const std::string& path) {
  struct stat info;
  // lstat does not follow a final symlink, so a dangling link still counts as present.
  if (::lstat(path.c_str(), &info) == 0) return true;
  // Anything but a clear absence counts as present, so nothing is overwritten on a guess.
  return errno != ENOENT && errno != ENOTDIR;
}

bool SystemSwapFiles::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SystemSwapFiles::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool SystemSwapFiles::sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Syncing the folder itself makes the renames and removals in it durable, not only the files'
  // contents.
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::int64_t SystemSwapFiles::unix_seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 reads as 0, never as a negative count.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace quillory
