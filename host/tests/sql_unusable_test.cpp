#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM contacts")[0]["n"], 40);
}

}  // namespace
}  // namespace quillory::sqltest
