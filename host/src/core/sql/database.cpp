#include "core/sql/database.h"

#include <filesystem>

#include "core/sql/migration_runner.h"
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
  if (failure_) throw SqlError(*failure_);
  if (pool_) return pool_;
  try {
    std::string folder = folder_();
    if (folder.empty()) throw SqlError("the configuration folder is not known");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw SqlError("unable to create the configuration folder " + folder + ": " + ec.message());
    auto pool = ConnectionPool::open((std::filesystem::path(folder) / fileName_).string(),
                                     ConnectionPool::kDefaultSize, limits_);
    if (!migrated_) {
      auto lease = pool->acquire();
      run_migrations(*lease, migrations_);
      migrated_ = true;
    }
    pool_ = pool;
    return pool_;
  } catch (const std::exception& error) {
    failure_ = error.what();
    throw SqlError(*failure_);
  }
}

std::shared_ptr<ConnectionPool> Database::pool_for_statements() {
  {
    std::lock_guard lock(mutex_);
    if (!loaded_ && !failure_) throw SqlError("the database " + address_ + " is not loaded");
  }
  return open();
}

void Database::close() {
  std::shared_ptr<ConnectionPool> pool;
  {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    pool.swap(pool_);
  }
  if (pool) pool->close();
}

}  // namespace quillory
