/*
 * Identifies a file by device and inode number from stat, which follows links, and returns errno
 * when stat fails.
 */
#include "core/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

namespace quillory {

std::variant<FileIdentity, int> file_identity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace quillory
