/*
 * Tells whether the live database holds any sealed account number, so that a master key is made
 * only when none does. A missing file, or a database without an accounts table, answers None. A
 * failure to resolve, open or query answers Unknown with its reason. A nonempty account_number_enc
 * answers Stored.
 */
#include "lib/sealed_numbers.h"

#include <sqlite3.h>

#include <memory>

#include "core/capabilities.h"
#include "core/services/file_ops.h"

namespace quillory {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// The first column of the one row `sql` answers, or the reason it could not be read.
std::variant<sqlite3_int64, std::string> read_number(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return std::string(sqlite3_errmsg(db));
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  // Anything but a row counts as a failure, SQLITE_DONE included; the unique_ptr finalizes the
  // statement on every return.
  if (sqlite3_step(raw) != SQLITE_ROW) return std::string(sqlite3_errmsg(db));
  return sqlite3_column_int64(raw, 0);
}

}  // namespace

SealedNumbers sealed_numbers_in(const std::string& path) {
  using State = SealedNumbers::State;
  if (path.empty()) return {State::Unknown, "the configuration folder cannot be found"};
  auto resolved = normalise_entry(path);
  if (!resolved) return {State::Unknown, "not a valid path: " + path};
  auto exists = path_exists(*resolved);
  if (auto* failure = std::get_if<FileFailure>(&exists)) return {State::Unknown, *failure};
  if (!std::get<bool>(exists)) return {State::None, {}};

  sqlite3* raw = nullptr;
  // Read-write without create: a live database in write-ahead mode is read with its log.
  int rc = sqlite3_open_v2(resolved->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  // sqlite3_open_v2 may return a handle even on failure, so its message is used when there is one;
  // the unique_ptr closes it either way.
  if (rc != SQLITE_OK) return {State::Unknown, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // A writer holding a lock gets up to five seconds before the reads fail as busy.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  auto tables = read_number(raw, "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='accounts'");
  if (auto* reason = std::get_if<std::string>(&tables)) return {State::Unknown, *reason};
  if (std::get<sqlite3_int64>(tables) == 0) return {State::None, {}};
  auto sealed = read_number(raw, "SELECT EXISTS(SELECT 1 FROM accounts WHERE account_number_enc <> '')");
  if (auto* reason = std::get_if<std::string>(&sealed)) return {State::Unknown, *reason};
  return {std::get<sqlite3_int64>(sealed) ? State::Stored : State::None, {}};
}

}  // namespace quillory
