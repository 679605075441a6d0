#include "platform/linux/private_temp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quillory {

namespace {

// Ours when it is a folder (not a link) owned by this user; then it is
// narrowed to this user alone. The descriptor pins what was looked at.
bool claim_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ours = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
              ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ours;
}

}  // namespace

std::string make_private_temp_folder(const std::string& systemTemp) {
  if (systemTemp.empty()) return {};
  const std::string folder = (systemTemp == "/" ? "" : systemTemp) + "/quillory-" + std::to_string(::geteuid());
  if ((::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && claim_folder(folder)) return folder;
  std::string pattern = folder + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return {};
  return name.data();
}

}  // namespace quillory
