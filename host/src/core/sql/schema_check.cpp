/*
 * Tells whether a database file's schema is exactly the one its recorded migrations make. The
 * file's sqlite_schema is read into a map keyed by object name. ANALYZE statistics tables are
 * dropped when their SQL is exactly SQLite's own. The versions in the history table are then
 * replayed on an in-memory database to build the expected map. The two maps are compared in both
 * directions, and the first difference found becomes the answer's text.
 */
#include "core/sql/schema_check.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "core/sql/connection.h"
#include "core/sql/migration_runner.h"

namespace quillory {
namespace {

// Two objects match only when their kind, owning table and full CREATE text are all equal; a
// changed column list makes the texts differ.
struct Entry {
  std::string type;
  std::string table;
  std::string sql;  // empty for SQLite's own indexes of a UNIQUE or PRIMARY KEY
  bool operator==(const Entry& other) const {
    return std::tie(type, table, sql) == std::tie(other.type, other.table, other.sql);
  }
};
using Schema = std::map<std::string, Entry>;

// ANALYZE makes these; they steer the query planner and run nothing.
const std::map<std::string, std::string> kStatisticsTables = {
    {"sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat)"},
    {"sqlite_stat4", "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"},
};

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

// A NULL column, such as the sql of an automatic index, reads as an empty string; taking the byte
// count keeps any embedded NUL.
std::string column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

// Runs `sql` and hands each row to `row`; the error text when it fails.
template <typename Row>
std::optional<std::string> each_row(sqlite3* db, const char* sql, Row row) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return std::string(sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) row(raw);
  // A step that stops on anything but SQLITE_DONE, even after some rows, reports the connection's
  // error text.
  if (rc != SQLITE_DONE) return std::string(sqlite3_errmsg(db));
  return std::nullopt;
}

std::optional<std::string> read_schema(sqlite3* db, Schema& schema) {
  // sqlite_schema names are unique, so each object has one map key.
  return each_row(db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", [&](sqlite3_stmt* stmt) {
    schema[column_text(stmt, 1)] = Entry{column_text(stmt, 0), column_text(stmt, 2), column_text(stmt, 3)};
  });
}

// The schema that applying `versions` of `migrations` in order makes, with
// the history table (none at all for a file without one).
Schema made_by(const std::vector<Migration>& migrations, const std::optional<std::set<int>>& versions) {
  Schema schema;
  // With no history table the expected schema is empty, so every object the file holds is reported
  // as one not made.
  if (!versions) return schema;
  std::vector<Migration> applied;
  for (const Migration& migration : migrations)
    if (versions->count(migration.version)) applied.push_back(migration);
  // The reference runs the same runner on a fresh in-memory database, so the expected schema
  // includes the history table it creates.
  Connection reference(":memory:");
  run_migrations(reference, applied);
  read_schema(reference.handle(), schema);
  return schema;
}

std::string object(const std::string& name, const Entry& entry) { return "the " + entry.type + " \"" + name + "\""; }

}  // namespace

std::optional<std::string> schema_difference(sqlite3* db, const std::vector<Migration>& migrations) {
  Schema found;
  if (auto failure = read_schema(db, found)) return "a schema that cannot be read (" + *failure + ")";
  for (const auto& [name, sql] : kStatisticsTables) {
    auto table = found.find(name);
    // A statistics table with any other SQL stays in the map and is reported like any foreign
    // table.
    if (table != found.end() && table->second == Entry{"table", name, sql}) found.erase(table);
  }

  std::optional<std::set<int>> versions;
  auto history = found.find(kMigrationHistoryTable);
  // A view or other object named like the history table is refused before it is queried.
  if (history != found.end() && history->second.type != "table")
    return object(history->first, history->second) + ", which differs from the one Quillory makes";
  if (history != found.end()) {
    versions.emplace();
    const std::string sql = std::string("SELECT version FROM ") + kMigrationHistoryTable;
    if (auto failure = each_row(db, sql.c_str(), [&](sqlite3_stmt* stmt) { versions->insert(sqlite3_column_int(stmt, 0)); }))
      return "a migration history that cannot be read (" + *failure + ")";
    std::set<int> registered;
    for (const Migration& migration : migrations) registered.insert(migration.version);
    for (int version : *versions)
      if (!registered.count(version)) return std::nullopt;
  }
  const Schema expected = made_by(migrations, versions);

  // Map order is by name, so of several differences the alphabetically first is reported, e.g.
  // `the trigger "stamp", which Quillory does not make`.
  for (const auto& [name, entry] : found) {
    auto wanted = expected.find(name);
    if (wanted == expected.end()) return object(name, entry) + ", which Quillory does not make";
    if (!(wanted->second == entry)) return object(name, entry) + ", which differs from the one Quillory makes";
  }
  for (const auto& [name, entry] : expected)
    if (!found.count(name)) return object(name, entry) + " is missing";
  return std::nullopt;
}

}  // namespace quillory
