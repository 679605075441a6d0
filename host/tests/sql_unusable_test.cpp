#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sqlite3.h>

#include "core/sql/file_shape.h"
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

// A disk that runs out of room: the default file system of SQLite, whose
// main database files cannot grow past `limit` bytes (SQLITE_FULL, as a full
// disk answers). Registered as the default while it lives, so the program's
// own opens go through it; the logs beside the files are not limited.
class FullDisk {
 public:
  FullDisk() {
    unix_ = sqlite3_vfs_find("unix");
    EXPECT_NE(unix_, nullptr);
    vfs_ = *unix_;
    vfs_.zName = "quillory-full-disk";
    vfs_.pNext = nullptr;
    vfs_.xOpen = &FullDisk::open;
    instance_ = this;
    EXPECT_EQ(sqlite3_vfs_register(&vfs_, 1), SQLITE_OK);
  }
  ~FullDisk() {
    sqlite3_vfs_register(unix_, 1);
    sqlite3_vfs_unregister(&vfs_);
    instance_ = nullptr;
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  void fill_at(sqlite3_int64 bytes) { limit_ = bytes; }
  void free_room() { limit_ = -1; }
  int refused() const { return refused_; }

 private:
  // The file is the unix one itself; only its write and truncate differ.
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    const int rc = instance_->unix_->xOpen(instance_->unix_, name, file, flags, out);
    if (rc != SQLITE_OK || !file->pMethods || !(flags & SQLITE_OPEN_MAIN_DB)) return rc;
    if (!instance_->real_) {
      instance_->real_ = file->pMethods;
      instance_->methods_ = *file->pMethods;
      instance_->methods_.xWrite = &FullDisk::write;
      instance_->methods_.xTruncate = &FullDisk::truncate;
    }
    EXPECT_EQ(file->pMethods, instance_->real_);
    file->pMethods = &instance_->methods_;
    return rc;
  }
  static bool no_room_for(sqlite3_int64 end) {
    if (instance_->limit_ < 0 || end <= instance_->limit_) return false;
    ++instance_->refused_;
    return true;
  }
  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (no_room_for(offset + amount)) return SQLITE_FULL;
    return instance_->real_->xWrite(file, data, amount, offset);
  }
  static int truncate(sqlite3_file* file, sqlite3_int64 size) {
    if (no_room_for(size)) return SQLITE_FULL;
    return instance_->real_->xTruncate(file, size);
  }

  static inline FullDisk* instance_ = nullptr;
  sqlite3_vfs* unix_ = nullptr;
  sqlite3_vfs vfs_{};
  const sqlite3_io_methods* real_ = nullptr;
  sqlite3_io_methods methods_{};
  std::atomic<sqlite3_int64> limit_{-1};
  std::atomic<int> refused_{0};
};

std::size_t length_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(size);
}

// Opens as the program does at start, and answers how many rows it shows.
int contacts_at_start(const TempFolder& folder) {
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  Response answer = load(service);
  EXPECT_TRUE(answer.ok()) << answer.errorCode << ": " << answer.error;
  EXPECT_EQ(answer.errorCode, "");
  if (!answer.ok()) return -1;
  const Json rows = select(service, "SELECT count(*) n FROM contacts");
  call(service, "close", Json::object());
  return rows[0]["n"].get<int>();
}

// The disk fills while the last connection checkpoints on closing: the main
// file grows part-way, its header already counts every page, and the rest is
// in the log. The program opens it with every row while the disk is still
// full and once room is freed, and the next checkpoint puts every row in the
// main file.
TEST(SqlUnusableDatabase, ACheckpointTheDiskHadNoRoomForOpensWithEveryRowBeforeAndAfterRoomIsFreed) {
  TempFolder folder;
  const std::size_t before = whole_database(folder).size();
  const std::filesystem::path log = folder.config() / "quillory.db-wal";
  FullDisk disk;
  {
    auto service = loaded_service(folder);
    for (int i = 0; i < 30; ++i)
      execute(*service, "INSERT INTO contacts(name, notes) VALUES($1, $2)", Json::array({"late" + std::to_string(i), std::string(3000, 'y')}));
    disk.fill_at(static_cast<sqlite3_int64>(before) + 8 * 4096);
    call(*service, "close", Json::object());
  }
  ASSERT_GT(disk.refused(), 0) << "the checkpoint found room";
  ASSERT_GT(length_of(log), 32u);
  EXPECT_GT(length_of(folder.database()), before) << "the checkpoint wrote nothing";
  const auto cut = cut_off_database(folder.database().string());
  ASSERT_TRUE(cut.has_value()) << "the main file holds every page its header counts";
  EXPECT_TRUE(cut->logMayComplete);

  // Twice while the disk is full: each close's checkpoint fails again.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_EQ(contacts_at_start(folder), 70);
  }
  EXPECT_EQ(inspect(folder, "PRAGMA integrity_check")[0]["integrity_check"], "ok");
  ASSERT_GT(length_of(log), 32u);

  disk.free_room();
  const int refusedWhileFull = disk.refused();
  EXPECT_EQ(contacts_at_start(folder), 70);
  EXPECT_EQ(disk.refused(), refusedWhileFull);
  // The checkpoint on closing completed the main file and emptied the log.
  EXPECT_EQ(length_of(log), 0u);
  EXPECT_FALSE(cut_off_database(folder.database().string()).has_value());

  // The main file alone, without its log, holds every row.
  TempFolder alone;
  write_bytes(alone.database(), bytes_of(folder.database()));
  EXPECT_EQ(contacts_at_start(alone), 70);
  EXPECT_EQ(inspect(alone, "SELECT count(*) n FROM contacts WHERE name LIKE 'late%'")[0]["n"], 30);
  EXPECT_EQ(inspect(alone, "PRAGMA integrity_check")[0]["integrity_check"], "ok");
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
  call_command(*loaded_service(folder), "close", Request{}, CallContext{}, [](Response) {});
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
