#include "core/sql/connection.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>

#include "core/services/lexical_path.h"
#include "core/sql/bounded_functions.h"
#include "core/sql/migration.h"
#include "core/sql/sql_error.h"

namespace quillory {
namespace {

// The interface's statements are a few hundred bytes with a few dozen
// placeholders. Compiling grows with the square of the placeholders
// (10,000: about 0.2 s; 50,000: 14 s), so both are bounded well above that.
constexpr int kMaxSqlBytes = 128 << 10;
constexpr int kMaxVariables = 10000;
// The interface's LIKE patterns are a search text typed by the user between
// two "%"; no one types a thousand characters into a search field.
constexpr int kMaxLikePatternBytes = 1000;
// SQLite's own memory, for the whole process: several statements at their
// longest values at once, far above what the interface's statements need.
constexpr sqlite3_int64 kHeapBytes = sqlite3_int64(256) << 20;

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

template <std::size_t N>
bool named_in(const std::string_view (&names)[N], const char* name) {
  if (!name) return false;
  const std::size_t length = std::char_traits<char>::length(name);
  return std::any_of(std::begin(names), std::end(names), [&](std::string_view known) {
    return known.size() == length && ::strncasecmp(known.data(), name, length) == 0;
  });
}

bool named(const char* name, std::string_view wanted) {
  return name && ::strcasecmp(name, std::string(wanted).c_str()) == 0;
}

bool pragma_reads_only(const char* name, const char* argument) {
  return named_in(kInspectingPragmas, name) || (!argument && named_in(kReadablePragmas, name));
}

std::string folder_of(const std::string& path) {
  std::string normal = normalise_lexically(path);
  std::size_t slash = normal.rfind('/');
  return slash == std::string::npos ? std::string() : normal.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
  std::string normal = normalise_lexically(path);
  return normal.substr(normal.rfind('/') + 1);
}

std::string duration_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 != 0) return std::to_string(time.count()) + " ms";
  auto seconds = time.count() / 1000;
  return seconds == 1 ? "1 second" : std::to_string(seconds) + " seconds";
}

}  // namespace

Connection::Connection(const std::string& path, StatementLimits limits)
    : limits_(std::move(limits)), folder_(folder_of(path)), fileName_(name_of(path)) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    throw SqlError("unable to open database file " + path + ": " + text);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  int enforced = 0;
  int defensive = 0;
  int tokenizer = 1;
  rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enforced);
  // Defensive mode refuses what can corrupt the file for good (a writable schema, journal off).
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
  // fts3_tokenizer with a text pointer registers native code at an address the caller chose.
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &tokenizer);
  // No virtual table (full-text, R-tree, dbstat) but json_each, through which
  // the interface hands a list of ids to one statement.
  const char* kept[] = {"json_each", nullptr};
  if (rc == SQLITE_OK) rc = sqlite3_drop_modules(db_, kept);
  if (rc != SQLITE_OK || enforced != 1 || defensive != 1 || tokenizer != 0) {
    sqlite3_close(db_);
    throw SqlError("unable to turn on foreign-key enforcement and defensive mode for " + path);
  }
  static const bool heapBounded = sqlite3_hard_heap_limit64(kHeapBytes) >= 0;
  (void)heapBounded;
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                static_cast<int>(std::min<std::size_t>(limits_.answerBytes, std::numeric_limits<int>::max())));
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxVariables);
  sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePatternBytes);
  sqlite3_set_authorizer(db_, &Connection::authorize, this);
  if (register_bounded_functions(*this) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "SELECT 0", -1, &clearInterrupt_, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    throw SqlError("unable to prepare the statements of " + path);
  }
}

Connection::~Connection() {
  sqlite3_finalize(clearInterrupt_);
  sqlite3_close_v2(db_);
}

Connection::Running::Running(Connection& connection) : connection_(connection) {
  if (connection.limits_.stop && connection.limits_.stop->load())
    throw SqlError("the statement was not run because the program is ending");
  connection.refusal_.clear();
  connection.watch_.emplace(connection.db_, StatementWatchdog::Clock::now() + connection.limits_.runTime,
                            connection.limits_.stop);
}

Connection::Running::~Running() {
  const bool stopped = connection_.watch_->reason() != StatementWatchdog::Reason::None;
  connection_.watch_.reset();
  if (stopped) {
    sqlite3_step(connection_.clearInterrupt_);
    sqlite3_reset(connection_.clearInterrupt_);
  }
}

int Connection::prepare(const char* sql, const char* end, sqlite3_stmt** stmt, const char** tail) {
  return sqlite3_prepare_v2(db_, sql, static_cast<int>(end - sql), stmt, tail);
}

int Connection::step(sqlite3_stmt* stmt) {
  stepping_ = true;
  int rc = sqlite3_step(stmt);
  stepping_ = false;
  return rc;
}

void Connection::run_script(const std::string& sql) {
  Running running(*this);
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = refusal_.empty() && message ? message : error_text();
    sqlite3_free(message);
    throw SqlError(text);
  }
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::roll_back() {
  Trusted trusted(*this);
  return sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK || !in_transaction();
}

std::string Connection::error_text() const {
  if (!refusal_.empty()) return refusal_;
  if (watch_ && sqlite3_errcode(db_) == SQLITE_INTERRUPT) {
    switch (watch_->reason()) {
      case StatementWatchdog::Reason::Deadline:
        return "the statement ran longer than " + duration_text(limits_.runTime) + " and was stopped";
      case StatementWatchdog::Reason::Ending:
        return "the statement was stopped because the program is ending";
      case StatementWatchdog::Reason::None:
        break;
    }
  }
  return sqlite3_errmsg(db_);
}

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
  struct stat info;
  return ::lstat(path, &info) != 0 || S_ISREG(info.st_mode);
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
