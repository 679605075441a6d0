/*
 * Checks that sweep_leftovers removes only files whose names mark them as unfinished database
 * copies, keeping every near-miss name, folder and subfolder. Two tests make real leftovers by
 * killing a child partway through a write, once in replace_file and once in an SQLite VACUUM INTO.
 * Both then expect the sweep to leave only the live database.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/services/file_ops.h"
#include "host_command_support.h"
#include "lib/leftovers.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using hosttest::TempFolder;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

// Runs `step` in a child that may write at most `limit` bytes into any file:
// the write past it ends the child (SIGXFSZ), as a kill at that step would.
void killed_while_writing(std::uint64_t limit, const std::function<void()>& step) {
  // The limit is set only in the child, so the test process keeps its own. A write past
  // RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the child at that write.
  pid_t child = fork();
  if (child == 0) {
    rlimit bound{limit, limit};
    setrlimit(RLIMIT_FSIZE, &bound);
    step();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child that never passes the limit exits with 0 and fails here, so each step must write more
  // than limit bytes.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
}

TEST(Leftovers, TheSweepRemovesThePlaintextCopiesAndNothingElse) {
  TempFolder config;
  // Only names of these exact shapes go. The kept set holds near misses: a non-numeric or empty
  // stamp, a longer extension, a part file without the number pair.
  const std::set<std::string> swept = {"backup-tmp-1700000000123.db", "backup-tmp-1700000000123.db-journal",
                                       ".restore-staged.db.4242-0.part", ".restore-staged.db.1-17.part"};
  const std::set<std::string> kept = {"quillory.db",        "quillory.db-wal",       "quillory.db-shm",
                                      "restore-staged.db",  "backup-tmp-x.db",       "backup-tmp-.db",
                                      "backup-tmp-12.dbx",  ".restore-staged.db.part", ".quillory.db.12-0.part",
                                      "quillory.replaced-1700000000.db"};
  for (const auto& name : swept) config.write(name, "the whole database in the clear");
  for (const auto& name : kept) config.write(name, "kept");
  config.write("backups/before-restore-2024-05-01T13-45-10.qlrbak", "sealed");
  // A folder whose name fits the swept pattern is kept, as is the backups subfolder.
  fs::create_directories(config.file("backup-tmp-99.db"));  // a folder is nobody's copy

  SystemTreeOps ops;
  sweep_leftovers(config.path(), "", ops);
  std::set<std::string> expected = kept;
  expected.insert({"backups", "backup-tmp-99.db"});
  EXPECT_EQ(names_in(config.path()), expected);
}

TEST(Leftovers, APartialWriteOfAStagedRestoreKilledMidwayIsSwept) {
  TempFolder config;
  config.write("quillory.db", "live");
  // An 8 MiB write under a 1 MiB limit is cut off partway.
  killed_while_writing(1 << 20, [&] { replace_file(config.file("restore-staged.db"), Bytes(8u << 20, 0x5a)); });
  auto left = names_in(config.path());
  left.erase("quillory.db");
  ASSERT_EQ(left.size(), 1u);
  // Exactly one extra file remains, and is_partial_write_of must take it as a partial write of
  // restore-staged.db.
  EXPECT_TRUE(is_partial_write_of(*left.begin(), "restore-staged.db")) << *left.begin();
  SystemTreeOps ops;
  sweep_leftovers(config.path(), "", ops);
  EXPECT_EQ(names_in(config.path()), std::set<std::string>{"quillory.db"});
}

TEST(Leftovers, ABackupCopyKilledWhileSQLiteWritesItIsSwept) {
  TempFolder config;
  {
    sqlite3* db = nullptr;
    sqlite3_open(config.file("quillory.db").c_str(), &db);
    // 2000 random blobs of 2000 bytes make about 4 MB, so the copy below passes the 1 MiB limit.
    sqlite3_exec(db,
                 "CREATE TABLE t (x BLOB);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                 " INSERT INTO t SELECT randomblob(2000) FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  killed_while_writing(1 << 20, [&] {
    sqlite3* db = nullptr;
    sqlite3_open(config.file("quillory.db").c_str(), &db);
    const std::string copy = "VACUUM INTO '" + config.file("backup-tmp-1700000000123.db") + "'";
    sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr);
  });
  // The kill leaves the half-written copy on disk for the sweep to find.
  EXPECT_TRUE(fs::exists(config.file("backup-tmp-1700000000123.db")));
  SystemTreeOps ops;
  sweep_leftovers(config.path(), "", ops);
  EXPECT_EQ(names_in(config.path()), std::set<std::string>{"quillory.db"});
}

}  // namespace
}  // namespace quillory
