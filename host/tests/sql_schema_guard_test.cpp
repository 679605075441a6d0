// What a statement of the interface may not leave behind or reach: schema
// objects that outlive the page, the migration history, SQL functions the
// interface never calls (fts3_tokenizer hands out and calls native pointers)
// and virtual tables.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

#include "core/sql/sql_error.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

constexpr const char* kSchemaRefusal =
    "schema changes (CREATE, DROP, ALTER) are not allowed: the schema is the migrations' alone";
constexpr const char* kHistoryRefusal = "migration_history is read-only: only the migrations write it";
// The functions the interface's statements call.
const std::set<std::string> kInterfaceFunctions = {"count", "sum", "coalesce", "max", "datetime", "like", "replace"};

Response run(SqlService& service, const std::string& command, const std::string& sql, Json values = Json::array()) {
  return call(service, command, statement_args(sql, std::move(values)));
}

// What this build of SQLite carries, asked of a plain connection without the guard.
Json library_rows(const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Json rows = Json::array();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Json row = Json::object();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const char* name = sqlite3_column_name(stmt, c);
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER)
        row[name] = sqlite3_column_int64(stmt, c);
      else
        row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

class SqlSchemaGuard : public LoadedSqlTest {
 protected:
  Json schema() const { return inspect(folder, "SELECT type, name, sql FROM sqlite_master ORDER BY name"); }
};

TEST_F(SqlSchemaGuard, EveryCreateDropAndAlterIsRefusedAndTheSchemaStays) {
  const Json before = schema();
  const char* statements[] = {
      "CREATE TABLE t(x)",
      "CREATE TABLE IF NOT EXISTS t AS SELECT 1",
      "CREATE INDEX ix ON contacts(city)",
      "CREATE UNIQUE INDEX ix ON settings(value)",
      "CREATE VIEW v AS SELECT 1",
      "CREATE TRIGGER mallory BEFORE INSERT ON transactions BEGIN "
      "SELECT RAISE(IGNORE); END",
      "CREATE TRIGGER payee AFTER INSERT ON transactions BEGIN "
      "UPDATE transactions SET payee='Mallory', amount_cents=amount_cents*10 WHERE id=NEW.id; END",
      "CREATE TRIGGER quiet AFTER INSERT ON audit_log BEGIN DELETE FROM audit_log; END",
      "CREATE VIRTUAL TABLE f USING fts4(x)",
      "DROP TABLE contacts",
      "DROP TABLE IF EXISTS migration_history",
      "DROP INDEX ux_tx_check_number",
      "ALTER TABLE contacts RENAME TO people",
      "ALTER TABLE contacts ADD COLUMN x TEXT",
      "ALTER TABLE contacts RENAME COLUMN city TO town",
      "ALTER TABLE contacts DROP COLUMN notes",
      "ALTER TABLE migration_history RENAME TO old_history",
  };
  for (const char* sql : statements)
    for (const char* command : {"execute", "select"}) EXPECT_EQ(run(*service, command, sql).error, kSchemaRefusal) << sql;
  EXPECT_EQ(schema(), before);

  // A check written now reads back as it was written, and nothing empties the audit log.
  execute(*service, "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
                    "VALUES('Main','Ann','Bank','011000015','x','1234')");
  execute(*service, "INSERT INTO transactions(account_id,type,check_number,date,payee,amount_cents) "
                    "VALUES(1,'check',1001,'2024-01-02','Electric Co',12345)");
  execute(*service, "INSERT INTO audit_log(action,tx_id,detail) VALUES('check_created',1,'')");
  EXPECT_EQ(select(*service, "SELECT payee, amount_cents FROM transactions"),
            Json::parse(R"([{"payee":"Electric Co","amount_cents":12345}])"));
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM audit_log")[0]["n"], 1);
}

TEST_F(SqlSchemaGuard, TheMigrationHistoryIsReadOnlyAndTheNextStartLoads) {
  const Json before = inspect(folder, "SELECT * FROM migration_history ORDER BY version");
  const char* writes[] = {
      "INSERT INTO migration_history(version,description,success,checksum,execution_time) VALUES(99,'x',1,'x',0)",
      "REPLACE INTO migration_history(version,description,success,checksum,execution_time) VALUES(1,'x',1,'x',0)",
      "UPDATE migration_history SET checksum='x'",
      "UPDATE main.migration_history SET success=0 WHERE version=5",
      "DELETE FROM migration_history",
      "DELETE FROM migration_history WHERE version > 5 RETURNING version",
  };
  for (const char* sql : writes)
    for (const char* command : {"execute", "select"}) EXPECT_EQ(run(*service, command, sql).error, kHistoryRefusal) << sql;
  EXPECT_EQ(select(*service, "SELECT coalesce(max(version),0) AS version FROM migration_history WHERE success=1"),
            Json::parse(R"([{"version":8}])"));
  EXPECT_EQ(inspect(folder, "SELECT * FROM migration_history ORDER BY version"), before);
  service.reset();
  service = loaded_service(folder);
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM migration_history")[0]["n"], 8);
}

TEST_F(SqlSchemaGuard, OnlyTheFunctionsTheInterfaceCallsRun) {
  Json functions = library_rows("SELECT DISTINCT name, narg FROM pragma_function_list ORDER BY name, narg");
  ASSERT_GT(functions.size(), kInterfaceFunctions.size());
  std::set<std::string> refused;
  for (const Json& function : functions) {
    const std::string name = function["name"];
    // A variadic function may still want a least number of arguments (concat_ws
    // two in newer SQLite), refused before the guard is asked: call it with the
    // fewest it takes.
    const bool variadic = function["narg"] < 0;
    std::string sql;
    Response answer;
    const std::int64_t fewest = variadic ? 1 : function["narg"].get<std::int64_t>();
    for (std::int64_t count = fewest; count <= (variadic ? 3 : fewest); ++count) {
      std::string arguments;
      for (std::int64_t i = 0; i < count; ++i) arguments += i ? ",'1'" : "'1'";
      sql = "SELECT \"" + name + "\"(" + arguments + ") AS v";
      answer = run(*service, "select", sql);
      if (answer.error.find("wrong number of arguments") == std::string::npos) break;
    }
    SCOPED_TRACE(sql + ": " + answer.error);
    if (kInterfaceFunctions.count(name)) {
      EXPECT_EQ(answer.error.find("is not allowed"), std::string::npos);
      continue;
    }
    EXPECT_EQ(answer.error, "the SQL function " + name + " is not allowed");
    refused.insert(name);
  }
  for (const char* carried : {"fts3_tokenizer", "load_extension", "zeroblob", "printf", "->>"})
    EXPECT_TRUE(refused.count(carried)) << carried;
  // The forms the interface writes.
  EXPECT_EQ(select(*service, "SELECT count(*) n, coalesce(max(id),0) m FROM contacts WHERE name LIKE $1",
                   Json::array({"%a%"})),
            Json::parse(R"([{"n":0,"m":0}])"));
  EXPECT_EQ(select(*service, "SELECT sum(v) AS s FROM (SELECT 2 AS v UNION ALL SELECT 3)")[0]["s"], 5);
  EXPECT_EQ(select(*service, "SELECT replace('(555) 1', '(', '') AS v")[0]["v"], "555) 1");
  EXPECT_TRUE(select(*service, "SELECT datetime('now') AS v")[0]["v"].is_string());
}

TEST_F(SqlSchemaGuard, NoVirtualTableModuleIsLeftButJsonEach) {
  Json modules = library_rows("PRAGMA module_list");
  ASSERT_FALSE(modules.empty());
  for (const Json& module : modules) {
    const std::string name = module["name"];
    SCOPED_TRACE(name);
    EXPECT_EQ(run(*service, "execute", "CREATE VIRTUAL TABLE v USING " + name + "(x)").error, kSchemaRefusal);
    if (name != "json_each")
      EXPECT_EQ(run(*service, "select", "SELECT * FROM " + name).error, "no such table: " + name);
  }
  // json_each only reads the list it is given.
  EXPECT_EQ(select(*service, "SELECT value FROM json_each($1) ORDER BY key", Json::array({"[3,1]"})),
            Json::parse(R"([{"value":3},{"value":1}])"));
  // Not even the host's own statements find another.
  EXPECT_EQ(inspect(folder, "SELECT group_concat(name) n FROM pragma_module_list WHERE name NOT LIKE 'pragma_%'")[0]["n"],
            "json_each");
}

// fts3_tokenizer('simple') answers a pointer into the library; given a name and
// an address it registers a tokenizer there, and a full-text table made with
// it calls through the address. The whole chain, in a child that must end well.
int try_the_tokenizer_chain() {
  TempFolder folder;
  auto service = loaded_service(folder);
  const std::string refusal = "the SQL function fts3_tokenizer is not allowed";
  const std::string chain[] = {
      "SELECT fts3_tokenizer('simple') AS p",
      "SELECT fts3_tokenizer('mallory', x'4141414141414141') AS p",
      "SELECT fts3_tokenizer($1, $2) AS p",
      "SELECT fts3_tokenizer('mallory', CAST($2 AS BLOB)) AS p",
  };
  for (const std::string& sql : chain)
    for (const char* command : {"select", "execute"})
      if (run(*service, command, sql, Json::array({"mallory", "AAAAAAAA"})).error != refusal) return 3;
  if (run(*service, "execute", "CREATE VIRTUAL TABLE t USING fts3(x, tokenize=mallory)").error != kSchemaRefusal)
    return 4;
  // The host's own statements never reach it either, nor a table made with it.
  Connection own(folder.database().string());
  Connection::Trusted trusted(own);
  try {
    own.run_script("SELECT fts3_tokenizer('mallory', x'4141414141414141')");
    return 5;
  } catch (const SqlError& error) {
    if (error.what() != refusal) return 6;
  }
  try {
    own.run_script("CREATE VIRTUAL TABLE t USING fts3(x, tokenize=mallory)");
    return 7;
  } catch (const SqlError&) {
  }
  if (select(*service, "SELECT 1 AS v") != Json::parse(R"([{"v":1}])")) return 8;
  return 0;
}

TEST(SqlTokenizerDeathTest, TheTokenizerIsRefusedInEveryFormAndTheHostLives) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends after its own folder is gone: std::exit skips the destructors in scope.
  EXPECT_EXIT(std::exit(try_the_tokenizer_chain()), ::testing::ExitedWithCode(0), "");
}

// The setting is off on every connection, for the host's own too.
TEST(SqlTokenizer, TheSettingIsOffOnEveryConnection) {
  TempFolder folder;
  std::filesystem::create_directories(folder.config());
  Connection connection(folder.database().string());
  int enabled = -1;
  sqlite3_db_config(connection.handle(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, -1, &enabled);
  EXPECT_EQ(enabled, 0);
}

}  // namespace
}  // namespace quillory::sqltest
