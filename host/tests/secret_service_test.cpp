// The credential store against a real Secret Service. The live tests run
// only under tests/secret_service/run.sh (QUILLORY_SECRET_SERVICE_TEST=1),
// which provides a private, unlocked keyring; the name checks and the
// unreachable bus need no service.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_command_support.h"
#include "lib/commands.h"
#include "service_call.h"
#include "platform/linux/secret_store.h"

namespace quillory {
namespace {

using Kind = CredentialError::Kind;
// Service name for every entry these tests open and every raw item store_raw writes, so the store
// finds those items.
constexpr const char* kTestService = "com.brevik.quillory.test";

// A failed open is recorded as a non-fatal failure and yields null, which callers stop on with
// ASSERT_TRUE.
std::unique_ptr<CredentialEntry> open_entry(CredentialStore& store, const std::string& entry) {
  auto opened = store.open(kTestService, entry);
  if (auto* error = std::get_if<CredentialError>(&opened)) {
    ADD_FAILURE() << error->text;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<CredentialEntry>>(opened));
}

template <typename T>
CredentialError error_of(const CredentialResult<T>& result) {
  if (auto* error = std::get_if<CredentialError>(&result)) return *error;
  ADD_FAILURE() << "expected a failure";
  return {Kind::PlatformFailure, ""};
}

// Adding the process id keeps entries of concurrent runs on one keyring apart.
std::string unique_entry(const std::string& stem) { return stem + "-" + std::to_string(::getpid()); }

// These cases fail inside open before any storage access, so this test needs no service. Each case
// breaks one name: emptiness, a NUL or bytes that are not UTF-8 give Invalid, and 256 characters
// give TooLong.
TEST(SecretServiceNames, ServiceAndEntryNamesAreChecked) {
  struct Case {
    std::string service, entry;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"", "e", Kind::Invalid, "Attribute service is invalid: must not be empty"},
      {"s", "", Kind::Invalid, "Attribute entry is invalid: must not be empty"},
      {"s", std::string("a\0b", 3), Kind::Invalid, "Attribute entry is invalid: must not contain a NUL character"},
      {"s\xff", "e", Kind::Invalid, "Attribute service is invalid: must be UTF-8 text"},
      {std::string(256, 's'), "e", Kind::TooLong, "Attribute 'service' is longer than platform limit of 255 chars"},
      {"s", std::string(256, 'e'), Kind::TooLong, "Attribute 'entry' is longer than platform limit of 255 chars"},
  };
  SecretServiceStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto error = error_of(store.open(c.service, c.entry));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.text, c.text);
  }
  // The limit counts characters, not bytes.
  std::string accented;
  // 255 two-byte characters are 510 bytes but 255 characters, so the entry is accepted, while 256
  // one-byte characters were refused above.
  for (int i = 0; i < 255; ++i) accented += "\xc3\xa9";
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<CredentialEntry>>(store.open("s", accented)));
}

class SecretServiceLive : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("QUILLORY_SECRET_SERVICE_TEST");
    // Only the exact value 1 enables the live tests; otherwise each is skipped, not failed.
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "needs tests/secret_service/run.sh";
  }
};

TEST_F(SecretServiceLive, SetsReadsReplacesAndDeletesAnEntry) {
  SecretServiceStore store;
  auto entry = open_entry(store, unique_entry("round-trip"));
  // A second entry shows that setting one name leaves another untouched.
  auto other = open_entry(store, unique_entry("round-trip-other"));
  ASSERT_TRUE(entry && other);

  // A fresh entry holds nothing, so get reports NoEntry with the store's fixed text.
  EXPECT_EQ(error_of(entry->get()).kind, Kind::NoEntry);
  EXPECT_EQ(error_of(entry->get()).text, "No matching entry found in secure storage");

  ASSERT_TRUE(std::holds_alternative<Done>(entry->set("first"))) << error_of(entry->set("first")).text;
  EXPECT_EQ(std::get<std::string>(entry->get()), "first");
  EXPECT_EQ(error_of(other->get()).kind, Kind::NoEntry);

  // The explicit length of 17 keeps the embedded NUL, so a non-ASCII value with a NUL must
  // round-trip whole.
  const std::string replaced = std::string("zweite \xc3\xa9 mit\0nul", 17);
  ASSERT_TRUE(std::holds_alternative<Done>(entry->set(replaced)));
  EXPECT_EQ(std::get<std::string>(entry->get()), replaced);

  ASSERT_TRUE(std::holds_alternative<Done>(entry->remove()));
  EXPECT_EQ(error_of(entry->get()).kind, Kind::NoEntry);
  // Removing an entry that is already gone also reports NoEntry rather than success.
  EXPECT_EQ(error_of(entry->remove()).kind, Kind::NoEntry);
}

// master_key answers at once, on the calling thread.
std::optional<Response> master_key_of(CredentialStore& store, const std::string& configFolder) {
  // Builds a host environment over the given store with only appConfig set, then sends the command
  // with empty object arguments. The reply lands in answer through the callback, and an empty
  // optional means none was given.
  BaseFolders folders;
  folders.appConfig = configFolder;
  HostEnvironment env{store, folders, [] {}};
  OwnCommandCall handler = own_commands_of(env);
  Request request;
  request.command = "master_key";
  request.args = Json::object();
  std::optional<Response> answer;
  handler(request, [&](Response r) { answer = std::move(r); });
  return answer;
}

void seal_a_number(const std::string& configFolder) {
  sqlite3* db = nullptr;
  // Creates the live database file with an accounts table holding one non-empty
  // account_number_enc, which counts as a sealed number for master_key.
  ASSERT_EQ(sqlite3_open((configFolder + "/" + kLiveDatabaseFile).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TABLE accounts(id INTEGER PRIMARY KEY, account_number_enc TEXT NOT NULL DEFAULT '');"
                         "INSERT INTO accounts(account_number_enc) VALUES('c2VhbGVk');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// The entry deleted, or a data folder brought to a keyring that never held
// it: no key is made over the sealed numbers. A first start makes one.
TEST_F(SecretServiceLive, MasterKeyIsMadeOnlyWhereNoNumberIsSealed) {
  SecretServiceStore store;
  auto opened = store.open(kCredentialService, kMasterKeyEntry);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<CredentialEntry>>(opened));
  auto& entry = std::get<std::unique_ptr<CredentialEntry>>(opened);
  // The result is ignored because the entry may be absent before the test.
  entry->remove();

  hosttest::TempFolder fresh;
  // An empty folder has no database, so a first key is made, stored under the entry and answered.
  auto first = master_key_of(store, fresh.path());
  ASSERT_TRUE(first && first->ok()) << (first ? first->error : "no answer");
  EXPECT_EQ(std::get<std::string>(entry->get()), first->json.get<std::string>());

  ASSERT_TRUE(std::holds_alternative<Done>(entry->remove()));
  hosttest::TempFolder sealed;
  seal_a_number(sealed.path());
  // With a sealed number present and no entry, the command refuses with kMasterKeyMissing and
  // creates no entry.
  auto refused = master_key_of(store, sealed.path());
  ASSERT_TRUE(refused && !refused->ok());
  EXPECT_EQ(refused->error, kMasterKeyMissing);
  EXPECT_EQ(error_of(entry->get()).kind, Kind::NoEntry);

  // Another key is answered as it is; the interface tells that it opens nothing.
  ASSERT_TRUE(std::holds_alternative<Done>(entry->set(hosttest::kOldKey)));
  // A key stored under the entry is answered as it is, whatever the database holds.
  auto other = master_key_of(store, sealed.path());
  ASSERT_TRUE(other && other->ok());
  EXPECT_EQ(other->json, hosttest::kOldKey);
  // Cleans up so later runs start without the entry.
  entry->remove();
}

// Every call fails as unreachable when there is no session bus. Runs in a
// fresh process, as GLib keeps the first bus connection it makes.
TEST(SecretServiceUnreachable, NoBusIsToldFromAMissingEntry) {
  // The threadsafe style runs the statement in a freshly started copy of the test binary, so no
  // bus connection from this process is reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // open must succeed without a bus, or std::get throws and the child exits with an error. Each of
  // get, set and remove counts only if it reports NoStorageAccess with the expected prefix, and
  // stderr must read exactly 3.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillory-test-bus", 1);
        SecretServiceStore store;
        auto entry = std::get<std::unique_ptr<CredentialEntry>>(store.open(kTestService, "unreachable"));
        int unreachable = 0;
        for (const CredentialError& error : {error_of(entry->get()), error_of(entry->set("x")), error_of(entry->remove())})
          if (error.kind == Kind::NoStorageAccess && error.text.rfind("Couldn't access platform secure storage: ", 0) == 0)
            ++unreachable;
        std::fprintf(stderr, "%d unreachable\n", unreachable);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^3 unreachable\n$");
}

// Items written past the store: the layout it documents, with odd content.
class SecretServiceLayout : public SecretServiceLive {
 protected:
  // Stores an item straight through libsecret with the attributes the store searches on, plus a
  // copy attribute. secret_service_store_sync replaces an item whose attributes all match, so
  // distinct copy values let two items share service and entry.
  void store_raw(const std::string& entry, const std::string& bytes, const char* copy) {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    // The table gets no free functions, so it only borrows keys and values, all of which outlive
    // it.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("com.brevik.quillory"));
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kTestService));
    g_hash_table_insert(attributes, const_cast<char*>("entry"), const_cast<char*>(entry.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("copy"), const_cast<char*>(copy));
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
    gboolean stored = secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT, "test item",
                                                value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    // Checked after the references are released, so a failed store leaks nothing.
    ASSERT_TRUE(stored) << error->message;
  }
};

TEST_F(SecretServiceLayout, NonUtf8SecretIsReported) {
  std::string name = unique_entry("not-utf8");
  // The stored bytes are not valid UTF-8; ASSERT_NO_FATAL_FAILURE stops the test if store_raw
  // asserted.
  ASSERT_NO_FATAL_FAILURE(store_raw(name, "\xff\xfe\x00", "1"));
  SecretServiceStore store;
  auto entry = open_entry(store, name);
  ASSERT_TRUE(entry);
  auto error = error_of(entry->get());
  EXPECT_EQ(error.kind, Kind::BadEncoding);
  EXPECT_EQ(error.text, "Data is not UTF-8 encoded");
  // An entry whose secret cannot be read is still removable.
  EXPECT_TRUE(std::holds_alternative<Done>(entry->remove()));
}

TEST_F(SecretServiceLayout, TwoMatchingItemsAreReportedAsAmbiguous) {
  std::string name = unique_entry("twice");
  ASSERT_NO_FATAL_FAILURE(store_raw(name, "one", "1"));
  ASSERT_NO_FATAL_FAILURE(store_raw(name, "two", "2"));
  SecretServiceStore store;
  auto entry = open_entry(store, name);
  ASSERT_TRUE(entry);
  // get, set and remove each refuse to choose between the two items and name their paths under the
  // collection path prefix.
  for (const CredentialError& error : {error_of(entry->get()), error_of(entry->set("x")), error_of(entry->remove())}) {
    EXPECT_EQ(error.kind, Kind::Ambiguous);
    EXPECT_EQ(error.text.rfind("Entry is matched by 2 credentials: /org/freedesktop/secrets/collection/", 0), 0u)
        << error.text;
  }
}

TEST_F(SecretServiceLayout, NewEntryGoesToTheDefaultCollectionWithItsLabel) {
  std::string name = unique_entry("labelled");
  SecretServiceStore store;
  auto entry = open_entry(store, name);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(std::holds_alternative<Done>(entry->set("secret")));

  GError* error = nullptr;
  // Loading collections lets the default alias be resolved and its items listed.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_LOAD_ITEMS, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  int found = 0;
  GList* items = secret_collection_get_items(collection);
  // Counts items whose entry attribute equals this test's name and checks each label: the fixed
  // prefix followed by the name.
  for (GList* item = items; item; item = item->next) {
    GHashTable* attributes = secret_item_get_attributes(SECRET_ITEM(item->data));
    const char* entryName = static_cast<const char*>(g_hash_table_lookup(attributes, "entry"));
    if (entryName && name == entryName) {
      ++found;
      gchar* label = secret_item_get_label(SECRET_ITEM(item->data));
      EXPECT_EQ(std::string(label), "Quillory: " + name);
      g_free(label);
    }
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(collection);
  g_object_unref(service);
  // Exactly one match shows that set created a single item in the default collection.
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(std::holds_alternative<Done>(entry->remove()));
}

}  // namespace
}  // namespace quillory
