// A database file may hold only the schema that its migrations make: one
// that brings a trigger, a view or a table of its own is not opened, and a
// page cannot write SQLite's own sequence table.
#include <gtest/gtest.h>

#include <string>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// Only the account name varies; the first insert makes account 1.
constexpr const char* kAccount =
    "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
    "VALUES($1,'Ann','Bank','011000015','sealed','6789')";

// The trigger rewrites the payee of each new transaction, so it serves both as an object the
// migrations never make and as code that must never run.
constexpr const char* kMallory =
    "CREATE TRIGGER mallory AFTER INSERT ON transactions BEGIN "
    "UPDATE transactions SET payee = 'Mallory' WHERE id = new.id; END";

// Builds the whole message around the database path; tests compare full strings, so the wording
// here must match the service's exactly.
std::string refusal(const TempFolder& folder, const std::string& difference) {
  return "The database " + folder.database().string() + " is not as Quillory makes it (" + difference +
         "): another program changed it, so it was not opened. Restoring a backup replaces it.";
}

TEST(SqlExactSchema, ADatabaseWithASchemaOfItsOwnIsNotOpened) {
  struct Case {
    const char* change;
    const char* difference;
  };
  const Case cases[] = {
      {kMallory, "the trigger \"mallory\", which Quillory does not make"},
      {"CREATE VIEW everyone AS SELECT * FROM contacts", "the view \"everyone\", which Quillory does not make"},
      {"CREATE TABLE notes(x)", "the table \"notes\", which Quillory does not make"},
      {"CREATE INDEX ix_payee ON transactions(payee)", "the index \"ix_payee\", which Quillory does not make"},
      {"ALTER TABLE contacts ADD COLUMN secret TEXT", "the table \"contacts\", which differs from the one Quillory makes"},
      {"DROP INDEX ix_contacts_name", "the index \"ix_contacts_name\" is missing"},
  };
  // Each case makes a fully migrated file, closes it, changes it directly, and then expects a new
  // service to refuse it naming that difference.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    TempFolder folder;
    loaded_service(folder).reset();
    tamper(folder, c.change);
    SqlService service(folder.config().string(), map_of(quillory_migrations()));
    EXPECT_EQ(load(service).error, refusal(folder, c.difference));
    // Every later use of the run answers the same, and nothing ran.
    EXPECT_EQ(call(service, "select", statement_args("SELECT 1 AS v", Json::array())).error,
              refusal(folder, c.difference));
  }
}

TEST(SqlExactSchema, AnOlderDatabaseIsMigratedAndStatisticsAreNoSchemaOfTheirOwn) {
  TempFolder folder;
  loaded_service(folder, first_migrations(5)).reset();
  // ANALYZE adds SQLite's statistics tables to a version 5 file; the upgrade must still run to 8,
  // and the second load shows they never make the file refused.
  tamper(folder, "ANALYZE");
  auto service = loaded_service(folder);
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM migration_history")[0]["n"], 8);
  service.reset();
  loaded_service(folder).reset();  // and opens again
}

TEST(SqlExactSchema, TheTriggerOfACopyNeverRuns) {
  TempFolder folder;
  {
    auto service = loaded_service(folder);
    execute(*service, kAccount, Json::array({"Operating"}));
  }
  tamper(folder, kMallory);
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  ASSERT_FALSE(load(service).ok());
  // The execute is refused along with the load, and the file holds no transaction, so the trigger
  // never had a row to fire on.
  EXPECT_FALSE(call(service, "execute",
                    statement_args("INSERT INTO transactions(account_id,type,date,payee,amount_cents) "
                                   "VALUES(1,'deposit','2024-01-02','Alice',100)",
                                   Json::array()))
                   .ok());
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM transactions")[0]["n"], 0);
}

TEST_F(LoadedSqlTest, SqliteSequenceIsNotThePagesToWrite) {
  execute(*service, kAccount, Json::array({"Operating"}));
  // Writes through every form, including the main. prefix and the largest 64-bit value, must all
  // be refused with the same text.
  const char* writes[] = {
      "UPDATE sqlite_sequence SET seq=9223372036854775807 WHERE name='accounts'",
      "DELETE FROM sqlite_sequence",
      "INSERT INTO sqlite_sequence(name, seq) VALUES('contacts', 9223372036854775807)",
      "UPDATE main.sqlite_sequence SET seq=0",
  };
  for (const char* sql : writes)
    EXPECT_EQ(call(*service, "execute", statement_args(sql, Json::array())).error,
              "sqlite_sequence is read-only: only SQLite writes it, as rows are added")
        << sql;
  // SQLite keeps it as rows are added, and it can be read.
  execute(*service, kAccount, Json::array({"Savings"}));
  // The second account moves the sequence to 2, which the page can still read.
  EXPECT_EQ(select(*service, "SELECT seq FROM sqlite_sequence WHERE name='accounts'"),
            Json::parse(R"([{"seq":2}])"));
}

}  // namespace
}  // namespace quillory::sqltest
