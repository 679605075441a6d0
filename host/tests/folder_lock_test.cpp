/*
 * Tests FolderLock::take, which returns either a held lock or a refusal text. While one lock is
 * alive, a second take of the same folder is refused with a text naming the folder, and it
 * succeeds again once the first is destroyed. A missing folder is created with owner-only
 * permissions and a lock file inside it, and a path that is a plain file is refused. A forked
 * child's lock blocks the parent until the child execs, and a pipe and SIGSTOP put those steps in
 * a fixed order.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/folder_lock.h"
#include "host_command_support.h"

namespace quillory {
namespace {

using hosttest::TempFolder;

// True when take produced a lock rather than a refusal text.
bool holds(const std::variant<FolderLock, std::string>& taken) { return std::holds_alternative<FolderLock>(taken); }

TEST(FolderLock, ASecondHolderIsRefusedWithATextNamingTheFolderUntilTheFirstLetsGo) {
  TempFolder home;
  const std::string folder = home.file("config/com.brevik.quillory");
  {
    auto first = FolderLock::take(folder);
    ASSERT_TRUE(holds(first)) << std::get<std::string>(first);
    auto second = FolderLock::take(folder);
    ASSERT_FALSE(holds(second));
    EXPECT_EQ(std::get<std::string>(second), "Quillory is already running with the data in " + folder +
                                                 ": only one program may use it at a time. Close the other Quillory "
                                                 "window first.");
  }
  // The inner block has destroyed both results, so the folder is free again; this lock is released
  // at the end of the statement.
  EXPECT_TRUE(holds(FolderLock::take(folder)));
}

TEST(FolderLock, MakesAMissingFolderTheUsersAlone) {
  TempFolder home;
  const std::string folder = home.file("a/b/com.brevik.quillory");
  auto taken = FolderLock::take(folder);
  ASSERT_TRUE(holds(taken)) << std::get<std::string>(taken);
  // Zero-initialised so that a failed stat leaves no stray bits to compare.
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // Only the permission bits are compared: 0700 is read, write and search for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + kFolderLockFile));
}

TEST(FolderLock, AFolderThatIsAFileIsRefusedWithItsCause) {
  TempFolder home;
  home.write("com.brevik.quillory", "not a folder");
  auto taken = FolderLock::take(home.file("com.brevik.quillory"));
  ASSERT_FALSE(holds(taken));
  EXPECT_NE(std::get<std::string>(taken).find("unable to create the configuration folder"), std::string::npos);
}

// Another process holds it until it ends, and a program it starts (a restart
// replaces the process with exec) does not keep it.
TEST(FolderLock, IsHeldByAnotherProcessAndLetGoAtItsExec) {
  TempFolder home;
  const std::string folder = home.file("com.brevik.quillory");
  // The child writes one byte once it holds the lock, and the parent's blocking read waits for it,
  // so the refusal checked below cannot come before the child's take.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    auto taken = FolderLock::take(folder);
    if (!holds(taken)) _exit(2);
    // Tells the parent it holds the lock, then waits to be told to exec.
    char word = 'x';
    if (write(ready[1], &word, 1) != 1) _exit(3);
    // Stopping lets the parent's refusal check run while the lock is certainly still held, and the
    // exec comes only after the parent sends SIGCONT.
    raise(SIGSTOP);
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(4);
  }
  close(ready[1]);
  char word = 0;
  ASSERT_EQ(read(ready[0], &word, 1), 1);
  close(ready[0]);
  EXPECT_FALSE(holds(FolderLock::take(folder)));
  int status = 0;
  // WUNTRACED makes waitpid report the stopped child, proving it reached raise before it is
  // continued.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  kill(child, SIGCONT);
  // The lock comes free at the exec (its descriptor closes there), while the child lives on.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Keeps the last attempt, so a successful lock stays held through the check below.
  std::optional<std::variant<FolderLock, std::string>> retaken;
  while (std::chrono::steady_clock::now() < limit) {
    retaken.emplace(FolderLock::take(folder));
    if (holds(*retaken)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(holds(*retaken));
  std::error_code ec;
  // The child's exe link now names sleep, so it is still alive and has exec'd: the lock was freed
  // by the exec, not by the child ending.
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec).filename(), "sleep");
  // Kill and reap the child so no process outlives the test.
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

}  // namespace
}  // namespace quillory
