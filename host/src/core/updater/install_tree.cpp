#include "core/updater/install_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quillory {

namespace {

std::string parent_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

void sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool SystemTreeOps::rename(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return false;
  sync_folder(parent_of(to));
  return true;
}

bool SystemTreeOps::remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

std::optional<std::string> install_folder_refusal(const std::string& installFolder) {
  // Replacing the tree renames it inside its parent: both must be the user's to change.
  const std::string parent = parent_of(installFolder);
  if (access(installFolder.c_str(), W_OK) == 0 && access(parent.c_str(), W_OK) == 0) return std::nullopt;
  return "Quillory is installed in " + installFolder +
         ", which this user cannot change: it was installed by the system's package manager. "
         "Install the new version with the package manager.";
}

std::optional<std::string> swap_install_tree(TreeOps& ops, const std::string& staged, const std::string& installFolder,
                                             const std::string& aside) {
  if (!ops.rename(installFolder, aside)) return "could not move the installed version aside in " + parent_of(installFolder);
  if (!ops.rename(staged, installFolder)) {
    if (!ops.rename(aside, installFolder))
      return "could not put the new version in place, and the installed version is left at " + aside;
    return "could not put the new version in place; the installed version was kept";
  }
  ops.remove_tree(aside);
  return std::nullopt;
}

}  // namespace quillory
