#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sqlite3.h>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A whole database of several pages, closed and checkpointed.
std::string whole_database(const TempFolder& folder) {
  {
    auto service = loaded_service(folder);
    for (int i = 0; i < 40; ++i)
      execute(*service, "INSERT INTO contacts(name, notes) VALUES($1, $2)", Json::array({"n" + std::to_string(i), std::string(900, 'x')}));
    call(*service, "close", Json::object());
  }
  std::filesystem::remove(folder.config() / "quillory.db-wal");
  std::filesystem::remove(folder.config() / "quillory.db-shm");
  return bytes_of(folder.database());
}

// Each file exists and fails: the load says why, and nothing is opened or
// written in its place.
TEST(SqlUnusableDatabase, AFileThatExistsAndFailsIsNeverReplacedByAnEmptyOne) {
  TempFolder source;
  const std::string whole = whole_database(source);
  ASSERT_GT(whole.size(), 16384u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"empty", "", "the database file is empty"},
      {"cut off", whole.substr(0, 8192), "the database file is cut off"},
      {"zeroed", std::string(whole.size(), '\0'), "file is not a database"},
      {"garbage", std::string(8192, 'q'), "file is not a database"},
      // A header that only begins like SQLite's: its counts are not believed.
      {"garbage after the magic", std::string("SQLite format 3") + std::string(1, '\0') + std::string(8176, 'Z'), "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    write_bytes(folder.database(), c.bytes);
    SqlService service(folder.config().string(), map_of(quillory_migrations()));
    Response answer = load(service);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error.find(c.text), std::string::npos) << answer.error;
    EXPECT_EQ(answer.errorCode, "database-damaged");
    EXPECT_FALSE(call(service, "select", statement_args("SELECT 1", Json::array())).ok());
    EXPECT_EQ(bytes_of(folder.database()), c.bytes);
  }
}

TEST(SqlUnusableDatabase, ADatabaseOfANewerVersionIsRefusedAsItIs) {
  TempFolder folder;
  whole_database(folder);
  tamper(folder, "INSERT INTO migration_history(version, description, success, checksum, execution_time) "
                 "VALUES (9, 'later', 1, 'x', 1)");
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  Response answer = load(service);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error.find("made by a newer version"), std::string::npos) << answer.error;
  EXPECT_EQ(answer.errorCode, "database-newer");
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM contacts")[0]["n"], 40);
}

// The disk as a checkpoint leaves it when cut short (a power cut, a full disk):
// the main file's header counts pages the file does not hold yet, and the log
// beside it holds them. Taken while the writer still has the log open.
struct CutCheckpoint {
  std::string database;
  std::string log;
  std::size_t before = 0;  // the file's length before the checkpoint began
};

CutCheckpoint cut_checkpoint(const TempFolder& folder, int rows) {
  const std::size_t before = whole_database(folder).size();
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(folder.database().c_str(), &db), SQLITE_OK);
  std::string script = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;";
  for (int i = 0; i < rows; ++i)
    script += "INSERT INTO contacts(name, notes) VALUES('late" + std::to_string(i) + "', printf('%.900c', 'y'));";
  script += "PRAGMA wal_checkpoint(PASSIVE);";
  EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  CutCheckpoint state{bytes_of(folder.database()), bytes_of(folder.config() / "quillory.db-wal"), before};
  sqlite3_close(db);
  return state;
}

// A main file cut short with the log that completes it is a whole database:
// it opens with every row, also at lengths between the old and the new end.
TEST(SqlUnusableDatabase, AFileACheckpointLeftShortOpensWithEveryRowOfItsLog) {
  TempFolder source;
  const CutCheckpoint state = cut_checkpoint(source, 30);
  ASSERT_GT(state.database.size(), state.before);
  for (std::size_t length : {state.before, (state.before + state.database.size()) / 2, state.database.size() - 4096}) {
    SCOPED_TRACE(length);
    TempFolder folder;
    write_bytes(folder.database(), state.database.substr(0, length));
    write_bytes(folder.config() / "quillory.db-wal", state.log);
    {
      SqlService service(folder.config().string(), map_of(quillory_migrations()));
      Response answer = load(service);
      ASSERT_TRUE(answer.ok()) << answer.error;
      EXPECT_EQ(rows_of(call(service, "select", statement_args("SELECT count(*) n FROM contacts", Json::array())))[0]["n"], 70);
    }
    EXPECT_EQ(inspect(folder, "PRAGMA integrity_check")[0]["integrity_check"], "ok");
  }
}

// Without the log, or with a log that lacks the pages cut off, the file is
// still refused as damaged, and left as it was for a restore to move aside.
TEST(SqlUnusableDatabase, AFileCutShortThatNoLogCompletesIsRefusedAsDamaged) {
  TempFolder source;
  const CutCheckpoint state = cut_checkpoint(source, 30);
  struct Case {
    const char* name;
    std::size_t length;
    std::optional<std::string> log;
  } cases[] = {
      {"no log", state.before, std::nullopt},
      {"an empty log", state.before, std::string()},
      // Pages from before the log began are in no log.
      {"a log that lacks the pages", 8192, state.log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string cut = state.database.substr(0, c.length);
    write_bytes(folder.database(), cut);
    if (c.log) write_bytes(folder.config() / "quillory.db-wal", *c.log);
    SqlService service(folder.config().string(), map_of(quillory_migrations()));
    Response answer = load(service);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.errorCode, "database-damaged") << answer.error;
    EXPECT_NE(answer.error.find("the database file is cut off"), std::string::npos) << answer.error;
    EXPECT_EQ(bytes_of(folder.database()), cut);
  }
}

// The codes the interface words its failures by, from SQLite's own results.
TEST(SqlFailureCodes, EachKindOfSqliteFailureHasItsCode) {
  const std::pair<int, const char*> cases[] = {
      {SQLITE_BUSY, "database-locked"},         {SQLITE_BUSY_SNAPSHOT, "database-locked"},
      {SQLITE_LOCKED, "database-locked"},       {SQLITE_CORRUPT, "database-damaged"},
      {SQLITE_NOTADB, "database-damaged"},      {SQLITE_READONLY, "database-not-writable"},
      {SQLITE_READONLY_DBMOVED, "database-not-writable"}, {SQLITE_CANTOPEN, "database-not-writable"},
      {SQLITE_FULL, "database-full"},           {SQLITE_CONSTRAINT_UNIQUE, ""},
      {SQLITE_ERROR, ""},                       {SQLITE_INTERRUPT, ""},
  };
  for (const auto& [rc, code] : cases) EXPECT_EQ(sqlite_failure_code(rc), code) << rc;
}

// A write that finds no room is told as a full disk, not as SQLite's sentence.
TEST(SqlFailureCodes, AWriteWithNoRoomLeftIsRefusedAsFull) {
  TempFolder folder;
  loaded_service(folder)->call("close", Request{}, CallContext{}, [](Response) {});
  Connection connection(folder.database().string());
  Connection::Trusted trusted(connection);
  const Json pages = select_rows(connection, "PRAGMA page_count", Json::array());
  connection.run_script("PRAGMA max_page_count=" + std::to_string(pages[0]["page_count"].get<int>()));
  try {
    execute_statement(connection, "INSERT INTO contacts(name, notes) VALUES('x', printf('%.20000c', 'y'))", Json::array());
    ADD_FAILURE() << "the write found room";
  } catch (const SqlError& error) {
    EXPECT_EQ(error.code, "database-full") << error.what();
    EXPECT_STREQ(error.what(), "database or disk is full");
  }
}

}  // namespace
}  // namespace quillory::sqltest
