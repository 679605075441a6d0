// The guard every statement of the interface passes: the SQLite authorizer of
// a Connection, with the tables of the pragmas and functions it lets through.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "core/sql/connection.h"
#include "core/sql/migration.h"

namespace quillory {
namespace {

// Pragmas that only read. The first take an argument that names what to
// inspect; the second are settings, readable but never set.
constexpr std::string_view kInspectingPragmas[] = {
    "integrity_check", "quick_check",  "table_info",       "table_xinfo",       "table_list",
    "index_info",      "index_xinfo",  "index_list",       "foreign_key_list",  "foreign_key_check",
};
constexpr std::string_view kReadablePragmas[] = {
    "journal_mode", "foreign_keys",   "busy_timeout",   "user_version",  "application_id", "page_size",
    "page_count",   "freelist_count", "encoding",       "schema_version", "data_version",  "database_list",
    "compile_options",
};

// The SQL functions the interface's statements call (LIKE is the function
// "like"). Every other one is refused, so a function a later SQLite adds
// opens no door.
constexpr std::string_view kAllowedFunctions[] = {"count", "sum", "coalesce", "max", "datetime", "like", "replace"};

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool named(const char* name, std::string_view wanted) {
  if (!name) return false;
  const std::string_view given(name);
  // SQLite folds the case of ASCII letters only, whatever the locale.
  return given.size() == wanted.size() &&
         std::equal(given.begin(), given.end(), wanted.begin(), [](char a, char b) { return folded(a) == folded(b); });
}

template <std::size_t N>
bool named_in(const std::string_view (&names)[N], const char* name) {
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) { return named(name, known); });
}

bool pragma_reads_only(const char* name, const char* argument) {
  return named_in(kInspectingPragmas, name) || (!argument && named_in(kReadablePragmas, name));
}

}  // namespace

int Connection::refuse(std::string text) {
  refusal_ = std::move(text);
  return SQLITE_DENY;
}

// A copy made by VACUUM INTO lands only directly in the database's folder,
// under a plain name that is not a link and not the database's own or its
// log's (an empty log would take the copy); plain VACUUM attaches "" (a
// temporary database of its own).
bool Connection::is_copy_target(const char* path) const {
  if (!path) return false;
  if (*path == '\0') return true;
  std::string_view target(path);
  if (folder_.empty() || target.size() <= folder_.size() + 1 || target.compare(0, folder_.size(), folder_) != 0 ||
      target[folder_.size()] != '/')
    return false;
  std::string_view name = target.substr(folder_.size() + 1);
  if (name == "." || name == ".." || name.find('/') != std::string_view::npos || name.rfind(fileName_, 0) == 0)
    return false;
  std::error_code error;
  const auto type = std::filesystem::symlink_status(path, error).type();
  return error || type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular;
}

// Compile-time actions come while preparing. While a statement steps, the
// statements judged are SQLite's own: VACUUM attaches its target, opens its
// transaction and builds the copy's schema ("vacuum_db") then.
int Connection::authorize(void* self, int action, const char* first, const char* second, const char* database,
                          const char*) {
  auto* connection = static_cast<Connection*>(self);
  // It hands out a pointer into the library and calls through one it is
  // given (also as a bound value, which the setting does not stop).
  if (action == SQLITE_FUNCTION && named(second, "fts3_tokenizer"))
    return connection->refuse("the SQL function fts3_tokenizer is not allowed");
  if (connection->trusted_) return SQLITE_OK;
  const bool buildingCopy = connection->stepping_ && database && !named(database, "main") && !named(database, "temp");
  switch (action) {
    case SQLITE_TRANSACTION:
      if (connection->stepping_) return SQLITE_OK;
      [[fallthrough]];
    case SQLITE_SAVEPOINT:
      return connection->refuse(
          "transaction statements (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) are not allowed: each statement "
          "commits on its own");
    case SQLITE_ATTACH:
      if (connection->stepping_) {
        if (connection->is_copy_target(first)) return SQLITE_OK;
        return connection->refuse("VACUUM INTO may write only a plain file name directly in " + connection->folder_ +
                                  ", not " + (first ? first : ""));
      }
      [[fallthrough]];
    case SQLITE_DETACH:
      return connection->refuse("ATTACH and DETACH are not allowed: statements use only the loaded database");
    // They would stay with one pooled connection: a temporary "contacts" would
    // take that connection's writes, a temporary trigger could drop them.
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TRIGGER:
      return connection->refuse("temporary tables, views, indexes and triggers are not allowed: they would stay "
                                "with one pooled connection");
    // A trigger or view would outlive the page: rewrite every check written,
    // empty the audit log, or keep the database from loading again.
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_ALTER_TABLE:
      if (buildingCopy) return SQLITE_OK;
      return connection->refuse("schema changes (CREATE, DROP, ALTER) are not allowed: the schema is the "
                                "migrations' alone");
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (buildingCopy) return SQLITE_OK;
      if (named(first, kMigrationHistoryTable))
        return connection->refuse(std::string(kMigrationHistoryTable) + " is read-only: only the migrations write it");
      // A sequence set to its end makes every later insert of the table fail, for good.
      if (named(first, "sqlite_sequence"))
        return connection->refuse("sqlite_sequence is read-only: only SQLite writes it, as rows are added");
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (connection->stepping_ || named_in(kAllowedFunctions, second)) return SQLITE_OK;
      return connection->refuse(std::string("the SQL function ") + (second ? second : "") + " is not allowed");
    case SQLITE_PRAGMA:
      if (pragma_reads_only(first, second)) return SQLITE_OK;
      return connection->refuse(std::string("PRAGMA ") + (first ? first : "") +
                                (second ? " with a value" : "") + " is not allowed: only pragmas that read may run");
    default:
      return SQLITE_OK;
  }
}

}  // namespace quillory
