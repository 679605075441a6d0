#include "core/sql/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/services/lexical_path.h"
#include "core/sql/bounded_functions.h"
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
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    throw SqlError("unable to open database file " + path + ": " + text, sqlite_failure_code(code));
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
    SqlError error = failure();
    std::string text = refusal_.empty() && message ? message : error.what();
    sqlite3_free(message);
    throw SqlError(text, error.code);
  }
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::roll_back() {
  Trusted trusted(*this);
  return sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK || !in_transaction();
}

SqlError Connection::failure() const {
  return SqlError(error_text(), refusal_.empty() ? sqlite_failure_code(sqlite3_extended_errcode(db_)) : std::string());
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

}  // namespace quillory
