#include "core/sql/staged_check.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "core/services/file_ops.h"
#include "core/sql/migration.h"
#include "core/sql/schema_check.h"

namespace quillory {

namespace {

// The whole file is read once; an answer of many rows is a damaged database all the same.
constexpr const char* kCheck = "PRAGMA integrity_check(1)";

// A file path as an SQLite URI path: every byte outside the unreserved set escaped.
std::string uri_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string schema_refusal(const std::string& difference) {
  return "The database inside this backup is not as Quillory makes it (" + difference +
         "), so it was not restored. Nothing has been changed.";
}

}  // namespace

std::optional<std::string> check_staged_database(const std::string& path) {
  // An empty file would open as an empty database: it must be one SQLite wrote.
  static constexpr char kMagic[] = "SQLite format 3";
  auto start = read_file_start(path, sizeof kMagic);
  auto* bytes = std::get_if<Bytes>(&start);
  if (!bytes || bytes->size() != sizeof kMagic || std::memcmp(bytes->data(), kMagic, sizeof kMagic) != 0)
    return std::string(kStagedDatabaseDamaged);
  sqlite3* raw = nullptr;
  // immutable: no lock, no journal or -shm file is made beside the staged copy.
  const std::string uri = "file:" + uri_path(path) + "?immutable=1";
  int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) return std::string(kStagedDatabaseDamaged);
  // The file comes from outside: its schema may run nothing of its own.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_stmt* raw_stmt = nullptr;
  if (sqlite3_prepare_v2(raw, kCheck, -1, &raw_stmt, nullptr) != SQLITE_OK) return std::string(kStagedDatabaseDamaged);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
  bool ok = sqlite3_step(raw_stmt) == SQLITE_ROW && sqlite3_column_type(raw_stmt, 0) == SQLITE_TEXT &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(raw_stmt, 0))) == "ok" &&
            sqlite3_step(raw_stmt) == SQLITE_DONE;
  if (!ok) return std::string(kStagedDatabaseDamaged);
  stmt.reset();
  if (auto difference = schema_difference(raw, quillory_migrations())) return schema_refusal(*difference);
  return std::nullopt;
}


}  // namespace quillory
