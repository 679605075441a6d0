/*
 * Brings a database up to its registered migrations while the guard is lifted. run_migrations
 * refuses duplicate versions, creates the history table if missing, checks every recorded row
 * against the registry, then applies each unrecorded version in ascending order. Each apply runs
 * in its own BEGIN IMMEDIATE transaction that checks the history again, runs the script, records
 * the version, description, SHA-256 checksum and elapsed microseconds, and commits, so a version
 * is recorded in the same commit as its script's changes.
 */
#include "core/sql/migration_runner.h"

#include <chrono>
#include <map>

#include "core/sql/sha256.h"
#include "core/sql/sql_error.h"
#include "core/sql/statement.h"

namespace quillory {
namespace {

const std::string kCreateHistory = std::string("CREATE TABLE IF NOT EXISTS ") + kMigrationHistoryTable + R"( (
  version        INTEGER PRIMARY KEY,
  description    TEXT NOT NULL,
  installed_on   TEXT NOT NULL DEFAULT (datetime('now')),
  success        INTEGER NOT NULL,
  checksum       TEXT NOT NULL,   -- SHA-256 of the script, hexadecimal
  execution_time INTEGER NOT NULL -- microseconds
))";

std::string label(const Migration& m) { return "migration " + std::to_string(m.version) + " (" + m.description + ")"; }

// A recorded version must be registered, marked successful and carry the checksum of the
// registered script; an unknown version fails with kDatabaseNewer.
void check_history(Connection& connection, const std::map<int, const Migration*>& registered) {
  Json rows = select_rows(connection,
                          std::string("SELECT version, success, checksum FROM ") + kMigrationHistoryTable +
                              " ORDER BY version",
                          Json::array());
  for (const Json& row : rows) {
    int version = row["version"].get<int>();
    auto found = registered.find(version);
    if (found == registered.end())
      throw SqlError("the database has migration " + std::to_string(version) +
                         ", which this version of Quillory does not know; it was made by a newer version",
                     failure_code::kDatabaseNewer);
    // A success of 0 or null fails here, not only a missing row.
    if (row["success"] != 1) throw SqlError(label(*found->second) + " is recorded as failed");
    if (!row["checksum"].is_string() || row["checksum"].get<std::string>() != sha256_hex(found->second->script))
      throw SqlError(label(*found->second) + " was changed after it was applied to the database");
  }
}

bool is_recorded(Connection& connection, int version) {
  return !select_rows(connection, std::string("SELECT 1 FROM ") + kMigrationHistoryTable + " WHERE version = $1",
                      Json::array({version}))
              .empty();
}

void apply(Connection& connection, const Migration& migration) {
  // IMMEDIATE takes the write lock first, so another process cannot apply it in between.
  connection.run_script("BEGIN IMMEDIATE");
  try {
    // Checked again under the write lock: another process may have applied this version between
    // the outer check and BEGIN IMMEDIATE, and then an empty transaction is committed.
    if (!is_recorded(connection, migration.version)) {
      auto started = std::chrono::steady_clock::now();
      connection.run_script(migration.script);
      // Times only the script, not the history insert.
      auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      execute_statement(connection,
                        std::string("INSERT INTO ") + kMigrationHistoryTable +
                            "(version, description, success, checksum, execution_time) VALUES ($1, $2, 1, $3, $4)",
                        Json::array({migration.version, migration.description, sha256_hex(migration.script),
                                     static_cast<std::int64_t>(micros.count())}));
    }
    connection.run_script("COMMIT");
  } catch (const SqlError& error) {
    // Some errors end the transaction by themselves.
    if (connection.in_transaction()) connection.run_script("ROLLBACK");
    // The original error's code is kept, so callers still see the kind of failure.
    throw SqlError(label(migration) + " failed: " + error.what(), error.code);
  }
}

}  // namespace

void run_migrations(Connection& connection, const std::vector<Migration>& migrations) {
  Connection::Trusted trusted(connection);
  std::map<int, const Migration*> registered;
  // The map holds pointers into migrations, which outlives it.
  for (const Migration& m : migrations)
    if (!registered.emplace(m.version, &m).second)
      throw SqlError("migration " + std::to_string(m.version) + " is registered twice");
  connection.run_script(kCreateHistory);
  check_history(connection, registered);
  // std::map visits versions in ascending order, whatever order the vector gave.
  for (const auto& [version, migration] : registered)
    if (!is_recorded(connection, version)) apply(connection, *migration);
}

}  // namespace quillory
