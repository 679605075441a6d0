#include "core/updater/install_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <filesystem>
#include <vector>
#include <sstream>
#include <system_error>

#include "core/updater/run_program.h"

namespace quillory {

namespace {

// A package manager's answer about one path is a line or two.
constexpr std::size_t kMaxQueryAnswer = 64u << 10;

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// The package that installed `path`, asked of the package manager through
// `packageQuery` (dpkg-query), or nothing when there is none or no package manager.
std::optional<std::string> owning_package(const std::string& path, const std::string& packageQuery) {
  if (packageQuery.empty()) return std::nullopt;
  static const std::atomic<bool> never{false};
  ProgramRun run = run_program({packageQuery, "--search", path}, kMaxQueryAnswer, never, std::chrono::seconds(60));
  if (run.end != ProgramRun::End::Exited || run.code != 0) return std::nullopt;
  // Each line: "package[, package…]: path"; diversion lines name no package this way.
  std::istringstream lines(run.output);
  std::string line;
  const std::string suffix = ": " + path;
  while (std::getline(lines, line))
    if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        line.rfind("diversion by ", 0) != 0)
      return line.substr(0, line.size() - suffix.size());
  return std::nullopt;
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
                                                  const std::string& packageQuery) {
  // Even where root could replace it, a packaged tree is the package manager's to change.
  if (auto package = owning_package(installFolder + "/" + executableName, packageQuery))
    return "Quillory is installed in " + installFolder + " by the system's package manager (package " + *package +
           "). Install the new version with the package manager.";
  // Replacing the tree renames it inside its parent: both must be the user's to change.
  const std::string parent = parent_of(installFolder);
  if (access(installFolder.c_str(), W_OK) == 0 && access(parent.c_str(), W_OK) == 0) return std::nullopt;
  return "Quillory is installed in " + installFolder +
         ", which this user cannot change: it was installed by the system's package manager. "
         "Install the new version with the package manager.";
}

std::optional<std::string> sync_tree(TreeOps& ops, const std::string& tree) {
  std::vector<std::string> folders{tree};
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(tree, error), end; !error && it != end; it.increment(error))
    if (!it->is_symlink(error) && it->is_directory(error)) folders.push_back(it->path().string());
  if (error) return "could not read the unpacked update in " + tree + ": " + error.message();
  for (const auto& folder : folders)
    if (!ops.sync_folder(folder)) return "could not write the folder " + folder + " of the update to disk";
  return std::nullopt;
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
