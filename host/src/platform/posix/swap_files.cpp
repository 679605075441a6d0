/*
 * Carries out, on the real file system, the file operations behind SystemSwapFiles: existence
 * checks, rename, hard links, same-file tests, folder listing, unlinking, folder sync, the current
 * time and the staged database check. Each operation reports its outcome as a return value, such
 * as a bool, an empty list or a LinkResult, without throwing. Paths are examined with lstat, so a
 * link is judged as itself and not by its target.
 */
#include "core/swap_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "core/sql/staged_check.h"

namespace quillory {

bool SystemSwapFiles::exists(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) return true;
  // Anything but a clear absence counts as present, so nothing is overwritten on a guess.
  return errno != ENOENT && errno != ENOTDIR;
}

bool SystemSwapFiles::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

LinkResult SystemSwapFiles::link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) return LinkResult::Linked;
  // EPERM, EOPNOTSUPP, EXDEV (the two paths are on different file systems) and EMLINK (the link
  // count limit) are reported as Unsupported. Any other error is reported as Failed.
  return errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK ? LinkResult::Unsupported
                                                                                    : LinkResult::Failed;
}

bool SystemSwapFiles::same_file(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  // Both paths must name the same device and inode. Because lstat is used, a link and the file it
  // points to do not count as the same file.
  return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::vector<std::string> SystemSwapFiles::names(const std::string& folder) {
  std::vector<std::string> found;
  DIR* listing = ::opendir(folder.c_str());
  // An unreadable folder gives the same empty list as an empty folder.
  if (!listing) return found;
  while (dirent* item = ::readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") found.push_back(std::move(name));
  }
  ::closedir(listing);
  return found;
}

bool SystemSwapFiles::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Syncing the folder itself makes renames and new or removed entries in it durable.
bool SystemSwapFiles::sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

std::int64_t SystemSwapFiles::unix_seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 is reported as 0.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::optional<std::string> SystemSwapFiles::refusal_of_database(const std::string& path) {
  return check_staged_database(path);
}

}  // namespace quillory
