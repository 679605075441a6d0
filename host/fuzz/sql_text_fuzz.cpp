// Feeds statement text to a guarded connection, as the SQL bridge runs the
// interface's statements: whatever the text, no other database is attached,
// no file appears outside the database's folder, no transaction stays open,
// the schema and the migration history stay as they were, no virtual table
// module but json_each comes back and the connection keeps its settings (fts3_tokenizer
// off); a select answers JSON text within the answer limit, its column names
// once, each distinct, and each row as many values; and it ends within its
// time limit and a margin, however long the values its functions are given.
// Input: a mode byte, then the text.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/sql/connection.h"
#include "core/sql/sql_error.h"
#include "core/sql/statement.h"

namespace {

namespace fs = std::filesystem;

// Past its limit a statement ends within a few short operations (no value is
// longer than 1 MiB). The margin only tells a statement that never stops from
// a slow machine: it is far above any sound statement on busy cores and far
// below a function call that ignores the stop (the like_long_operands seed with
// SQLite's own LIKE: a minute and more).
constexpr auto kRunTime = std::chrono::milliseconds(500);
constexpr auto kMargin = std::chrono::seconds(10);

std::string root;
quillory::Connection* connection = nullptr;
quillory::Json schemaBefore;
quillory::Json historyBefore;

void check(bool condition) {
  if (!condition) std::abort();
}

quillory::Json trusted_rows(const char* sql) {
  quillory::Connection::Trusted trusted(*connection);
  return quillory::select_rows(*connection, sql, quillory::Json::array());
}

// Without rootpage: a plain VACUUM may move the tables.
quillory::Json schema() { return trusted_rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"); }

quillory::Json history() { return trusted_rows("SELECT * FROM migration_history ORDER BY version"); }

bool well_formed(const std::string& text) {
  if (text.size() > connection->limits().answerBytes) return false;
  const quillory::Json answer = quillory::Json::parse(text, nullptr, false);
  if (!answer.is_object() || answer.size() != 2 || !answer.contains("columns") || !answer.contains("rows"))
    return false;
  const quillory::Json& columns = answer["columns"];
  const quillory::Json& rows = answer["rows"];
  if (!columns.is_array() || !rows.is_array()) return false;
  std::set<std::string> names;
  for (const auto& name : columns)
    if (!name.is_string() || !names.insert(name.get<std::string>()).second) return false;
  for (const auto& row : rows)
    if (!row.is_array() || row.size() != columns.size()) return false;
  return true;
}

int setting(int option) {
  int value = -1;
  sqlite3_db_config(connection->handle(), option, -1, &value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quillory-sql-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  root = fs::canonical(pattern).string();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  });
  fs::create_directories(root + "/config");
  quillory::StatementLimits limits;
  limits.runTime = kRunTime;  // endless statements are the fuzzer's easiest find
  limits.answerBytes = 1u << 20;
  connection = new quillory::Connection(root + "/config/quillory.db", limits);
  quillory::Connection::Trusted trusted(*connection);
  connection->run_script(
      "PRAGMA journal_mode=WAL; "
      "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, x TEXT, p INTEGER REFERENCES t(id)); "
      "CREATE TABLE IF NOT EXISTS migration_history(version INTEGER PRIMARY KEY, checksum TEXT); "
      "INSERT OR IGNORE INTO migration_history VALUES(1, 'a')");
  schemaBefore = schema();
  historyBefore = history();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string sql(reinterpret_cast<const char*>(data + 1), size - 1);
  const quillory::Json values = quillory::Json::array({1, "a", nullptr});
  const auto started = std::chrono::steady_clock::now();
  try {
    if (data[0] & 1)
      check(well_formed(quillory::select_json(*connection, sql, values)));
    else
      quillory::execute_statement(*connection, sql, values);
  } catch (const quillory::SqlError& error) {
    check(*error.what() != '\0');
  }
  check(std::chrono::steady_clock::now() - started < kRunTime + kMargin);
  check(!connection->in_transaction());
  check(setting(SQLITE_DBCONFIG_ENABLE_FKEY) == 1);
  check(setting(SQLITE_DBCONFIG_DEFENSIVE) == 1);
  check(setting(SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER) == 0);
  for (const auto& row : trusted_rows("PRAGMA database_list")) check(row["name"] == "main" || row["name"] == "temp");
  check(schema() == schemaBefore);
  check(history() == historyBefore);
  check(trusted_rows("SELECT name FROM pragma_module_list WHERE name NOT LIKE 'pragma_%' AND name <> 'json_each'").empty());
  for (const auto& entry : fs::directory_iterator(root)) check(entry.path().filename() == "config");
  // Copies made by VACUUM INTO land beside the database; they go so the folder stays small.
  for (const auto& entry : fs::directory_iterator(root + "/config")) {
    const std::string name = entry.path().filename();
    if (name.rfind("quillory.db", 0) != 0) fs::remove_all(entry.path());
  }
  return 0;
}
