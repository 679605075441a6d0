#include "lib/leftovers.h"

#include <vector>

#include "core/services/file_ops.h"
#include "core/swap_files.h"
#include "core/updater/staging.h"
#include "lib/commands.h"

namespace quillory {

namespace {

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "backup-tmp-{ms}.db", the copy a backup seals, and the journal SQLite may keep beside it while writing it.
bool is_backup_copy(const std::string& name) {
  const std::string prefix = "backup-tmp-";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  for (const std::string suffix : {".db", ".db-journal"})
    if (name.size() > prefix.size() + suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        all_digits(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())))
      return true;
  return false;
}

void sweep_config_folder(const std::string& folder) {
  SystemSwapFiles files;
  // Only files go; a folder of such a name is nobody's copy.
  for (const auto& name : files.names(folder))
    if (is_backup_copy(name) || is_partial_write_of(name, kStagedRestoreFile)) files.remove(folder + "/" + name);
}

}  // namespace

void sweep_leftovers(const std::string& configFolder, const std::string& installFolder, TreeOps& treeOps) {
  if (!configFolder.empty()) sweep_config_folder(configFolder);
  sweep_staging_folders(installFolder, treeOps);
}

}  // namespace quillory
