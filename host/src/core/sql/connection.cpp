#include "core/sql/connection.h"

#include <sqlite3.h>

#include "core/sql/sql_error.h"

namespace quillory {

Connection::Connection(const std::string& path) {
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
  rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enforced);
  if (rc != SQLITE_OK || enforced != 1) {
    sqlite3_close(db_);
    throw SqlError("unable to turn on foreign-key enforcement for " + path);
  }
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::run_script(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : error_text();
    sqlite3_free(message);
    throw SqlError(text);
  }
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Connection::error_text() const { return sqlite3_errmsg(db_); }

}  // namespace quillory
