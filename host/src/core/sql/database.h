#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/file_identity.h"
#include "core/sql/connection_pool.h"
#include "core/sql/migration.h"
#include "core/sql/sql_error.h"

namespace quillory {

// One registered database address. The file is opened, and its migrations
// applied, once per run on first use; a failure to do so is kept and given
// to every later use of the address in the run.
class Database {
 public:
  using FolderSource = std::function<std::string()>;

  Database(std::string address, std::string fileName, FolderSource folder, std::vector<Migration> migrations,
           StatementLimits limits = {});

  // Records that the interface loaded the address; done before the load runs,
  // so statements sent right after it wait for it instead of being refused.
  void mark_loaded();
  // Opens and migrates on the first call; throws SqlError.
  std::shared_ptr<ConnectionPool> open();
  // The pool for a statement; refuses an address that was not loaded.
  std::shared_ptr<ConnectionPool> pool_for_statements();
  // Closes the connections; the address must be loaded again before use.
  void close();
  // Throws SqlError, naming the folder, when the file at the database's path
  // is no longer the one opened (the folder was moved or deleted, or the
  // file replaced): what a statement writes then would be lost.
  void check_in_place();

 private:
  const std::string address_;
  const std::string fileName_;
  const FolderSource folder_;
  const std::vector<Migration> migrations_;
  const StatementLimits limits_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool migrated_ = false;
  std::optional<SqlError> failure_;
  std::shared_ptr<ConnectionPool> pool_;
  // The opened file, by device and inode; set with pool_.
  std::string path_;
  std::string folderPath_;
  FileIdentity identity_;
};

}  // namespace quillory
