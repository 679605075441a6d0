// What a statement of the interface may not do: reach files beside the loaded
// database, control transactions, change settings, run without end or
// answer without bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sql/connection_pool.h"
#include "core/sql/sql_error.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

Response run(SqlService& service, const std::string& command, const std::string& sql, Json values = Json::array()) {
  return call(service, command, statement_args(sql, std::move(values)));
}

class SqlGuard : public LoadedSqlTest {
 protected:
  fs::path config() const { return folder.config(); }
  fs::path outside() const { return folder.config().parent_path() / "outside"; }
};

TEST_F(SqlGuard, AttachIsRefusedForEveryAddress) {
  fs::create_directories(outside());
  const std::string addresses[] = {
      (config() / "a.db").string(),
      (outside() / "a.db").string(),
      "file:" + (outside() / "b.db").string() + "?mode=rwc",
      "file:c.db?mode=rwc",
      "d.db",
      ":memory:",
      "",
  };
  for (const std::string& address : addresses) {
    for (const char* command : {"execute", "select"}) {
      Response answer = run(*service, command, "ATTACH " + quoted(address) + " AS other");
      EXPECT_EQ(answer.error, "ATTACH and DETACH are not allowed: statements use only the loaded database")
          << address;
      answer = run(*service, command, "ATTACH $1 AS other", Json::array({address}));
      EXPECT_FALSE(answer.ok()) << address;
    }
  }
  EXPECT_EQ(run(*service, "execute", "DETACH other").error,
            "ATTACH and DETACH are not allowed: statements use only the loaded database");
  EXPECT_FALSE(fs::exists(config() / "a.db"));
  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_FALSE(fs::exists("d.db"));
}

TEST_F(SqlGuard, VacuumIntoWritesOnlyAPlainFileDirectlyInTheConfigurationFolder) {
  fs::create_directories(outside());
  fs::create_directories(config() / "backups");
  fs::create_symlink(outside() / "linked.db", config() / "link.db");
  const std::string folderText = config().string();
  struct Case {
    std::string target;
    bool copied;
  };
  const Case cases[] = {
      {folderText + "/backup-tmp-1700000000000.db", true},
      {folderText + "/backups/copy.db", false},
      {folderText + "/../outside/copy.db", false},
      {folderText + "/./copy.db", false},
      {folderText + "/", false},
      {folderText + "/link.db", false},
      {folderText + "/quillory.db-wal", false},
      {folderText + "/quillory.db-journal", false},
      {(outside() / "copy.db").string(), false},
      {"file:" + folderText + "/uri.db", false},
      {"file:" + folderText + "/uri.db?mode=rwc", false},
      {"relative.db", false},
      {folderText + "-sibling/copy.db", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Response literal = run(*service, "execute", "VACUUM INTO " + quoted(c.target));
    Response bound = run(*service, "execute", "VACUUM INTO $1", Json::array({c.copied ? c.target + ".2" : c.target}));
    if (c.copied) {
      EXPECT_TRUE(literal.ok()) << literal.error;
      EXPECT_TRUE(bound.ok()) << bound.error;
      EXPECT_GT(fs::file_size(c.target), 0u);
    } else {
      EXPECT_EQ(literal.error.rfind("VACUUM INTO may write only a plain file name directly in " + folderText, 0), 0u)
          << literal.error;
      EXPECT_FALSE(bound.ok());
    }
  }
  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_TRUE(fs::is_empty(config() / "backups"));
  EXPECT_FALSE(fs::exists("relative.db"));
  // Plain VACUUM works on the loaded database alone.
  EXPECT_TRUE(run(*service, "execute", "VACUUM").ok());
}

// The backup copy, exactly as the interface builds it, in a folder whose name holds a quote.
TEST(SqlGuardFolder, BackupCopyWorksInAFolderWithAQuoteInItsName) {
  TempFolder root;
  const fs::path config = root.config().parent_path() / "it's \"here\"" / "com.brevik.quillory";
  SqlService service(config.string(), map_of(quillory_migrations()));
  ASSERT_TRUE(load(service).ok());
  execute(service, "INSERT INTO contacts(name) VALUES('Ann')");
  const std::string copy = config.string() + "/backup-tmp-1700000000000.db";
  EXPECT_EQ(select(service, "PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
  execute(service, "VACUUM INTO " + quoted(copy));
  Connection opened(copy);
  EXPECT_EQ(select_rows(opened, "SELECT name FROM contacts", Json::array()), Json::parse(R"([{"name":"Ann"}])"));
}

TEST_F(SqlGuard, TransactionStatementsAreRefusedAndWritesCommitOnTheirOwn) {
  const std::string refusal =
      "transaction statements (BEGIN, COMMIT, ROLLBACK, SAVEPOINT, RELEASE) are not allowed: each statement commits "
      "on its own";
  for (const char* sql : {"BEGIN", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE TRANSACTION", "COMMIT", "END", "ROLLBACK",
                          "SAVEPOINT a", "RELEASE a", "ROLLBACK TO a"})
    for (const char* command : {"execute", "select"}) EXPECT_EQ(run(*service, command, sql).error, refusal) << sql;

  EXPECT_FALSE(run(*service, "execute", "BEGIN").ok());
  for (int i = 0; i < 3; ++i)
    execute(*service, "INSERT INTO contacts(name) VALUES($1)", Json::array({"Contact " + std::to_string(i)}));
  // A restart: the service ends and a new one opens the file.
  service.reset();
  service = loaded_service(folder);
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM contacts")[0]["n"], 3);
}

TEST(SqlPool, AConnectionComesBackOutsideAnyTransaction) {
  TempFolder folder;
  fs::create_directories(folder.config());
  auto pool = ConnectionPool::open(folder.database().string(), 1);
  {
    auto lease = pool->acquire();
    Connection::Trusted trusted(*lease);
    lease->run_script("CREATE TABLE t(x); BEGIN; INSERT INTO t VALUES(1)");
    ASSERT_TRUE(lease->in_transaction());
  }
  auto lease = pool->acquire();
  EXPECT_FALSE(lease->in_transaction());
  EXPECT_EQ(select_rows(*lease, "SELECT count(*) n FROM t", Json::array())[0]["n"], 0);
}

TEST_F(SqlGuard, OnlyPragmasThatReadMayRun) {
  const char* refused[] = {
      "PRAGMA foreign_keys=OFF",
      "PRAGMA foreign_keys(0)",
      "PRAGMA writable_schema=ON",
      "PRAGMA journal_mode=DELETE",
      "PRAGMA main.journal_mode=OFF",
      "PRAGMA busy_timeout=0",
      "PRAGMA optimize",
      "PRAGMA query_only=1",
  };
  for (const char* sql : refused)
    for (const char* command : {"execute", "select"}) {
      Response answer = run(*service, command, sql);
      EXPECT_FALSE(answer.ok()) << sql;
      EXPECT_NE(answer.error.find("is not allowed: only pragmas that read may run"), std::string::npos)
          << sql << ": " << answer.error;
    }
  EXPECT_EQ(select(*service, "PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
  EXPECT_EQ(select(*service, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  EXPECT_EQ(select(*service, "SELECT name FROM pragma_table_info($1) LIMIT 1", Json::array({"contacts"}))[0]["name"],
            "id");
  // Every pooled connection still enforces foreign keys, in as many parallel reads as there are connections.
  std::vector<std::future<Response>> reads;
  for (std::size_t i = 0; i < 2 * ConnectionPool::kDefaultSize; ++i)
    reads.push_back(call_async(*service, "select", statement_args("PRAGMA foreign_keys", Json::array())));
  for (auto& read : reads) EXPECT_EQ(rows_of(read.get())[0]["foreign_keys"], 1);
}

TEST_F(SqlGuard, NothingStaysWithThePooledConnection) {
  const char* refused[] = {
      "CREATE TEMP TABLE contacts(name TEXT)",
      "CREATE TEMPORARY VIEW v AS SELECT 1",
      "CREATE TEMP TRIGGER quiet BEFORE INSERT ON main.contacts BEGIN SELECT RAISE(IGNORE); END",
  };
  for (const char* sql : refused)
    EXPECT_EQ(run(*service, "execute", sql).error,
              "temporary tables, views, indexes and triggers are not allowed: they would stay with one pooled "
              "connection")
        << sql;
  for (std::size_t i = 0; i < 2 * ConnectionPool::kDefaultSize; ++i)
    execute(*service, "INSERT INTO contacts(name) VALUES('Ann')");
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM contacts")[0]["n"], 2 * ConnectionPool::kDefaultSize);
}

TEST(SqlDefensive, TheSchemaCannotBeWrittenEvenByTheHost) {
  TempFolder folder;
  fs::create_directories(folder.config());
  Connection connection(folder.database().string());
  Connection::Trusted trusted(connection);
  connection.run_script("CREATE TABLE t(x)");
  EXPECT_THROW(connection.run_script("PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='broken' WHERE name='t'"),
               SqlError);
  Connection again(folder.database().string());
  EXPECT_EQ(select_rows(again, "SELECT count(*) n FROM t", Json::array())[0]["n"], 0);
}

TEST_F(SqlGuard, TextAfterANulIsNeverDroppedUnseen) {
  const std::string sql =
      std::string("INSERT INTO settings(key,value) VALUES('a','b')") + '\0' + "; DROP TABLE contacts";
  for (const char* command : {"execute", "select"})
    EXPECT_EQ(run(*service, command, sql).error, "the query holds a NUL character");
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM settings")[0]["n"], 0);
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM contacts")[0]["n"], 0);
}

TEST_F(SqlGuard, AnEndlessSelectStopsAtTheAnswerBound) {
  Response answer = run(*service, "select",
                        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                        "SELECT x, $1 AS t FROM c",
                        Json::array({std::string(100000, 'x')}));
  EXPECT_EQ(answer.error, "the answer is larger than 64 MiB; select fewer rows or smaller values");
  EXPECT_EQ(select(*service, "SELECT 1 AS v"), Json::parse(R"([{"v":1}])"));
}

TEST(SqlTimeLimit, RunawayStatementsStopAndLaterOnesAreServed) {
  TempFolder folder;
  StatementLimits limits;
  limits.runTime = std::chrono::milliseconds(300);
  SqlService service(folder.config().string(), map_of(quillory_migrations()), limits);
  ASSERT_TRUE(load(service).ok());
  std::vector<std::future<Response>> runaways;
  for (std::size_t i = 0; i < ConnectionPool::kDefaultSize; ++i)
    runaways.push_back(call_async(service, i % 2 ? "select" : "execute", statement_args(kEndless, Json::array())));
  EXPECT_EQ(select(service, "SELECT 2 AS v"), Json::parse(R"([{"v":2}])"));
  for (auto& runaway : runaways) {
    ASSERT_EQ(runaway.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(runaway.get().error, "the statement ran longer than 300 ms and was stopped");
  }
}

// Ending the service (closing the window, a restart) must not wait for a statement.
TEST(SqlShutdown, RunawayStatementsAreStoppedWhenTheServiceEnds) {
  TempFolder folder;
  auto service = loaded_service(folder);
  std::vector<std::future<Response>> pending;
  for (std::size_t i = 0; i < ConnectionPool::kDefaultSize + 2; ++i)
    pending.push_back(call_async(*service, "select", statement_args(kEndless, Json::array())));

  auto ended = std::make_shared<std::promise<void>>();
  std::thread([service = std::move(service), ended]() mutable {
    service.reset();
    ended->set_value();
  }).detach();
  // Generous: the statements stop within a few thousand SQLite steps.
  if (ended->get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the service did not end";
    std::_Exit(1);  // the stuck workers would keep the test run from ending
  }
  for (auto& answer : pending) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    Response response = answer.get();
    EXPECT_FALSE(response.ok());
    EXPECT_NE(response.error.find("because the program is ending"), std::string::npos) << response.error;
  }
}

}  // namespace
}  // namespace quillory::sqltest
