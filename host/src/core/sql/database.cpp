/*
 * Opens a registered database once per run under mutex_. open() finds the folder and makes it
 * private, refuses a cut-off file unless its write-ahead log completes it, opens the pool,
 * compares the schema with the migrations and runs them, then records the file's identity. Any
 * SqlError or other exception is stored in failure_ and rethrown by every later open(), so a
 * failed file is not tried again in the run. pool_for_statements() adds the loaded check,
 * check_in_place() compares the file's current identity with the stored one, and close() drops the
 * pool but keeps migrated_ and failure_.
 */
#include "core/sql/database.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_identity.h"
#include "core/sql/file_shape.h"
#include "core/private_folder.h"
#include "core/sql/migration_runner.h"
#include "core/sql/schema_check.h"
#include "core/sql/sql_error.h"

namespace quillory {

Database::Database(std::string address, std::string fileName, FolderSource folder, std::vector<Migration> migrations,
                   StatementLimits limits)
    : address_(std::move(address)),
      fileName_(std::move(fileName)),
      folder_(std::move(folder)),
      migrations_(std::move(migrations)),
      limits_(std::move(limits)) {}

void Database::mark_loaded() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
}

std::shared_ptr<ConnectionPool> Database::open() {
  std::lock_guard lock(mutex_);
  if (failure_) throw *failure_;
  // Later calls share the pool opened first.
  if (pool_) return pool_;
  try {
    std::string folder = folder_();
    if (folder.empty()) throw SqlError("the configuration folder is not known", failure_code::kDatabaseNotWritable);
    // The database holds bank numbers and backups pass through its folder.
    if (auto failure = make_private_folder(folder)) throw SqlError(*failure, failure_code::kDatabaseNotWritable);
    const std::string path = (std::filesystem::path(folder) / fileName_).string();
    // SQLite would take an emptied file for a new database and fill it with
    // empty tables; a file its log completes is whole all the same.
    if (auto cut = cut_off_database(path)) {
      // An empty file never has logMayComplete, so it is refused here; a cut-off one passes only
      // when the integrity check over file and log finds nothing.
      if (!cut->logMayComplete) throw SqlError(cut->text, failure_code::kDatabaseDamaged);
      if (auto damage = log_leaves_damage(path))
        throw SqlError(cut->text + ", and its write-ahead log does not complete it: " + *damage,
                       failure_code::kDatabaseDamaged);
    }
    // A new database file is the user's alone; SQLite gives its journal and
    // log files the same permissions.
    make_private_file(path);
    auto pool = ConnectionPool::open(path, ConnectionPool::kDefaultSize, limits_);
    {
      auto lease = pool->acquire();
      // Before the migrations, which would run a trigger the file brought.
      if (auto difference = schema_difference(lease->handle(), migrations_))
        throw SqlError("The database " + path + " is not as Quillory makes it (" + *difference +
                           "): another program changed it, so it was not opened. Restoring a backup replaces it.",
                       failure_code::kDatabaseForeign);
      // migrated_ survives close(), so a reopen after close skips the migrations but still
      // compares the schema.
      if (!migrated_) {
        run_migrations(*lease, migrations_);
        migrated_ = true;
      }
    }
    // Taken after the migrations, just before pool_ is published; an int in the variant is the
    // error number from examining the file.
    auto opened = file_identity(path);
    if (const int* error = std::get_if<int>(&opened))
      throw SqlError("unable to open database file " + path + ": " + std::strerror(*error), failure_code::kDatabaseMoved);
    path_ = path;
    folderPath_ = folder;
    identity_ = std::get<FileIdentity>(opened);
    pool_ = pool;
    return pool_;
  } catch (const SqlError& error) {
    failure_ = error;
    throw;
  } catch (const std::exception& error) {
    failure_ = SqlError(error.what());
    throw *failure_;
  }
}

std::shared_ptr<ConnectionPool> Database::pool_for_statements() {
  {
    std::lock_guard lock(mutex_);
    // A stored failure passes this check, so open() rethrows it even for an address that was never
    // loaded.
    if (!loaded_ && !failure_) throw SqlError("the database " + address_ + " is not loaded");
  }
  return open();
}

void Database::check_in_place() {
  std::string path, folder;
  FileIdentity identity;
  {
    std::lock_guard lock(mutex_);
    // Nothing has been opened, so there is nothing that could have moved.
    if (path_.empty()) return;
    path = path_;
    folder = folderPath_;
    identity = identity_;
  }
  auto now = file_identity(path);
  // Failing to read the identity counts as moved, just as a different device or inode does.
  if (const auto* found = std::get_if<FileIdentity>(&now); found && *found == identity) return;
  throw SqlError("The database in " + folder +
                 " was moved, deleted or replaced while Quillory was running, so nothing more is read from it or "
                     "saved to it. Put the folder back where it was and restart Quillory.",
                 failure_code::kDatabaseMoved);
}

void Database::close() {
  std::shared_ptr<ConnectionPool> pool;
  {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    // Swapped out under the lock and closed after it is released; leases still out keep the pool
    // alive until their connections come back.
    pool.swap(pool_);
  }
  if (pool) pool->close();
}

}  // namespace quillory
