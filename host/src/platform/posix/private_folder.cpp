/*
 * Makes a configuration folder that only its owner can use, creating its parents first, and
 * creates empty files readable only by their owner without touching any file that already exists.
 */
#include "core/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quillory {

std::optional<std::string> make_private_folder(const std::string& folder) {
  const std::string failure = "unable to create the configuration folder " + folder + ": ";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  if (ec) return failure + ec.message();
  if (::mkdir(folder.c_str(), 0700) == 0) return std::nullopt;
  if (errno != EEXIST) return failure + std::strerror(errno);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return failure + std::strerror(ENOTDIR);
  // An existing folder owned by this user has its group and other permission bits dropped. A
  // folder owned by someone else is accepted as it is.
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) ::chmod(folder.c_str(), info.st_mode & 0700);
  return std::nullopt;
}

void make_private_file(const std::string& path) {
  // O_EXCL with O_NOFOLLOW leaves an existing file or link untouched, and any failure is ignored.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace quillory
