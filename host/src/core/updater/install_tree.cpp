#include "core/updater/install_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quillory {

namespace {

// A file list longer than this is no list of a package's files.
constexpr std::uintmax_t kMaxPackageList = 64u << 20;

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Whether the package manager's file list at `listPath` names `path` on a line of its own.
bool list_names(const std::string& listPath, const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(listPath, error);
  if (error || size > kMaxPackageList) return false;
  std::ifstream in(listPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (line == path) return true;
  return false;
}

// The package whose file list names `path`, or nothing.
std::optional<std::string> owning_package(const std::string& path, const std::string& packageLists) {
  if (packageLists.empty()) return std::nullopt;
  DIR* folder = opendir(packageLists.c_str());
  if (!folder) return std::nullopt;
  std::optional<std::string> owner;
  while (dirent* item = readdir(folder)) {
    const std::string name = item->d_name;
    const std::string suffix = ".list";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (list_names(packageLists + "/" + name, path)) {
      owner = name.substr(0, name.size() - suffix.size());
      break;
    }
  }
  closedir(folder);
  return owner;
}

}  // namespace

bool SystemTreeOps::exchange(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool SystemTreeOps::sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool SystemTreeOps::remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

std::optional<std::string> install_folder_refusal(const std::string& installFolder, const std::string& executableName,
                                                  const std::string& packageLists) {
  // Even where root could replace it, a packaged tree is the package manager's to change.
  if (auto package = owning_package(installFolder + "/" + executableName, packageLists))
    return "Quillory is installed in " + installFolder + " by the system's package manager (package " + *package +
           "). Install the new version with the package manager.";
  // Replacing the tree renames it inside its parent: both must be the user's to change.
  const std::string parent = parent_of(installFolder);
  if (access(installFolder.c_str(), W_OK) == 0 && access(parent.c_str(), W_OK) == 0) return std::nullopt;
  return "Quillory is installed in " + installFolder +
         ", which this user cannot change: it was installed by the system's package manager. "
         "Install the new version with the package manager.";
}

std::optional<std::string> swap_install_tree(TreeOps& ops, const std::string& staged, const std::string& installFolder) {
  if (!ops.exchange(staged, installFolder))
    return "could not exchange the installed version with the new one in " + parent_of(installFolder) + ": " +
           std::error_code(errno, std::generic_category()).message();
  // The exchange is done either way; syncing only makes it durable sooner.
  ops.sync_folder(parent_of(installFolder));
  ops.sync_folder(parent_of(staged));
  return std::nullopt;
}

}  // namespace quillory
