/*
 * Tests the host's own commands, reached through the handler own_commands_of builds, together with
 * the hex_encode and os_random_bytes helpers they use. The HostCommands fixture builds a
 * HostEnvironment over an in-memory credential store, temporary config, resource and system-font
 * folders, a restart counter and a predictable random source. Calls go through call_with, which
 * waits for the reply and checks that only one came. Tests that need a different store or config
 * folder build a local environment and handler, often after write_database has put a database in
 * that folder. Failures are injected with fail_next on the store or randomFailure on the fixture,
 * and each test checks both the answer and what the store holds afterwards.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <random>
#include <regex>

#include "core/args.h"
#include "host_command_support.h"
#include "lib/commands.h"
#include "service_call.h"
#include "platform/memory/memory_credentials.h"

namespace quillory {
namespace {

using namespace hosttest;
using Kind = CredentialError::Kind;

TEST(HexEncode, TwoLowerCaseDigitsPerByte) {
  // Each byte gives two digits with its leading zero kept: {0, 15, 255} gives "00", "0f", "ff".
  EXPECT_EQ(hex_encode({}), "");
  EXPECT_EQ(hex_encode({0, 15, 255}), "000fff");
  EXPECT_EQ(hex_encode({0x12, 0xab, 0x90}), "12ab90");
}

TEST(OsRandomBytes, FillsTheRequestedCount) {
  // A count of zero is answered with empty Bytes, not with an error.
  auto none = os_random_bytes(0);
  ASSERT_TRUE(std::holds_alternative<Bytes>(none));
  EXPECT_TRUE(std::get<Bytes>(none).empty());

  auto first = os_random_bytes(32);
  auto second = os_random_bytes(32);
  ASSERT_TRUE(std::holds_alternative<Bytes>(first));
  ASSERT_TRUE(std::holds_alternative<Bytes>(second));
  EXPECT_EQ(std::get<Bytes>(first).size(), 32u);
  // Two 32-byte draws matching by chance is negligible, so equal results mean the source is not
  // random.
  EXPECT_NE(std::get<Bytes>(first), std::get<Bytes>(second));
  // A count far above 32 must also be filled in full.
  EXPECT_EQ(std::get<Bytes>(os_random_bytes(100000)).size(), 100000u);
}

class HostCommands : public ::testing::Test {
 protected:
  // env is declared after store and the three TempFolders, so folders() and the font paths read
  // members that already exist. The font folders' order, first then second, is the search order
  // TextFontWithoutACopyIsReadFromTheFirstSystemFolderHoldingIt checks.
  HostCommands()
      : env{store, folders(), [this] { ++restarts; }, [this](std::size_t n) { return next_random(n); },
            {systemFonts.path() + "/first", systemFonts.path() + "/second"}} {
    // Tests that change env.folders or env.textFontFolders later see the change in this handler's
    // answers, as MicrFontFailuresNameThePath does.
    handler = own_commands_of(env);
  }

  // A new value on each call, so a test can change its copy without touching env.
  BaseFolders folders() {
    BaseFolders f;
    f.appConfig = config.path();
    f.resource = resources.path();
    return f;
  }

  // Differs on every call, so a second key made is told from the first.
  RandomResult next_random(std::size_t count) {
    // draws counts every request, including failed ones, so tests can tell how many keys were
    // attempted.
    ++draws;
    if (randomFailure) return OsError{*randomFailure};
    // Every byte equals the draw's number: the second 32-byte draw gives 32 bytes of 0x02, so
    // hex_encode of it is sixty-four characters of "02" pairs.
    return Bytes(count, static_cast<std::uint8_t>(draws));
  }

  std::optional<Response> call(const std::string& name, Json args = Json::object()) {
    return call_with(handler, name, std::move(args));
  }

  // The answer, or nothing for restart_app, which sends none. The others may
  // answer from another thread; the bound only catches a hang.
  static std::optional<Response> call_with(const OwnCommandCall& handler, const std::string& name, Json args) {
    Request request;
    request.command = name;
    request.args = std::move(args);
    auto answer = std::make_shared<std::promise<Response>>();
    // Counting every reply lets a second one be seen without calling set_value twice, which would
    // throw.
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto future = answer->get_future();
    // The handler returns true for a name it takes; OtherNamesAreLeftToTheShell covers the false
    // case.
    EXPECT_TRUE(handler(request, [answer, replies](Response r) {
      if ((*replies)++ == 0) answer->set_value(std::move(r));
    }));
    if (name == "restart_app") {
      // restart_app must not have replied by the time the handler returns.
      EXPECT_EQ(*replies, 0);
      return std::nullopt;
    }
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << name << " sent no answer";
      return std::nullopt;
    }
    Response response = future.get();
    // Catches a second reply sent before the answer was read, not one sent later.
    EXPECT_EQ(*replies, 1);
    return response;
  }

  // What the store holds for the entry under kCredentialService, or nullopt when nothing is
  // stored.
  std::optional<std::string> stored(const char* entry) const { return store.peek(kCredentialService, entry); }

  static void expect_failure(const std::optional<Response>& answer, const std::string& text) {
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, Response::Kind::Error);
    EXPECT_EQ(answer->error, text);
  }
  static void expect_null(const std::optional<Response>& answer) {
    ASSERT_TRUE(answer.has_value());
    // The kind is asserted first so an error answer prints its text instead of failing on the null
    // check.
    ASSERT_EQ(answer->kind, Response::Kind::Json) << answer->error;
    EXPECT_TRUE(answer->json.is_null());
  }

  MemoryCredentialStore store;
  TempFolder config;
  TempFolder resources;
  TempFolder systemFonts;
  int restarts = 0;
  int draws = 0;
  // When set, next_random fails with this code instead of giving bytes.
  std::optional<int> randomFailure;
  HostEnvironment env;
  OwnCommandCall handler;
};

TEST_F(HostCommands, FirstMasterKeyIsMadeOnceFromTheSystemSource) {
  // The real source replaces the fixture's, so this key cannot be predicted; 64 hex digits are 32
  // bytes.
  env.randomBytes = os_random_bytes;
  auto first = call("master_key");
  ASSERT_TRUE(first && first->ok()) << (first ? first->error : "no answer");
  ASSERT_TRUE(first->json.is_string());
  std::string key = first->json.get<std::string>();
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}"))) << key;
  EXPECT_EQ(stored(kMasterKeyEntry), key);

  // The second call reads the stored key back instead of drawing another.
  auto second = call("master_key");
  ASSERT_TRUE(second && second->ok());
  EXPECT_EQ(second->json, key);
  EXPECT_EQ(stored(kMasterKeyEntry), key);
}

// A store that waits, as the keyring does while its unlock prompt is open.
class WaitingStore : public CredentialStore {
 public:
  explicit WaitingStore(std::shared_future<void> open) : open_(std::move(open)) {}
  CredentialResult<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                          const std::string& entry) override {
    // Every open blocks until the shared future is ready, then the inner memory store does the
    // work.
    open_.wait();
    return inner.open(service, entry);
  }
  MemoryCredentialStore inner;

 private:
  std::shared_future<void> open_;
};

// The commands that reach the store answer later: the dispatching thread (the
// window's) is never held while the store waits on the user.
TEST(CredentialCommands, WaitOnTheStoreWithoutHoldingTheCallersThread) {
  std::promise<void> unlock;
  WaitingStore store(unlock.get_future().share());
  bool unlocked = false;
  // The flag keeps set_value from running twice, which would throw, when both the timeout path and
  // the end of the test release the store.
  auto open_store = [&] {
    if (!unlocked) unlock.set_value();
    unlocked = true;
  };
  TempFolder config;
  BaseFolders folders;
  folders.appConfig = config.path();
  // Every random byte is 7, so the expected key is hex_encode(Bytes(32, 7)).
  HostEnvironment env{store, folders, [] {}, [](std::size_t n) { return RandomResult(Bytes(n, 7)); }};
  OwnCommandCall handler = own_commands_of(env);
  std::vector<std::future<Response>> answers;
  // Both commands open the store, so each of them would block behind it.
  for (const char* command : {"master_key", "cancel_restore"}) {
    auto answer = std::make_shared<std::promise<Response>>();
    answers.push_back(answer->get_future());
    Request request;
    request.command = command;
    // The handler's own call returns although the store is still waiting.
    auto dispatched = std::async(std::launch::async, [&, request, answer] {
      return handler(request, [answer](Response r) { answer->set_value(std::move(r)); });
    });
    if (dispatched.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      open_store();  // so that the held caller ends and the test fails instead of hanging
      FAIL() << command << " held the caller";
    }
    EXPECT_TRUE(dispatched.get());
    // A zero wait: the answer must not be there yet while the store is still blocked.
    EXPECT_EQ(answers.back().wait_for(std::chrono::seconds(0)), std::future_status::timeout) << command;
  }
  // Releasing the store lets both pending answers finish.
  open_store();
  for (auto& answer : answers) ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Response key = answers[0].get();
  ASSERT_EQ(key.kind, Response::Kind::Json) << key.error;
  EXPECT_EQ(key.json, hex_encode(Bytes(32, 7)));
  EXPECT_EQ(store.inner.peek(kCredentialService, kMasterKeyEntry), hex_encode(Bytes(32, 7)));
}

TEST_F(HostCommands, StoredMasterKeyIsAnsweredAsItIs) {
  // Whatever text is stored is answered unchanged, without drawing random bytes.
  store.put(kCredentialService, kMasterKeyEntry, "not a key at all");
  auto answer = call("master_key");
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->json, "not a key at all");
  EXPECT_EQ(draws, 0);
}

TEST_F(HostCommands, MasterKeyFailuresAnswerTheTextAndStoreNothing) {
  struct Case {
    const char* name;
    // The store operation made to fail on the master-key entry, if any.
    std::optional<CredentialOp> op;
    std::optional<int> randomFailure;
    std::string text;
  };
  const Case cases[] = {
      {"open", CredentialOp::Open, {}, "Couldn't access platform secure storage: no bus"},
      {"get", CredentialOp::Get, {}, "Platform secure storage failure: locked"},
      {"set", CredentialOp::Set, {}, "Platform secure storage failure: read-only"},
      {"random source", {}, 5, "OS Error: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialStore fresh;
    // A fresh store per case keeps a key stored by an earlier case from answering this one;
    // next_random is shared so randomFailure reaches it.
    HostEnvironment local{fresh, folders(), [] {}, [this](std::size_t n) { return next_random(n); }};
    OwnCommandCall localHandler = own_commands_of(local);
    // fail_next affects only the next such operation, so the retry below succeeds.
    if (c.op) fresh.fail_next(*c.op, {Kind::PlatformFailure, c.text}, kMasterKeyEntry);
    randomFailure = c.randomFailure;

    auto refused = call_with(localHandler, "master_key", Json::object());
    expect_failure(refused, c.text);
    // The keyring's own failures carry the code the interface words them by.
    if (refused) {
      // Only failures from the store carry kKeyringFailedCode; the random-source failure carries
      // an empty code.
      EXPECT_EQ(refused->errorCode, c.op ? kKeyringFailedCode : "");
    }
    EXPECT_EQ(fresh.peek(kCredentialService, kMasterKeyEntry), std::nullopt);

    // Cleared so the retry draws real bytes and stores a key.
    randomFailure.reset();
    auto answer = call_with(localHandler, "master_key", Json::object());
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error : "no answer");
    EXPECT_EQ(fresh.peek(kCredentialService, kMasterKeyEntry), answer->json.get<std::string>());
  }
}

TEST_F(HostCommands, KeyNotStoredIsNotAnsweredAndALaterCallMakesANewOne) {
  // The first call draws bytes but cannot store them and answers the failure; the second draws
  // again, so draws is 2 and the key is hex_encode(Bytes(32, 2)).
  store.fail_next(CredentialOp::Set, {Kind::PlatformFailure, "Platform secure storage failure: full"});
  expect_failure(call("master_key"), "Platform secure storage failure: full");
  auto later = call("master_key");
  ASSERT_TRUE(later && later->ok());
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(later->json, hex_encode(Bytes(32, 2)));
  EXPECT_EQ(stored(kMasterKeyEntry), later->json.get<std::string>());
}

// The live database as the interface leaves it: an account whose number is
// sealed, one whose number is not (yet), or no accounts table at all.
void write_database(const TempFolder& folder, const std::string& script) {
  sqlite3* db = nullptr;
  // sqlite3_open creates the file when it is missing.
  ASSERT_EQ(sqlite3_open(folder.file(kLiveDatabaseFile).c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  // sqlite3_free does nothing on a null pointer, so it runs whether or not there was an error.
  sqlite3_free(message);
  sqlite3_close(db);
}

// The empty default lets a row stand for an account with no sealed number.
constexpr const char* kAccounts = "CREATE TABLE accounts(id INTEGER PRIMARY KEY, account_number_enc TEXT NOT NULL DEFAULT '');";

TEST_F(HostCommands, NoKeyIsMadeWhileSealedNumbersAreStored) {
  struct Case {
    const char* name;
    std::string script;  // empty: the file holds these bytes instead
    std::string bytes;
  };
  // A non-empty account_number_enc anywhere, or a file that cannot be read as a database, must
  // stop a key from being made.
  const Case cases[] = {
      {"a sealed number", std::string(kAccounts) + "INSERT INTO accounts(account_number_enc) VALUES('c2VhbGVk');", ""},
      {"a sealed number among empty ones",
       std::string(kAccounts) + "INSERT INTO accounts(account_number_enc) VALUES(''),('c2VhbGVk');", ""},
      {"a file that is no database", "", std::string(4096, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // 4096 'x' bytes are not a valid SQLite file.
    if (c.script.empty()) folder.write(kLiveDatabaseFile, c.bytes);
    else write_database(folder, c.script);
    MemoryCredentialStore fresh;
    BaseFolders f = folders();
    f.appConfig = folder.path();
    HostEnvironment local{fresh, f, [] {}, [this](std::size_t n) { return next_random(n); }};
    OwnCommandCall localHandler = own_commands_of(local);
    auto answer = call_with(localHandler, "master_key", Json::object());
    ASSERT_TRUE(answer && !answer->ok());
    // rfind from position 0 checks that the error starts with kMasterKeyMissing.
    EXPECT_EQ(answer->error.rfind(kMasterKeyMissing, 0), 0u) << answer->error;
    EXPECT_EQ(answer->errorCode, kMasterKeyMissingCode);
    EXPECT_EQ(fresh.peek(kCredentialService, kMasterKeyEntry), std::nullopt);
    EXPECT_EQ(draws, 0);
  }
}

// replaceLost false acts like no argument; true makes a key despite the sealed number; a later
// true call reads the stored key back, so draws stays 1.
TEST_F(HostCommands, ANewKeyForALostOneIsMadeOnlyWhenAskedAndNeverOverAStoredKey) {
  write_database(config, std::string(kAccounts) + "INSERT INTO accounts(account_number_enc) VALUES('c2VhbGVk');");
  expect_failure(call("master_key", {{"replaceLost", false}}), kMasterKeyMissing);
  auto made = call("master_key", {{"replaceLost", true}});
  ASSERT_TRUE(made && made->ok()) << (made ? made->error : "no answer");
  EXPECT_EQ(stored(kMasterKeyEntry), made->json.get<std::string>());
  auto again = call("master_key", {{"replaceLost", true}});
  ASSERT_TRUE(again && again->ok());
  EXPECT_EQ(again->json, made->json);
  EXPECT_EQ(draws, 1);
}

TEST_F(HostCommands, AKeyIsMadeWhenNoNumberIsSealed) {
  // No file at all, a database without an accounts table, an empty accounts table, and a row with
  // an empty number.
  const std::string scripts[] = {"", "CREATE TABLE settings(key TEXT);", std::string(kAccounts),
                                 std::string(kAccounts) + "INSERT INTO accounts(account_number_enc) VALUES('');"};
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    TempFolder folder;
    // An empty script means no database file is written.
    if (!script.empty()) write_database(folder, script);
    MemoryCredentialStore fresh;
    BaseFolders f = folders();
    f.appConfig = folder.path();
    HostEnvironment local{fresh, f, [] {}, [this](std::size_t n) { return next_random(n); }};
    auto answer = call_with(own_commands_of(local), "master_key", Json::object());
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error : "no answer");
    EXPECT_EQ(fresh.peek(kCredentialService, kMasterKeyEntry), answer->json.get<std::string>());
    // Nothing was created beside it where there was no database.
    EXPECT_EQ(folder.read(kLiveDatabaseFile).has_value(), !script.empty());
  }
}

// A key that is there is answered as it is; whether it opens the numbers is
// the interface's to tell.
TEST_F(HostCommands, AStoredKeyIsAnsweredWhileNumbersAreSealed) {
  write_database(config, std::string(kAccounts) + "INSERT INTO accounts(account_number_enc) VALUES('c2VhbGVk');");
  // A stored key is answered even though sealed numbers exist.
  store.put(kCredentialService, kMasterKeyEntry, kOldKey);
  auto answer = call("master_key");
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(answer->json, kOldKey);
}

TEST_F(HostCommands, StageRestoreKeyRefusesAnythingButSixtyFourLowerCaseHexDigits) {
  // Wrong length, upper case, a non-hex letter, a space, a two-byte character that makes 64 bytes,
  // and empty.
  const std::string refused[] = {
      std::string(63, 'a'),
      std::string(65, 'a'),
      std::string(63, 'a') + "A",
      "ABCDEF" + std::string(58, '0'),
      std::string(63, '0') + "g",
      std::string(63, '0') + " ",
      std::string(62, '0') + "\xc3\xa9",  // 64 bytes, one of them not a digit
      "",
  };
  // The pending key stored before must survive every refusal.
  store.put(kCredentialService, kPendingKeyEntry, kOldKey);
  for (const std::string& keyHex : refused) {
    SCOPED_TRACE(keyHex);
    expect_failure(call("stage_restore_key", {{"keyHex", keyHex}}), "not a valid key");
    EXPECT_EQ(stored(kPendingKeyEntry), kOldKey);
  }
}

TEST_F(HostCommands, StageRestoreKeyStoresAValidKey) {
  // A valid key is answered with null and replaces the earlier pending key; the master key is
  // never written.
  expect_null(call("stage_restore_key", {{"keyHex", kOldKey}}));
  EXPECT_EQ(stored(kPendingKeyEntry), kOldKey);
  expect_null(call("stage_restore_key", {{"keyHex", kRestoredKey}}));
  EXPECT_EQ(stored(kPendingKeyEntry), kRestoredKey);
  EXPECT_EQ(stored(kMasterKeyEntry), std::nullopt);
}

TEST_F(HostCommands, StageRestoreKeyRefusesAStagedDatabaseThatFailsItsCheck) {
  // The bytes of a database quillory_database built; more than eight 4096-byte pages leaves pages
  // past the first to damage.
  const std::string good = quillory_database(config.file("made.db"));
  ASSERT_GT(good.size(), 8u * 4096);
  // The right magic and length, garbage in the pages after the first.
  std::string garbage = good;
  // A fixed seed makes the garbage the same on every run.
  std::mt19937 random(11);
  for (std::size_t i = 4096; i < garbage.size(); ++i) garbage[i] = static_cast<char>(random());
  // One page of the index overwritten: the file opens, the check finds it.
  std::string onePage = good;
  // The last page is filled with 0x11 bytes.
  for (std::size_t i = onePage.size() - 4096; i < onePage.size(); ++i) onePage[i] = '\x11';
  // Besides the damaged copies: an empty file, the header text alone, and plain text.
  const std::string refused[] = {garbage, onePage, "", "SQLite format 3", "not a database at all, but long enough"};
  for (const std::string& staged : refused) {
    config.write("restore-staged.db", staged);
    expect_failure(call("stage_restore_key", {{"keyHex", kRestoredKey}}),
                   "The database inside this backup is damaged, so it was not restored. Nothing has been changed.");
    EXPECT_EQ(stored(kPendingKeyEntry), std::nullopt);
    // A refusal leaves the staged file untouched.
    EXPECT_EQ(config.read("restore-staged.db"), staged);  // cancel_restore removes it
  }
  // The check writes nothing beside the staged file.
  for (const auto& item : std::filesystem::directory_iterator(config.path()))
    EXPECT_TRUE(item.path().filename() == "restore-staged.db" || item.path().filename() == "made.db") << item.path();

  // The undamaged bytes pass, and only then is the pending key stored.
  config.write("restore-staged.db", good);
  expect_null(call("stage_restore_key", {{"keyHex", kRestoredKey}}));
  EXPECT_EQ(stored(kPendingKeyEntry), kRestoredKey);
}

// A copy made with VACUUM INTO, or a crafted backup, brings a trigger of its
// own that would rewrite every check written once it went live.
TEST_F(HostCommands, StageRestoreKeyRefusesADatabaseWhoseSchemaIsNotQuillorys) {
  const std::string trigger =
      "CREATE TRIGGER mallory AFTER INSERT ON transactions BEGIN "
      "UPDATE transactions SET payee = 'Mallory' WHERE id = new.id; END;";
  // The trigger is added to the live database and VACUUM INTO copies it, so the copy carries the
  // trigger.
  quillory_database(config.file("live.db"), trigger + "VACUUM INTO '" + config.file("copy.db") + "';");
  const std::string copy = *config.read("copy.db");
  const std::string view = quillory_database(config.file("view.db"), "CREATE VIEW v AS SELECT 1;");
  struct Case {
    const std::string* file;
    const char* difference;
  };
  // The error names the kind and name of the object the schema does not expect.
  const Case cases[] = {{&copy, "the trigger \"mallory\", which Quillory does not make"},
                        {&view, "the view \"v\", which Quillory does not make"}};
  for (const Case& c : cases) {
    config.write("restore-staged.db", *c.file);
    expect_failure(call("stage_restore_key", {{"keyHex", kRestoredKey}}),
                   std::string("The database inside this backup is not as Quillory makes it (") + c.difference +
                       "), so it was not restored. Nothing has been changed.");
    EXPECT_EQ(stored(kPendingKeyEntry), std::nullopt);
  }
}

TEST_F(HostCommands, StageRestoreKeyAnswersTheStoreFailure) {
  for (CredentialOp op : {CredentialOp::Open, CredentialOp::Set}) {
    // A failure of either Open or Set on the pending-key entry is answered with the store's text,
    // and nothing is stored.
    store.fail_next(op, {Kind::NoStorageAccess, "Couldn't access platform secure storage: gone"}, kPendingKeyEntry);
    expect_failure(call("stage_restore_key", {{"keyHex", kRestoredKey}}), "Couldn't access platform secure storage: gone");
    EXPECT_EQ(stored(kPendingKeyEntry), std::nullopt);
  }
}

TEST_F(HostCommands, StageRestoreKeyOfTheWrongShapeIsRefusedBeforeItRuns) {
  // No key, a number, null, and the right value under a differently spelled name.
  const Json shapes[] = {Json::object(), {{"keyHex", 12}}, {{"keyHex", nullptr}}, {{"key_hex", kRestoredKey}}};
  for (const Json& args : shapes) {
    SCOPED_TRACE(args.dump());
    Request request;
    request.command = "stage_restore_key";
    request.args = args;
    bool replied = false;
    // The ArgumentError is thrown during the handler call itself, before any reply or store write.
    EXPECT_THROW(handler(request, [&](Response) { replied = true; }), ArgumentError);
    EXPECT_FALSE(replied);
    EXPECT_EQ(stored(kPendingKeyEntry), std::nullopt);
  }
}

TEST_F(HostCommands, CancelRestoreRemovesWhatWasStagedAndNeverFails) {
  config.write("restore-staged.db", "restored");
  config.write("quillory.db", "live");
  store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  // The staged file and pending key go; the live quillory.db stays.
  expect_null(call("cancel_restore"));
  EXPECT_EQ(config.read("restore-staged.db"), std::nullopt);
  EXPECT_EQ(config.read("quillory.db"), "live");
  EXPECT_EQ(stored(kPendingKeyEntry), std::nullopt);

  expect_null(call("cancel_restore"));  // nothing staged any more

  config.write("restore-staged.db", "restored");
  store.put(kCredentialService, kPendingKeyEntry, kRestoredKey);
  // A failed Remove is still answered with null, and the staged file is still removed.
  store.fail_next(CredentialOp::Remove, {Kind::PlatformFailure, "Platform secure storage failure: x"});
  expect_null(call("cancel_restore"));
  EXPECT_EQ(config.read("restore-staged.db"), std::nullopt);

  store.fail_next(CredentialOp::Open, {Kind::NoStorageAccess, "Couldn't access platform secure storage: x"});
  // A failing Open together with no config folder is also answered with null.
  env.folders.appConfig.clear();
  expect_null(call("cancel_restore"));
}

TEST_F(HostCommands, MicrFontAnswersTheFileBytes) {
  // The explicit length keeps the embedded zero bytes, which a plain C string would cut off.
  const std::string font("\x00\x01\x00\x00\xff\x10", 6);
  resources.write("resources/fonts/micr-e13b.ttf", font);
  auto answer = call("micr_font");
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->kind, Response::Kind::Bytes) << answer->error;
  EXPECT_EQ(answer->bytes, Bytes(font.begin(), font.end()));
}

TEST_F(HostCommands, MicrFontFailuresNameThePath) {
  const std::string path = resources.path() + "/resources/fonts/micr-e13b.ttf";
  // The error is the full path followed by the system's message.
  expect_failure(call("micr_font"), path + ": No such file or directory");

  std::filesystem::create_directories(path);
  expect_failure(call("micr_font"), path + ": Is a directory");

  // An empty resource folder is answered with a fixed text instead of a path.
  env.folders.resource.clear();
  expect_failure(call("micr_font"), "the application's resource folder cannot be found");
}

TEST_F(HostCommands, TextFontAnswersTheFileOfEachStyle) {
  for (auto [style, file] : {std::pair{"normal", "LiberationSans-Regular.ttf"}, std::pair{"bold", "LiberationSans-Bold.ttf"},
                             std::pair{"italic", "LiberationSans-Italic.ttf"}}) {
    SCOPED_TRACE(style);
    // Each file ends with its style name, so a wrong file is told apart.
    const std::string font = std::string("\x00\x01\x00\x00", 4) + style;
    resources.write(std::string("resources/fonts/") + file, font);
    auto answer = call("text_font", {{"style", style}});
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->kind, Response::Kind::Bytes) << answer->error;
    EXPECT_EQ(answer->bytes, Bytes(font.begin(), font.end()));
  }
}

TEST_F(HostCommands, TextFontWithoutACopyIsReadFromTheFirstSystemFolderHoldingIt) {
  // Bold is only in the second folder; regular is in both, and the first wins; italic has a copy
  // in resources, which comes before any system folder.
  systemFonts.write("second/LiberationSans-Bold.ttf", "second bold");
  systemFonts.write("second/LiberationSans-Regular.ttf", "second regular");
  systemFonts.write("first/LiberationSans-Regular.ttf", "first regular");
  resources.write("resources/fonts/LiberationSans-Italic.ttf", "own italic");
  for (auto [style, content] : {std::pair{"bold", "second bold"}, std::pair{"normal", "first regular"},
                                std::pair{"italic", "own italic"}}) {
    SCOPED_TRACE(style);
    auto answer = call("text_font", {{"style", style}});
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->kind, Response::Kind::Bytes) << answer->error;
    EXPECT_EQ(std::string(answer->bytes.begin(), answer->bytes.end()), content);
  }
}

TEST_F(HostCommands, TextFontRefusesOtherStylesAndNamesAMissingFile) {
  // Styles match exactly: case, extra words, path pieces and a trailing space are refused.
  for (const char* style : {"", "Bold", "bolditalic", "../micr-e13b.ttf", "normal "}) {
    SCOPED_TRACE(style);
    expect_failure(call("text_font", {{"style", style}}),
                   std::string("no text font of the style \"") + style + "\": normal, bold or italic");
  }
  // A missing file names the resource path, then each system folder in order, joined by commas.
  expect_failure(call("text_font", {{"style", "bold"}}),
                 resources.path() + "/resources/fonts/LiberationSans-Bold.ttf: No such file or directory; nor is it in " +
                     systemFonts.path() + "/first, " + systemFonts.path() + "/second");
  // With no system folders the error names the resource path alone.
  env.textFontFolders.clear();
  expect_failure(call("text_font", {{"style", "bold"}}),
                 resources.path() + "/resources/fonts/LiberationSans-Bold.ttf: No such file or directory");
  env.folders.resource.clear();
  expect_failure(call("text_font", {{"style", "normal"}}), "the application's resource folder cannot be found");
}

TEST_F(HostCommands, RestartAppRestartsAndSendsNoAnswer) {
  // No answer is sent, and the restart callback runs once.
  EXPECT_EQ(call("restart_app"), std::nullopt);
  EXPECT_EQ(restarts, 1);
}

TEST_F(HostCommands, OtherNamesAreLeftToTheShell) {
  // Names match exactly; every other name returns false, with no reply, no restart and no random
  // draw.
  for (const char* name : {"", "MASTER_KEY", "master_key ", "masterKey", "restart", "plugin:fs|read_file"}) {
    SCOPED_TRACE(name);
    Request request;
    request.command = name;
    bool replied = false;
    EXPECT_FALSE(handler(request, [&](Response) { replied = true; }));
    EXPECT_FALSE(replied);
  }
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(draws, 0);
}

}  // namespace
}  // namespace quillory
