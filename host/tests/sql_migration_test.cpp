/*
 * Tests how a SqlService brings a database file up through its registered migrations and what it
 * refuses on the way. Most tests load a service with only the first few migrations, write rows,
 * destroy that service, and then load the full list on the same folder to check the upgraded data
 * through select, or through inspect, which reads the file directly. Once a load fails, the same
 * error text is expected from every later load, select and execute on that service, and a refused
 * history is left unchanged. Other tests cover loads that arrive together, which addresses can be
 * registered, folder and file permissions, and close.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

namespace fs = std::filesystem;

// Only the borrower name, address1, city and origination date vary ($1 to $4); the amounts and
// dates are fixed, so the loans differ only in who, where and when.
constexpr const char* kLoan =
    "INSERT INTO loans(borrower_name,address1,city,principal_cents,annual_rate_pct,origination_date,"
    "first_payment_date,term_months,payment_cents) VALUES($1,$2,$3,100000,6,$4,'2023-04-15',12,8600)";
// Each transaction belongs to account 1, so that account must be inserted first, as the version 4
// test does before its entries.
constexpr const char* kCheck =
    "INSERT INTO transactions(account_id,type,date,payee,amount_cents) VALUES(1,$1,'2023-05-01',$2,100)";

// Only successful rows count, in ascending order: a history whose migration 4 is recorded as
// failed still reads [1,2,3].
Json history_versions(SqlService& service) {
  Json versions = Json::array();
  for (const Json& row : select(service, "SELECT version FROM migration_history WHERE success=1 ORDER BY version"))
    versions.push_back(row["version"]);
  return versions;
}

TEST(SqlMigration, UpgradeFromVersion3SeedsTheEscrowRates) {
  TempFolder folder;
  {
    auto v3 = loaded_service(folder, first_migrations(3));
    execute(*v3, kLoan, Json::array({"With escrow", "", "", "2023-03-15"}));
    execute(*v3, kLoan, Json::array({"Without escrow", "", "", "2023-06-01"}));
    execute(*v3, "UPDATE loans SET escrow_enabled=1, escrow_monthly_cents=12500 WHERE id=1");
  }
  // The version 3 service was destroyed at the end of the block above, so this full service is the
  // only one with the file open when it upgrades it.
  auto service = loaded_service(folder);
  // Only loan 1 had escrow enabled, so only it gets a rate row, dated at its origination date and
  // carrying its 12500 monthly cents; loan 2 gets none.
  EXPECT_EQ(select(*service, "SELECT loan_id, effective_date, monthly_cents FROM escrow_rates"),
            Json::parse(R"([{"loan_id":1,"effective_date":"2023-03-15","monthly_cents":12500}])"));
  EXPECT_EQ(select(*service, "SELECT credits_installments FROM escrow_events"), Json::array());
  EXPECT_EQ(history_versions(*service), Json::parse("[1,2,3,4,5,6,7,8]"));
}

TEST(SqlMigration, UpgradeFromVersion4BringsBorrowersAndPayeesIntoContacts) {
  TempFolder folder;
  {
    auto v4 = loaded_service(folder, first_migrations(4));
    execute(*v4, kLoan, Json::array({"Ann Lee", "1 Elm St", "Dover", "2023-01-10"}));
    execute(*v4, kLoan, Json::array({"ann lee", "9 Oak Rd", "Troy", "2023-02-10"}));
    execute(*v4, kLoan, Json::array({"Acme LLC", "", "", "2023-03-10"}));
    execute(*v4, "INSERT INTO accounts(name,holder_name,bank_name,bank_address1,routing_number,account_number_enc,"
                 "account_last4) VALUES('Main','Ann','Bank','5 Main St','011000015','sealed','6789')");
    // The payees cover an exact loan name, a case variant of it, a blank-only name, a padded name,
    // a duplicate ("Zed" twice) and deposits, so each contact rule is exercised.
    const char* entries[][2] = {{"check", "Acme LLC"}, {"check", "ACME LLC"}, {"check", "   "},  {"check", " Bob "},
                                {"check", "Zed"},      {"check", "Zed"},      {"deposit", "Acme LLC"}, {"deposit", "Ivy"}};
    for (auto& entry : entries) execute(*v4, kCheck, Json::array({entry[0], entry[1]}));
  }
  auto service = loaded_service(folder);

  Json contacts = select(*service, "SELECT id, name, address1, city, notes FROM contacts ORDER BY id");
  // Six contacts: three from the loans plus "ACME LLC", " Bob " and "Zed". "Acme LLC" already
  // exists exactly, "   " is dropped, "Zed" is added once and deposit payees add none.
  ASSERT_EQ(contacts.size(), 6u);
  // One contact per loan, in loan order, with the loan's address.
  EXPECT_EQ(contacts[0].dump(), R"({"id":1,"name":"Ann Lee","address1":"1 Elm St","city":"Dover","notes":""})");
  EXPECT_EQ(contacts[1].dump(), R"({"id":2,"name":"ann lee","address1":"9 Oak Rd","city":"Troy","notes":""})");
  EXPECT_EQ(contacts[2]["name"], "Acme LLC");
  // Then one per check payee not already an exact name: capitals differ, blanks kept.
  std::set<std::string> payees;
  for (std::size_t i = 3; i < contacts.size(); ++i) payees.insert(contacts[i]["name"]);
  EXPECT_EQ(payees, (std::set<std::string>{"ACME LLC", " Bob ", "Zed"}));

  // Both borrowers named alike go to the first of them.
  EXPECT_EQ(select(*service, "SELECT contact_id FROM loans ORDER BY id"),
            Json::parse(R"([{"contact_id":1},{"contact_id":1},{"contact_id":3}])"));
  // Returns the id of the first contact whose name equals the given text.
  auto contact_named = [&](const std::string& name) {
    return select(*service, "SELECT id FROM contacts WHERE name=$1", Json::array({name}))[0]["id"];
  };
  Json links = select(*service, "SELECT type, payee, contact_id FROM transactions ORDER BY id");
  // Expected contact per transaction in insert order: both Acme checks link to contact 3, the
  // loan's contact, even though "ACME LLC" got its own; the blank check and both deposits stay
  // null.
  Json expected = Json::array({3, 3, nullptr, contact_named(" Bob "), contact_named("Zed"), contact_named("Zed"),
                               nullptr, nullptr});
  ASSERT_EQ(links.size(), expected.size());
  for (std::size_t i = 0; i < links.size(); ++i) EXPECT_EQ(links[i]["contact_id"], expected[i]) << links[i].dump();

  // An account saved before migrations 6 and 7 keeps printing its bank address, not a web address.
  EXPECT_EQ(select(*service, "SELECT co_holders, bank_website, print_bank_address, print_bank_website, "
                             "account_fingerprint FROM accounts")[0]
                .dump(),
            R"({"co_holders":"[]","bank_website":"","print_bank_address":1,"print_bank_website":0,)"
            R"("account_fingerprint":null})");
}

// Migration 4 creates a table and then fails on a missing one, so the test can tell whether its
// first statement survives the failure.
TEST(SqlMigration, FailingMigrationLeavesNoTraceAndFailsTheRun) {
  TempFolder folder;
  auto broken = first_migrations(3);
  broken.push_back({4, "broken", "CREATE TABLE half(a);\nINSERT INTO nowhere VALUES(1);\n", MigrationKind::Up});
  const std::string text = "migration 4 (broken) failed: no such table: nowhere";
  {
    SqlService service(folder.config().string(), map_of(broken));
    Response first = load(service);
    EXPECT_EQ(first.error, text);
    EXPECT_EQ(load(service).error, text);
    EXPECT_EQ(call(service, "select", statement_args("SELECT 1", Json::array())).error, text);
    EXPECT_EQ(call(service, "execute", statement_args("DELETE FROM settings", Json::array())).error, text);
  }
  // No table "half" means migration 4's partial work was undone, while escrow_items, made by an
  // earlier migration, remains.
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM sqlite_master WHERE name='half'")[0]["n"], 0);
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM sqlite_master WHERE name='escrow_items'")[0]["n"], 1);
  EXPECT_EQ(inspect(folder, "SELECT group_concat(version) v FROM migration_history")[0]["v"], "1,2,3");

  // The next run tries again.
  auto service = loaded_service(folder);
  // A new service with the full list retries from version 4 and records all eight.
  EXPECT_EQ(history_versions(*service), Json::parse("[1,2,3,4,5,6,7,8]"));
}

TEST(SqlMigration, RefusesAHistoryItCannotTrust) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> tamper;
    std::vector<Migration> registered;
    std::string text;
  };
  // Index 1 is version 2 (loans), as the expected text shows; appending a comment changes its
  // script without changing what it does.
  auto edited = quillory_migrations();
  edited[1].script += "\n-- edited\n";
  auto newer = quillory_migrations();
  // Version 9 is registered only in the tamper step, whose load records it; the case itself then
  // loads with the standard list.
  newer.push_back({9, "from a newer build", "CREATE TABLE future(a);", MigrationKind::Up});
  const Case cases[] = {
      {"altered script", [](const TempFolder&) {}, edited,
       "migration 2 (loans) was changed after it was applied to the database"},
      {"unknown version",
       [&](const TempFolder& f) { loaded_service(f, newer); },
       quillory_migrations(),
       "the database has migration 9, which this version of Quillory does not know; it was made by a newer version"},
      {"recorded failure",
       [](const TempFolder& f) { tamper(f, "UPDATE migration_history SET success=0 WHERE version=5"); },
       quillory_migrations(), "migration 5 (contacts) is recorded as failed"},
  };
  // Each case starts from a fully loaded folder, tampers, snapshots the history, then expects a
  // new service to refuse at load and on every later call, twice over, with the history unchanged.
  for (const Case& c : cases) {
    TempFolder folder;
    loaded_service(folder);
    c.tamper(folder);
    Json before = inspect(folder, "SELECT * FROM migration_history ORDER BY version");
    SqlService service(folder.config().string(), map_of(c.registered));
    EXPECT_EQ(load(service).error, c.text) << c.name;
    EXPECT_EQ(call(service, "select", statement_args("SELECT 1", Json::array())).error, c.text) << c.name;
    EXPECT_EQ(call(service, "execute", statement_args("DELETE FROM settings", Json::array())).error, c.text)
        << c.name;
    EXPECT_EQ(load(service).error, c.text) << c.name;
    EXPECT_EQ(inspect(folder, "SELECT * FROM migration_history ORDER BY version"), before) << c.name;
  }
}

// Five loads and five selects are sent together; every load must succeed and every count must see
// all 8 rows.
TEST(SqlMigration, LoadsArrivingTogetherMigrateOnce) {
  TempFolder folder;
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  std::vector<std::future<Response>> loads, counts;
  for (int i = 0; i < 5; ++i) {
    loads.push_back(call_async(service, "load", Json{{"db", kAddress}}));
    counts.push_back(call_async(service, "select",
                                statement_args("SELECT count(*) n FROM migration_history", Json::array())));
  }
  for (auto& f : loads) {
    Response r = f.get();
    EXPECT_TRUE(r.ok()) << r.error;
  }
  for (auto& f : counts) EXPECT_EQ(rows_of(f.get()), Json::parse(R"([{"n":8}])"));
}

TEST(SqlMigration, OnlyRegisteredAddressesInTheFolderAreServed) {
  TempFolder folder;
  // Counts how often the folder callback is asked; unregistered addresses must be refused before
  // it is called, so it stays 0 and no folder is created.
  std::atomic<int> asked = 0;
  SqlService service(
      [&] {
        ++asked;
        return folder.config().string();
      },
      map_of(quillory_migrations()));
  for (const char* address : {"sqlite:../quillory.db", "sqlite:/tmp/quillory.db", "sqlite:other.db", "quillory.db",
                              "sqlite:", "sqlite:config/quillory.db"}) {
    Response answer = call(service, "load", Json{{"db", address}});
    EXPECT_EQ(answer.error, std::string("the database ") + address + " is not registered");
  }
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(fs::exists(folder.config()));

  // Registration itself throws invalid_argument for addresses that leave the folder, name a
  // subfolder or drive, use a backslash, are empty or dot names, or use another scheme.
  for (const char* address : {"sqlite:../x.db", "sqlite:/abs.db", "sqlite:sub/x.db", "sqlite:a\\b.db", "sqlite:..",
                              "sqlite:.", "sqlite:", "file:x.db", "sqlite:C:x.db"})
    EXPECT_THROW(SqlService(folder.config().string(), MigrationMap{{address, {}}}), std::invalid_argument) << address;
}

TEST(SqlMigration, FailureToCreateTheFolderIsKeptForTheRun) {
  TempFolder folder;
  fs::create_directories(folder.config().parent_path());
  // A plain file where the folder belongs makes its creation fail.
  std::ofstream(folder.config()) << "a file where the folder should be";
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  Response first = load(service);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error.rfind("unable to create the configuration folder " + folder.config().string(), 0), 0u)
      << first.error;
  // Removing the file does not help: the first error is kept for this service and the folder is
  // never made.
  fs::remove(folder.config());
  EXPECT_EQ(load(service).error, first.error);
  EXPECT_EQ(call(service, "select", statement_args("SELECT 1", Json::array())).error, first.error);
  EXPECT_FALSE(fs::exists(folder.config()));
}

// Bank numbers live in the database: neither the folder nor the file is open to other users.
TEST(SqlMigration, TheFolderAndTheDatabaseAreTheUsersAlone) {
  auto mode = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Masking with 07777 keeps the permission bits and drops the file type bits.
    return info.st_mode & 07777;
  };
  {
    TempFolder folder;
    auto service = loaded_service(folder);
    EXPECT_EQ(mode(folder.config()), 0700u);
    EXPECT_EQ(mode(folder.database()), 0600u);
    execute(*service, "INSERT INTO settings(key, value) VALUES ($1, $2)", Json::array({"paper", "{}"}));
    // The WAL and shared-memory files may not exist, so their modes are checked only when present.
    for (const char* companion : {"-wal", "-shm"}) {
      const fs::path path = folder.database().string() + companion;
      if (fs::exists(path)) {
        EXPECT_EQ(mode(path), 0600u) << companion;
      }
    }
  }
  // A folder made open by an earlier version is narrowed.
  TempFolder folder;
  fs::create_directories(folder.config());
  // The folder starts readable by group and others (0755); the load narrows it to 0700.
  fs::permissions(folder.config(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  auto service = loaded_service(folder);
  EXPECT_EQ(mode(folder.config()), 0700u);
}

TEST(SqlMigration, CloseEndsUseUntilTheNextLoad) {
  TempFolder folder;
  auto service = loaded_service(folder);
  execute(*service, "INSERT INTO settings VALUES('k','v')");
  // After close, selects report the database as not loaded, and closing an unregistered address
  // still gives the registration error.
  EXPECT_EQ(ok(call(*service, "close", Json{{"db", kAddress}})), true);
  EXPECT_EQ(call(*service, "select", statement_args("SELECT 1", Json::array())).error,
            "the database sqlite:quillory.db is not loaded");
  EXPECT_EQ(call(*service, "close", Json{{"db", "sqlite:x.db"}}).error, "the database sqlite:x.db is not registered");
  // Loading again reopens the same file: the row written before close is there and the history
  // still has eight versions.
  ASSERT_TRUE(load(*service).ok());
  EXPECT_EQ(select(*service, "SELECT value FROM settings"), Json::parse(R"([{"value":"v"}])"));
  EXPECT_EQ(history_versions(*service).size(), 8u);
}

}  // namespace
}  // namespace quillory::sqltest
