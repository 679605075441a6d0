// A write into a database file that is no longer at its path (its folder was
// moved away or deleted, or the file replaced) would be lost at the next
// start: none is acknowledged, and the refusal names the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

constexpr const char* kAdd = "INSERT INTO contacts(name) VALUES($1)";

std::string refusal(const TempFolder& folder) {
  return "The database in " + folder.config().string() +
         " was moved, deleted or replaced while Quillory was running, so nothing more is read from it or saved to "
         "it. Put the folder back where it was and restart Quillory.";
}

Json names(const TempFolder& folder) { return inspect(folder, "SELECT name FROM contacts ORDER BY id"); }

TEST_F(LoadedSqlTest, AFolderMovedAwayWhileRunningRefusesEveryStatement) {
  execute(*service, kAdd, Json::array({"Ann"}));
  const std::filesystem::path moved = folder.config().string() + "-moved";
  std::filesystem::rename(folder.config(), moved);
  for (const char* command : {"execute", "select"})
    EXPECT_EQ(call(*service, command, statement_args(kAdd, Json::array({"Bob"}))).error, refusal(folder)) << command;
  // Back in its place, the same file is served again; what was acknowledged is all there.
  std::filesystem::rename(moved, folder.config());
  execute(*service, kAdd, Json::array({"Carol"}));
  service.reset();
  EXPECT_EQ(names(folder), Json::parse(R"([{"name":"Ann"},{"name":"Carol"}])"));
}

TEST_F(LoadedSqlTest, AFileReplacedWhileRunningIsNotWrittenTo) {
  execute(*service, kAdd, Json::array({"Ann"}));
  const std::filesystem::path copy = folder.config() / "copy.db";
  execute(*service, "VACUUM INTO '" + copy.string() + "'");
  std::filesystem::rename(copy, folder.database());
  EXPECT_EQ(call(*service, "execute", statement_args(kAdd, Json::array({"Bob"}))).error, refusal(folder));
}

TEST_F(LoadedSqlTest, AFolderDeletedWhileRunningRefusesWrites) {
  std::filesystem::remove_all(folder.config());
  EXPECT_EQ(call(*service, "execute", statement_args(kAdd, Json::array({"Bob"}))).error, refusal(folder));
}

}  // namespace
}  // namespace quillory::sqltest
