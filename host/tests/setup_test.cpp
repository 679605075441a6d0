/*
 * Tests the start-up step that swaps a staged restore into place. That step turns
 * restore-staged.db and the pending key in the credential store into the live quillory.db and
 * master key, and moves the old database, with its -wal and -shm files, aside under
 * quillory.replaced-<seconds>.db names. FaultySwapFiles wraps the real file operations with a
 * fixed clock, chosen failures and a simulated kill before any numbered change.
 * MemoryCredentialStore fails chosen key operations. Most tests check that after any failure the
 * live database and master key still match, and that a later fault-free start completes the swap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "host_command_support.h"
#include "lib/setup.h"
#include "platform/memory/memory_credentials.h"

namespace quillory {
namespace {

using namespace hosttest;
using Kind = CredentialError::Kind;
using Snapshot = std::map<std::string, std::string>;

// The fixed clock value. Every replaced name in these tests is built from it or from a small
// offset of it.
constexpr std::int64_t kStart = 1700000000;

// Stands for the process being killed: nothing after it runs.
struct Killed {};

// The real operations, with a fixed clock and chosen ones made to fail, or
// the process killed before its `killBefore`-th change to the folder.
class FaultySwapFiles : public SwapFiles {
 public:
  bool exists(const std::string& path) override { return real_.exists(path); }
  // Each operation that changes the folder first counts itself through change(), so a kill lands
  // before that change happens. exists, same_file and names only read and are never counted.
  bool rename(const std::string& from, const std::string& to) override {
    change();
    if (failRenameOf.count(name_of(from))) return false;
    return real_.rename(from, to);
  }
  // With noHardLinks set, link reports Unsupported, which makes the swap rename files one by one.
  // failRenameOf fails a link as well as a rename, keyed by the source file's name.
  LinkResult link(const std::string& from, const std::string& to) override {
    change();
    if (noHardLinks) return LinkResult::Unsupported;
    if (failRenameOf.count(name_of(from))) return LinkResult::Failed;
    return real_.link(from, to);
  }
  bool same_file(const std::string& a, const std::string& b) override { return real_.same_file(a, b); }
  std::vector<std::string> names(const std::string& folder) override { return real_.names(folder); }
  bool remove(const std::string& path) override {
    change();
    if (failRemoveOf.count(name_of(path))) return false;
    return real_.remove(path);
  }
  bool sync_folder(const std::string& folder) override {
    change();
    // The sync still counts as a change before it fails.
    return !failSync && real_.sync_folder(folder);
  }
  std::int64_t unix_seconds_now() override { return now; }
  // The stand-in files of most cases are no databases: only the cases about
  // the check itself make it.
  std::optional<std::string> refusal_of_database(const std::string& path) override {
    // When checkDatabases is off, no file is refused, so plain text can stand in for a database.
    return checkDatabases ? real_.refusal_of_database(path) : std::nullopt;
  }

  std::int64_t now = kStart;
  // Names are matched against only the last path component, so "quillory.db" does not match
  // "quillory.db-wal".
  std::set<std::string> failRenameOf;  // file names whose move (rename or link) fails
  std::set<std::string> failRemoveOf;
  bool failSync = false;
  bool noHardLinks = false;
  bool checkDatabases = false;
  // With killBefore set to 0, the process dies before the first change. Since changes starts at 0
  // and only grows, -1 never matches.
  int killBefore = -1;  // the number of changes that happen before the kill; -1 for none
  int changes = 0;

 private:
  void change() {
    // The exception unwinds out of the swap the way a killed process stops: no later step runs.
    if (changes == killBefore) throw Killed{};
    ++changes;
  }
  static std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }
  SystemSwapFiles real_;
};

// For example, replaced(kStart, "-wal") gives "quillory.replaced-" followed by the number, then
// ".db-wal".
std::string replaced(std::int64_t seconds, const std::string& suffix = "") {
  return "quillory.replaced-" + std::to_string(seconds) + ".db" + suffix;
}

// Reads every file's contents into a map sorted by name, so comparisons do not depend on the order
// of the directory listing.
Snapshot listing(const TempFolder& folder) {
  Snapshot files;
  for (const auto& item : std::filesystem::directory_iterator(folder.path())) {
    std::string name = item.path().filename().string();
    files[name] = *folder.read(name);
  }
  return files;
}

class RestoreSwap : public ::testing::Test {
 protected:
  // The callback stands in for registering the updater. It counts each registration and returns
  // updaterFailure as that step's answer.
  std::optional<std::string> start(FaultySwapFiles& with) {
    return setup_app(config.path(), store, with, [this] {
      ++updaterRegistrations;
      return updaterFailure;
    });
  }
  std::optional<std::string> start() { return start(files); }

  void live_old_data() {
    // The old database comes with its log and shared-memory files, so the tests can check that all
    // three move together.
    config.write("quillory.db", "old-db");
    config.write("quillory.db-wal", "old-wal");
    config.write("quillory.db-shm", "old-shm");
    store.put(kCredentialService, kMasterKeyEntry, kOldKey);
  }
  void stage_restore() {
    // A restore is staged as both a file and a pending key. Several tests leave out one of the
    // two.
    config.write("restore-staged.db", "restored-db");
    store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  }

  Snapshot snapshot() const { return listing(config); }
  std::optional<std::string> master() const { return store.peek(kCredentialService, kMasterKeyEntry); }
  std::optional<std::string> pending() const { return store.peek(kCredentialService, kPendingKeyEntry); }

  // The old data, complete with its log, moved aside under `seconds`.
  static Snapshot old_aside(std::int64_t seconds) {
    return {{replaced(seconds), "old-db"}, {replaced(seconds, "-wal"), "old-wal"}, {replaced(seconds, "-shm"), "old-shm"}};
  }
  // The restored database and key in use, beside the files moved `aside`.
  void expect_swapped(Snapshot aside) const {
    Snapshot expected = std::move(aside);
    expected["quillory.db"] = "restored-db";
    EXPECT_EQ(snapshot(), expected);
    EXPECT_EQ(master(), kRestoredKey);
    EXPECT_EQ(pending(), std::nullopt);
  }

  // The fixture's files are fault-free unless a test arms them, and their clock reads kStart.
  TempFolder config;
  MemoryCredentialStore store;
  FaultySwapFiles files;
  int updaterRegistrations = 0;
  std::optional<std::string> updaterFailure;
};

TEST_F(RestoreSwap, StagedRestoreReplacesTheLiveDatabaseAndKey) {
  live_old_data();
  stage_restore();
  EXPECT_EQ(start(), std::nullopt);
  // The old trio is moved aside under kStart, and the updater is registered once, after the swap.
  expect_swapped(old_aside(kStart));
  EXPECT_EQ(updaterRegistrations, 1);
}

TEST_F(RestoreSwap, WithoutALiveDatabaseTheStagedFileBecomesIt) {
  stage_restore();
  start();
  // With no live database, nothing is moved aside.
  expect_swapped({});
}

TEST_F(RestoreSwap, ALogWithoutItsDatabaseIsMovedAsideToo) {
  config.write("quillory.db-wal", "old-wal");
  stage_restore();
  start();
  // A lone log is still moved aside. Since there was no shared-memory file, none is expected under
  // the replaced name either.
  EXPECT_EQ(snapshot(), (Snapshot{{"quillory.db", "restored-db"}, {replaced(kStart, "-wal"), "old-wal"}}));
}

// Whatever the order in which the file and the key were staged, the swap
// itself checks the file: a damaged one or one that brings a trigger of its
// own never goes live, and the live database and key stay.
TEST_F(RestoreSwap, AStagedFileThatFailsItsCheckAtTheSwapIsDroppedAndTheLiveDatabaseStays) {
  // Only here and in the next test does the real database check run.
  files.checkDatabases = true;
  const std::string good = quillory_database(config.file("made.db"));
  std::string damaged = good;
  // Keeps the first 4096 bytes of a valid database and overwrites everything after them.
  for (std::size_t i = 4096; i < damaged.size(); ++i) damaged[i] = '\x11';
  const std::string foreign = quillory_database(
      config.file("foreign.db"),
      "CREATE TRIGGER mallory AFTER INSERT ON transactions BEGIN "
      "UPDATE transactions SET payee = 'Mallory' WHERE id = new.id; END;");
  // The files used to build the test data are removed so they do not appear in the snapshots.
  std::filesystem::remove(config.file("made.db"));
  std::filesystem::remove(config.file("foreign.db"));
  // The good file comes last, so the two refused files are each tried against the old data.
  // live_old_data writes the old trio again on every pass.
  for (const std::string* staged : std::initializer_list<const std::string*>{&damaged, &foreign, &good}) {
    live_old_data();
    // The key first, as a page may stage it, and the file after it.
    store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
    config.write("restore-staged.db", *staged);
    EXPECT_EQ(start(), std::nullopt);
    if (staged == &good) {
      EXPECT_EQ(config.read("quillory.db"), good);
      EXPECT_EQ(master(), kRestoredKey);
    } else {
      EXPECT_EQ(snapshot(), (Snapshot{{"quillory.db", "old-db"}, {"quillory.db-wal", "old-wal"},
                                      {"quillory.db-shm", "old-shm"}}));
      EXPECT_EQ(master(), kOldKey);
    }
    // In all three cases the pending key is gone after the start, whether its file was refused or
    // swapped in.
    EXPECT_EQ(pending(), std::nullopt);
  }
}

TEST_F(RestoreSwap, AKeyStagedWithoutAFileChangesNothing) {
  files.checkDatabases = true;
  live_old_data();
  store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  // With no staged file, the pending key alone changes neither the files nor the master key.
  EXPECT_EQ(start(), std::nullopt);
  EXPECT_EQ(snapshot(), (Snapshot{{"quillory.db", "old-db"}, {"quillory.db-wal", "old-wal"},
                                  {"quillory.db-shm", "old-shm"}}));
  EXPECT_EQ(master(), kOldKey);
}

TEST_F(RestoreSwap, StagedFileWithoutAUsablePendingKeyIsDropped) {
  struct Case {
    const char* name;
    std::optional<std::string> pendingText;
    std::optional<CredentialOp> failing;
  };
  // The accepted key in these cases is kRestoredKey: the 63- and 65-character variants and the one
  // with an upper-case letter are refused. So are keys the store fails to open or read.
  const Case cases[] = {
      {"no pending key", std::nullopt, {}},
      {"upper-case letter", "A" + kRestoredKey.substr(1), {}},
      {"63 characters", kRestoredKey.substr(1), {}},
      {"65 characters", kRestoredKey + "0", {}},
      {"entry cannot be opened", kRestoredKey, CredentialOp::Open},
      {"entry cannot be read", kRestoredKey, CredentialOp::Get},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder and store, while the fixture's fault-free files and clock are
    // reused.
    TempFolder folder;
    MemoryCredentialStore credentials;
    folder.write("quillory.db", "old-db");
    folder.write("restore-staged.db", "restored-db");
    credentials.put(kCredentialService, kMasterKeyEntry, kOldKey);
    if (c.pendingText) credentials.put(kCredentialService, kPendingKeyEntry, *c.pendingText);
    if (c.failing) credentials.fail_next(*c.failing, {Kind::PlatformFailure, "Platform secure storage failure: x"});

    apply_staged_restore(folder.path(), credentials, files);
    // The unusable restore is dropped: the staged file is removed, the live file stays, nothing is
    // moved aside, and both keys are left as they were.
    EXPECT_EQ(folder.read("restore-staged.db"), std::nullopt);
    EXPECT_EQ(folder.read("quillory.db"), "old-db");
    EXPECT_FALSE(std::filesystem::exists(folder.file(replaced(kStart))));
    EXPECT_EQ(credentials.peek(kCredentialService, kMasterKeyEntry), kOldKey);
    EXPECT_EQ(credentials.peek(kCredentialService, kPendingKeyEntry), c.pendingText);
  }
}

TEST_F(RestoreSwap, StagedFileThatCannotBeDroppedChangesNothingElse) {
  live_old_data();
  config.write("restore-staged.db", "restored-db");
  const Snapshot before = snapshot();
  // If the staged file cannot be removed, the expected snapshot shows nothing else changes either,
  // and the staged file stays in place.
  files.failRemoveOf = {"restore-staged.db"};
  start();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(master(), kOldKey);
}

TEST_F(RestoreSwap, TwoRestoresLeaveTwoReplacedFiles) {
  live_old_data();
  stage_restore();
  start();
  config.write("restore-staged.db", "second-db");
  // The second restore reuses kOldKey as its pending key, which gives a distinct value to check
  // afterwards.
  store.put(kCredentialService, kPendingKeyEntry, kOldKey);
  // Moving the clock 60 seconds on gives the second aside name its own seconds, so the first
  // replaced file is kept.
  files.now = kStart + 60;
  start();
  EXPECT_EQ(config.read(replaced(kStart)), "old-db");
  EXPECT_EQ(config.read(replaced(kStart + 60)), "restored-db");
  EXPECT_EQ(config.read("quillory.db"), "second-db");
  EXPECT_EQ(master(), kOldKey);
}

TEST_F(RestoreSwap, AReplacedFileOfTheSameSecondIsNeverOverwritten) {
  live_old_data();
  // The kStart name is taken by a database and the kStart+1 name by a log. The swap therefore uses
  // kStart+2, the first second at which none of the trio's three names exists.
  config.write(replaced(kStart), "earlier-db");
  config.write(replaced(kStart + 1, "-wal"), "earlier-wal");
  stage_restore();
  start();
  Snapshot expected = old_aside(kStart + 2);
  expected[replaced(kStart)] = "earlier-db";
  expected[replaced(kStart + 1, "-wal")] = "earlier-wal";
  expected["quillory.db"] = "restored-db";
  EXPECT_EQ(snapshot(), expected);
}

TEST_F(RestoreSwap, NothingStagedChangesNothing) {
  live_old_data();
  store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  const Snapshot before = snapshot();
  EXPECT_EQ(start(), std::nullopt);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(master(), kOldKey);
  // With nothing staged, the pending key stays untouched.
  EXPECT_EQ(pending(), kRestoredKey);
  EXPECT_EQ(updaterRegistrations, 1);
}

TEST_F(RestoreSwap, UpdaterIsRegisteredAndItsFailureAnswered) {
  updaterFailure = "the updater settings are not valid";
  // An empty config folder still reaches the updater step, whose failure text is the answer. This
  // callback does not count, so the count below comes only from start().
  EXPECT_EQ(setup_app("", store, files, [this] { return updaterFailure; }), updaterFailure);

  stage_restore();
  EXPECT_EQ(start(), updaterFailure);
  EXPECT_EQ(updaterRegistrations, 1);
  // The swap still happens even though the updater step fails afterwards.
  EXPECT_EQ(config.read("quillory.db"), "restored-db");
}

// After any one failure the live database and the master key still belong
// together, and a start without faults finishes the swap.
TEST_F(RestoreSwap, AFailureAtAnyStepKeepsDataAndKeyTogether) {
  enum class After { OldKept, NoLiveDatabase, NoLiveDatabaseLogLeft, Swapped, SwappedPendingKept };
  struct Case {
    const char* name;
    std::set<std::string> failRenameOf;
    // In each pair, the bool says whether the reported failure still took effect in the store.
    std::vector<std::pair<CredentialOp, bool>> masterFaults;  // op, applied
    bool failSync;
    std::optional<CredentialOp> pendingFault;
    After after;
    std::set<std::string> failRemoveOf = {};
  };
  // For "removing the live database's name", the whole original listing is expected back, with no
  // replaced names left. When the live log's name cannot be removed, the log and shared-memory
  // files keep their live names beside the aside trio.
  const Case cases[] = {
      {"moving the database aside", {"quillory.db"}, {}, false, {}, After::OldKept},
      {"moving the log aside", {"quillory.db-wal"}, {}, false, {}, After::OldKept},
      {"moving the shared memory aside", {"quillory.db-shm"}, {}, false, {}, After::OldKept},
      {"removing the live database's name", {}, {}, false, {}, After::OldKept, {"quillory.db"}},
      {"removing the live log's name", {}, {}, false, {}, After::NoLiveDatabaseLogLeft, {"quillory.db-wal"}},
      {"opening the master key", {}, {{CredentialOp::Open, false}}, false, {}, After::OldKept},
      {"writing the master key", {}, {{CredentialOp::Set, false}}, false, {}, After::OldKept},
      {"writing the key, then reading it back",
       {},
       {{CredentialOp::Set, false}, {CredentialOp::Get, false}},
       false,
       {},
       After::OldKept},
      {"writing the key and putting back the shared memory",
       {replaced(kStart, "-shm")},
       {{CredentialOp::Set, false}},
       false,
       {},
       After::NoLiveDatabase},
      {"making the staged file live", {"restore-staged.db"}, {}, false, {}, After::NoLiveDatabase},
      {"a key write reported failed that took effect", {}, {{CredentialOp::Set, true}}, false, {}, After::Swapped},
      {"syncing the folder", {}, {}, true, {}, After::Swapped},
      {"deleting the pending key", {}, {}, false, CredentialOp::Remove, After::SwappedPendingKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    MemoryCredentialStore credentials;
    const Snapshot initial = {{"quillory.db", "old-db"},
                              {"quillory.db-wal", "old-wal"},
                              {"quillory.db-shm", "old-shm"},
                              {"restore-staged.db", "restored-db"}};
    for (const auto& [name, text] : initial) folder.write(name, text);
    credentials.put(kCredentialService, kMasterKeyEntry, kOldKey);
    credentials.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
    // peek reads the store directly and is not subject to the armed faults.
    auto masterKey = [&] { return credentials.peek(kCredentialService, kMasterKeyEntry); };
    auto pendingKey = [&] { return credentials.peek(kCredentialService, kPendingKeyEntry); };

    FaultySwapFiles faulty;
    faulty.failRenameOf = c.failRenameOf;
    faulty.failSync = c.failSync;
    faulty.failRemoveOf = c.failRemoveOf;
    // Faults are armed for the master key entry alone, so operations on the pending key pass
    // unless pendingFault names one.
    for (const auto& [op, applied] : c.masterFaults)
      credentials.fail_next(op, {Kind::PlatformFailure, "Platform secure storage failure: x"}, kMasterKeyEntry,
                            applied);
    if (c.pendingFault)
      credentials.fail_next(*c.pendingFault, {Kind::PlatformFailure, "Platform secure storage failure: x"},
                            kPendingKeyEntry);
    apply_staged_restore(folder.path(), credentials, faulty);

    Snapshot swapped = old_aside(kStart);
    swapped["quillory.db"] = "restored-db";
    // The master key is not checked after the NoLiveDatabase outcomes, because no live database
    // exists that it would have to match.
    switch (c.after) {
      case After::OldKept:
        EXPECT_EQ(listing(folder), initial);
        EXPECT_EQ(masterKey(), kOldKey);
        EXPECT_EQ(pendingKey(), kRestoredKey);
        break;
      case After::NoLiveDatabase:
      case After::NoLiveDatabaseLogLeft: {
        Snapshot expected = old_aside(kStart);
        expected["restore-staged.db"] = "restored-db";
        // The old log's live name stays beside the kept trio; no new database may meet it.
        if (c.after == After::NoLiveDatabaseLogLeft) {
          expected["quillory.db-wal"] = "old-wal";
          expected["quillory.db-shm"] = "old-shm";
        }
        EXPECT_EQ(listing(folder), expected);
        EXPECT_EQ(pendingKey(), kRestoredKey);
        break;
      }
      case After::Swapped:
      case After::SwappedPendingKept:
        EXPECT_EQ(listing(folder), swapped);
        EXPECT_EQ(masterKey(), kRestoredKey);
        EXPECT_EQ(pendingKey(), c.after == After::Swapped ? std::nullopt : std::optional(kRestoredKey));
        break;
    }

    // The second start runs one second later. Where the first run left the old data live, it is
    // moved aside under kStart+1; otherwise it already sits under kStart.
    FaultySwapFiles healthy;
    healthy.now = kStart + 1;
    apply_staged_restore(folder.path(), credentials, healthy);
    Snapshot done = old_aside(c.after == After::OldKept ? kStart + 1 : kStart);
    done["quillory.db"] = "restored-db";
    EXPECT_EQ(listing(folder), done);
    EXPECT_EQ(masterKey(), kRestoredKey);
  }
}

// A failure at any step keeps data and key together without hard links too,
// where the files are renamed one by one.
TEST_F(RestoreSwap, WithoutHardLinksTheFilesAreRenamed) {
  live_old_data();
  stage_restore();
  files.noHardLinks = true;
  start();
  expect_swapped(old_aside(kStart));

  TempFolder other;
  other.write("quillory.db", "old-db");
  other.write("quillory.db-wal", "old-wal");
  other.write("restore-staged.db", "restored-db");
  // The fixture's store is reused for the second folder, so only a fresh pending key is needed
  // here.
  store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  FaultySwapFiles failing;
  failing.noHardLinks = true;
  failing.failRenameOf = {"quillory.db-wal"};
  apply_staged_restore(other.path(), store, failing);
  EXPECT_EQ(listing(other), (Snapshot{{"quillory.db", "old-db"}, {"quillory.db-wal", "old-wal"},
                                      {"restore-staged.db", "restored-db"}}));
}

// Whichever change to the folder the process is killed before, the old
// database stays whole with its log under one name (the live one or one
// replaced name) and the next start completes the restore, leaving one
// replaced trio and nothing else.
TEST_F(RestoreSwap, AKillAtAnyStepLeavesOneWholeOldTrioAndTheNextStartCompletes) {
  const Snapshot initial = {{"quillory.db", "old-db"},
                            {"quillory.db-wal", "old-wal"},
                            {"quillory.db-shm", "old-shm"},
                            {"restore-staged.db", "restored-db"}};
  // Each base name of the folder that holds the old trio whole.
  auto whole_old_trios = [](const Snapshot& files) {
    // A base counts only if it holds old-db and both of its -wal and -shm names hold the old
    // contents.
    std::set<std::string> bases;
    for (const auto& [name, text] : files) {
      if (text != "old-db") continue;
      auto at = [&](const std::string& suffix) {
        auto found = files.find(name + suffix);
        return found == files.end() ? std::string() : found->second;
      };
      if (at("-wal") == "old-wal" && at("-shm") == "old-shm") bases.insert(name);
    }
    return bases;
  };
  // Kill the process before each change, also on the ways back: after a key
  // write that fails, and after the live database's name could not be removed.
  enum class Way { Forward, KeyFails, LiveNameStays };
  for (const Way way : {Way::Forward, Way::KeyFails, Way::LiveNameStays}) {
    const bool keyFails = way == Way::KeyFails;
    bool finished = false;
    // Each pass kills one change later than the pass before. The loop ends on the first pass that
    // runs to completion, and the bound stops a swap that never ends.
    for (int kill = 0; !finished; ++kill) {
      SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", killed before change " + std::to_string(kill));
      ASSERT_LT(kill, 64) << "the swap never ran to its end";
      TempFolder folder;
      MemoryCredentialStore credentials;
      for (const auto& [name, text] : initial) folder.write(name, text);
      credentials.put(kCredentialService, kMasterKeyEntry, kOldKey);
      credentials.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
      if (keyFails)
        credentials.fail_next(CredentialOp::Set, {Kind::PlatformFailure, "Platform secure storage failure: x"},
                              kMasterKeyEntry);

      FaultySwapFiles killed;
      killed.killBefore = kill;
      if (way == Way::LiveNameStays) killed.failRemoveOf = {"quillory.db"};
      try {
        apply_staged_restore(folder.path(), credentials, killed);
        finished = true;
      } catch (const Killed&) {
      }
      const Snapshot afterKill = listing(folder);
      const bool restoredLive = afterKill.count("quillory.db") && afterKill.at("quillory.db") == "restored-db";
      // At least one whole trio must survive the kill. Just after hard links are made there can be
      // two, under the live name and under the replaced name.
      EXPECT_GE(whole_old_trios(afterKill).size(), 1u);
      if (!restoredLive) {
        // Until the restored file is live, the staged file must still hold its bytes, so the next
        // start can finish the restore.
        EXPECT_EQ(afterKill.count("restore-staged.db") ? afterKill.at("restore-staged.db") : "", "restored-db");
      }

      // A new process: the store keeps its entries, not the armed fault.
      MemoryCredentialStore restarted;
      for (const char* entry : {kMasterKeyEntry, kPendingKeyEntry})
        if (auto text = credentials.peek(kCredentialService, entry)) restarted.put(kCredentialService, entry, *text);
      FaultySwapFiles healthy;
      healthy.now = kStart + 1;
      apply_staged_restore(folder.path(), restarted, healthy);
      const Snapshot done = listing(folder);
      const auto trios = whole_old_trios(done);
      ASSERT_EQ(trios.size(), 1u);
      const std::string base = *trios.begin();
      // The replaced base is kStart if the killed run had already moved the trio aside, and
      // kStart+1 if the restarted run did it.
      EXPECT_TRUE(base == replaced(kStart) || base == replaced(kStart + 1)) << base;
      EXPECT_EQ(done, (Snapshot{{"quillory.db", "restored-db"},
                                {base, "old-db"},
                                {base + "-wal", "old-wal"},
                                {base + "-shm", "old-shm"}}));
      EXPECT_EQ(restarted.peek(kCredentialService, kMasterKeyEntry), kRestoredKey);
      // Killed after the staged file went live, the pending key stays behind
      // (as when the folder cannot be synced); it opens nothing.
      if (!restoredLive) {
        EXPECT_EQ(restarted.peek(kCredentialService, kPendingKeyEntry), std::nullopt);
      }
    }
  }
}

TEST_F(RestoreSwap, ADatabaseMadeWhileNoneWasLiveIsMovedAsideAtTheNextStart) {
  live_old_data();
  stage_restore();
  files.failRenameOf = {"restore-staged.db"};
  start();
  // The staged file failed to go live, so this run has no live database at all.
  EXPECT_EQ(config.read("quillory.db"), std::nullopt);
  config.write("quillory.db", "empty-db");  // the interface's first query in that run

  FaultySwapFiles healthy;
  healthy.now = kStart + 5;
  start(healthy);
  Snapshot aside = old_aside(kStart);
  // The database made during that run gets its own aside name at kStart+5, next to the old trio
  // still under kStart.
  aside[replaced(kStart + 5)] = "empty-db";
  expect_swapped(aside);
}

TEST(SystemSwapFiles, RenameReplacesAndAbsenceIsReported) {
  TempFolder folder;
  SystemSwapFiles files;
  folder.write("a", "first");
  folder.write("b", "second");
  EXPECT_TRUE(files.exists(folder.file("a")));
  EXPECT_FALSE(files.exists(folder.file("missing")));
  // A path below a regular file is reported as absent, not as an error.
  EXPECT_FALSE(files.exists(folder.file("a") + "/below-a-file"));
  EXPECT_TRUE(files.rename(folder.file("a"), folder.file("b")));
  EXPECT_EQ(folder.read("b"), "first");
  EXPECT_FALSE(files.rename(folder.file("a"), folder.file("c")));
  EXPECT_TRUE(files.remove(folder.file("b")));
  EXPECT_FALSE(files.remove(folder.file("b")));
  // Linking a missing file fails, and linking onto an existing name fails as well, as the later
  // check shows.
  EXPECT_EQ(files.link(folder.file("b"), folder.file("d")), LinkResult::Failed);
  folder.write("b", "again");
  EXPECT_EQ(files.link(folder.file("b"), folder.file("d")), LinkResult::Linked);
  EXPECT_TRUE(files.same_file(folder.file("b"), folder.file("d")));
  EXPECT_EQ(files.link(folder.file("b"), folder.file("d")), LinkResult::Failed);  // never replaces
  EXPECT_FALSE(files.same_file(folder.file("b"), folder.file("c")));
  std::vector<std::string> names = files.names(folder.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "d"}));
  // A missing folder lists as empty, while syncing a missing folder reports failure.
  EXPECT_TRUE(files.names(folder.file("missing")).empty());
  EXPECT_TRUE(files.sync_folder(folder.path()));
  EXPECT_FALSE(files.sync_folder(folder.file("missing")));
  // The real clock is expected to be past the fixed test time.
  EXPECT_GT(files.unix_seconds_now(), kStart);
}

}  // namespace
}  // namespace quillory
