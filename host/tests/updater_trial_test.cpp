/*
 * Tests the updater's trial step and the checks around it. The fixture makes a temporary root with
 * an installed folder at lib/quillory. `swapped` puts a new program there and keeps the previous
 * tree in a staging folder whose hold descriptor travels in the `PendingTrial`.
 * `restart_into_trial` forks a child that plays the old program and calls `start_trial`, while the
 * parent drops its copy of the hold and waits. Results show in the mark file the programs write,
 * in the child's exit status, and in the staging folder disappearing, which is polled with
 * `eventually`.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "core/folder_lock.h"
#include "core/updater/program_version.h"
#include "core/updater/self_check.h"
#include "core/updater/staging.h"
#include "core/updater/trial.h"
#include "services_harness.h"
#include "updater_test_support.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
// A folder path fixed at build time; the test programs are read from it by name.
const std::string kFakes = QUILLORY_FAKE_RELEASES;

class Trial : public ::testing::Test {
 protected:
  // `mkdtemp` fills in the XXXXXX in place. Staging folders made in root/lib sit beside the
  // installed folder, which is what `beside` inspects.
  Trial() {
    char pattern[] = "/tmp/quillory-trial-XXXXXX";
    root = mkdtemp(pattern);
    installed = root + "/lib/quillory";
    fs::create_directories(installed);
    mark = root + "/mark";
  }
  // Removes the whole tree, including any staging folder a test left.
  ~Trial() override { fs::remove_all(root); }

  void put_program(const std::string& folder, const std::string& from) {
    // Overwrites any program already there and makes it executable for the owner.
    fs::copy_file(from, folder + "/quillory", fs::copy_options::overwrite_existing);
    fs::permissions(folder + "/quillory", fs::perms::owner_all);
  }

  void put_script(const std::string& folder, const std::string& body) {
    testing::write_text(folder + "/quillory", "#!/bin/sh\n" + body + "\n");
    fs::permissions(folder + "/quillory", fs::perms::owner_all);
  }

  // The state after a swap: `newProgram` installed, the old tree (a script
  // that writes "old" to the mark) held in a staging folder.
  PendingTrial swapped(const std::string& newProgram) {
    put_program(installed, newProgram);
    std::string failure;
    // The staging folder is made in lib, the parent of the installed folder.
    auto staging = StagingFolder::make(root + "/lib", &failure);
    EXPECT_TRUE(staging) << failure;
    const std::string previous = staging->path() + "/tree";
    fs::create_directories(previous);
    // The previous tree's program writes "old" to the mark, so a rollback is seen by reading the
    // mark.
    put_script(previous, "echo old > \"$QUILLORY_FAKE_MARK\"");
    // `release_hold` hands the hold descriptor to the trial; `restart_into_trial` closes the
    // parent's copy.
    return PendingTrial{installed, "quillory", staging->path(), previous, staging->release_hold()};
  }

  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    // Only names are collected. A result of just "quillory" means no staging folder is left.
    for (const auto& item : fs::directory_iterator(root + "/lib")) names.push_back(item.path().filename().string());
    return names;
  }

  // Waits for `done`; the bound only catches a hang.
  static bool eventually(const std::function<bool()>& done) {
    // Polls every 5 ms for up to 60 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }

  // Restarts "the old program" (this test's child) into the new one, as the start routine does.
  // With `lockedFolder`, the old program holds that data folder's lock, as it does.
  int restart_into_trial(const PendingTrial& trial, const std::string& lockedFolder = "") {
    // In the child, exit 98 means the lock could not be taken and exit 99 means `start_trial`
    // returned. `_exit` skips the atexit handlers and stdio flushing that the child inherited from
    // the test process.
    pid_t child = fork();
    if (child == 0) {
      setenv("QUILLORY_FAKE_MARK", mark.c_str(), 1);
      std::optional<std::variant<FolderLock, std::string>> lock;
      if (!lockedFolder.empty()) {
        lock.emplace(FolderLock::take(lockedFolder));
        if (!std::holds_alternative<FolderLock>(*lock)) _exit(98);
        // Exported so that the program `start_trial` runs inherits the name of the locked folder
        // in its environment.
        setenv("QUILLORY_FAKE_LOCK", lockedFolder.c_str(), 1);
      }
      SystemTreeOps ops;
      start_trial(trial, ops);
      _exit(99);
    }
    // Closing the parent's copy keeps the test process itself from holding the staging folder.
    close(trial.hold);
    int status = 0;
    // The raw status is returned; callers decode it with WIFEXITED and WEXITSTATUS.
    waitpid(child, &status, 0);
    return status;
  }

  std::string root, installed, mark;
};

TEST_F(Trial, ANewProgramThatComesUpStaysAndThePreviousTreeGoes) {
  auto trial = swapped(kFakes + "/quillory_fake_good");
  int status = restart_into_trial(trial);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testing::read_text(mark), "2.0.3");
  ASSERT_TRUE(eventually([&] { return !fs::exists(trial.staging); }));
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
  EXPECT_EQ(std::get<ProgramVersion>(read_program_version(installed + "/quillory")).version, "2.0.3");
}

// The watch forked from the old program must not keep its descriptors: the
// data folder's lock among them would refuse the new program.
TEST_F(Trial, TheNewProgramTakesTheDataFolderLockTheOldOneHeld) {
  auto trial = swapped(kFakes + "/quillory_fake_good");
  int status = restart_into_trial(trial, root + "/config");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testing::read_text(mark), "2.0.3");
  ASSERT_TRUE(eventually([&] { return !fs::exists(trial.staging); }));
}

TEST_F(Trial, ANewProgramThatDoesNotComeUpIsReplacedByThePreviousOneWhichStarts) {
  // Two ways the new program can fail. Both are expected to end the child with exit code 3 and
  // bring back the previous script, whose first 9 bytes are "#!/bin/sh".
  const std::string programs[] = {kFakes + "/quillory_fake_nostart", kFakes + "/quillory_fake_exit3"};
  for (const auto& program : programs) {
    // Cleared each round so that the wait sees this round's write, not the last one's.
    fs::remove(mark);
    auto trial = swapped(program);
    int status = restart_into_trial(trial);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // `echo` adds the newline, hence "old\n".
    ASSERT_TRUE(eventually([&] { return fs::exists(mark) && testing::read_text(mark) == "old\n"; })) << program;
    ASSERT_TRUE(eventually([&] { return !fs::exists(trial.staging); })) << program;
    EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
    EXPECT_EQ(testing::read_text(installed + "/quillory").substr(0, 9), "#!/bin/sh");
  }
}

TEST_F(Trial, AProgramThatCannotBeStartedAtAllIsReplacedToo) {
  // 4096 identical bytes that do not form a program, so the exec fails.
  testing::write_text(root + "/garbage", std::string(4096, '\x5a'));
  auto trial = swapped(root + "/garbage");
  int status = restart_into_trial(trial);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 99) << status;  // the exec failed
  ASSERT_TRUE(eventually([&] { return fs::exists(mark) && testing::read_text(mark) == "old\n"; }));
  ASSERT_TRUE(eventually([&] { return !fs::exists(trial.staging); }));
  EXPECT_EQ(testing::read_text(installed + "/quillory").substr(0, 9), "#!/bin/sh");
}

TEST_F(Trial, TheSweepTakesOnlyStagingFoldersNobodyHolds) {
  std::string failure;
  // `held` stays in scope, keeping its hold, while `left` is reset so that nothing holds it.
  auto held = StagingFolder::make(root + "/lib", &failure);
  ASSERT_TRUE(held) << failure;
  fs::create_directories(held->path() + "/tree");
  auto left = StagingFolder::make(root + "/lib", &failure);
  ASSERT_TRUE(left) << failure;
  const std::string leftPath = left->path();
  fs::create_directories(leftPath + "/tree/resources");
  testing::write_text(leftPath + "/package", "a killed download");
  left.reset();  // its process ended
  fs::create_directories(root + "/elsewhere");
  // A link and a folder with other names sit beside the install. Only unheld staging folders may
  // go.
  fs::create_directory_symlink(root + "/elsewhere", root + "/lib/.quillory-update-link");
  fs::create_directories(root + "/lib/quillory-other");

  SystemTreeOps ops;
  // Given the installed path, the sweep looks through its parent folder, root/lib.
  sweep_staging_folders(installed, ops);
  EXPECT_TRUE(fs::exists(held->path() + "/tree"));
  EXPECT_FALSE(fs::exists(leftPath));
  EXPECT_TRUE(fs::exists(root + "/elsewhere"));  // a link is never followed
  EXPECT_TRUE(fs::exists(root + "/lib/quillory-other"));
}

TEST(SelfCheck, OnlyAProgramThatAnswersItsVersionPasses) {
  char pattern[] = "/tmp/quillory-selfcheck-XXXXXX";
  const std::string root = mkdtemp(pattern);
  auto script = [&](const std::string& name, const std::string& body) {
    testing::write_text(root + "/" + name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(root + "/" + name, fs::perms::owner_all);
    return root + "/" + name;
  };
  testing::write_text(root + "/garbage", std::string(4096, '\x5a'));
  fs::permissions(root + "/garbage", fs::perms::owner_all);
  const std::string refused = "the new version does not start on this computer: ";
  // Each program is paired with the expected result: `nullopt` for a pass, otherwise the refusal
  // text. "chatty" prints the right version endlessly and is still refused.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kFakes + "/quillory_fake_good", std::nullopt},
      {kFakes + "/quillory_fake_exit3", refused + "its self-check ended with exit code 3"},
      {root + "/garbage", refused + "it could not be started: Exec format error"},
      {root + "/missing", refused + "it could not be started: No such file or directory"},
      {script("other", "echo 2.0.1"), refused + "its self-check did not answer the version 2.0.3"},
      {script("chatty", "yes 2.0.3"), refused + "its self-check did not answer the version 2.0.3"},
      {script("killed", "kill -9 $$"), refused + "its self-check was ended by signal Killed"},
  };
  // Left false so that each check runs to its end.
  std::atomic<bool> stop{false};
  for (const auto& [program, expected] : cases) EXPECT_EQ(run_self_check(program, "2.0.3", stop), expected) << program;
  // A 200 ms limit turns the hang into a refusal quickly.
  EXPECT_EQ(run_self_check(script("hangs", "exec sleep 600"), "2.0.3", stop, std::chrono::milliseconds(200)),
            refused + "it did not answer its self-check");
  // Once `stop` is set, the check gives the stop message instead of waiting for the program.
  stop = true;
  EXPECT_EQ(run_self_check(script("stopped", "exec sleep 600"), "2.0.3", stop), "the install was stopped");
  fs::remove_all(root);
}

TEST(ProgramVersion, ReadsTheVersionSectionWithoutRunningTheProgram) {
  char pattern[] = "/tmp/quillory-version-XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string program = updatertest::read_file(kFakes + "/quillory_fake_good");
  testing::write_text(root + "/truncated", program.substr(0, program.size() / 2));
  std::string noise(100000, '\0');
  // A fixed seed makes the noise the same on every run.
  std::mt19937 random(5);
  for (char& c : noise) c = static_cast<char>(random());
  testing::write_text(root + "/noise", noise);
  // The literal is split because E and F are hex digits and would otherwise join the \x7f escape;
  // the file holds only those four bytes.
  testing::write_text(root + "/short", "\x7f" "ELF");
  auto version = read_program_version(kFakes + "/quillory_fake_good");
  ASSERT_TRUE(std::holds_alternative<ProgramVersion>(version)) << std::get<std::string>(version);
  EXPECT_EQ(std::get<ProgramVersion>(version).version, "2.0.3");
  const std::pair<std::string, std::string> refused[] = {
      {root + "/noise", "the update's program is not a program for this computer"},
      {root + "/short", "the update's program is not a program for this computer"},
      {root + "/truncated", "the update's program is not a program for this computer"},
      {QUILLORY_PLAIN_PROGRAM, "the update's program carries no version"},
      {root, "the update's program is not a regular file"},
  };
  // `root` is a folder, hence "not a regular file". QUILLORY_PLAIN_PROGRAM is a build-time path to
  // a program without the version section.
  for (const auto& [path, failure] : refused) EXPECT_EQ(std::get<std::string>(read_program_version(path)), failure) << path;
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillory
