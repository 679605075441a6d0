/*
 * Checks the database that a SqlService builds from the registered migrations. It checks that the
 * file and its write-ahead log appear only once load is called, and that the tables, columns and
 * indexes match fixed lists. It also checks that migration_history records each version with a
 * checksum of its script, and that inserted rows take the column defaults. Each test works in its
 * own TempFolder. loaded_service creates and loads the service, select and execute go through it,
 * and inspect reads the file on a connection of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "core/sql/sha256.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

namespace fs = std::filesystem;

TEST(SqlSchema, FreshFolderGetsTheDatabaseOnlyOnTheFirstLoad) {
  TempFolder folder;
  // Constructing the service must not touch the disk: the config folder still does not exist
  // afterwards.
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  EXPECT_FALSE(fs::exists(folder.config()));

  // A statement before load is refused with a text that names the database address, and the
  // refusal still creates no folder.
  Response early = call(service, "select", statement_args("SELECT 1", Json::array()));
  EXPECT_EQ(early.error, "the database sqlite:quillory.db is not loaded");
  EXPECT_FALSE(fs::exists(folder.config()));

  Response loaded = load(service);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  // A successful load answers with the address it loaded.
  EXPECT_EQ(loaded.json, kAddress);
  EXPECT_TRUE(fs::exists(folder.database()));
  // The -wal file beside the database shows the journal is in WAL mode.
  EXPECT_TRUE(fs::exists(folder.config() / "quillory.db-wal"));
  EXPECT_EQ(select(service, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
  // inspect reads the mode through a separate connection, so this shows WAL is stored in the file
  // and not only set on the service's connection.
  EXPECT_EQ(inspect(folder, "PRAGMA journal_mode")[0]["journal_mode"], "wal");
}

TEST(SqlSchema, EveryTableHasItsColumnsInOrder) {
  TempFolder folder;
  auto service = loaded_service(folder);
  // std::map keeps its keys sorted, so iterating the table names gives the same order as the ORDER
  // BY name query below; each column list is in cid order.
  const std::map<std::string, std::vector<std::string>> tables = {
      {"settings", {"key", "value"}},
      {"accounts",
       {"id", "name", "holder_name", "holder_address1", "holder_address2", "holder_city", "holder_state",
        "holder_zip", "holder_phone", "bank_name", "bank_address1", "bank_city", "bank_state", "bank_zip",
        "routing_number", "account_number_enc", "account_last4", "fractional_routing", "account_type",
        "next_check_number", "opening_balance_cents", "signature_data_url", "is_default", "is_active", "created_at",
        "updated_at", "co_holders", "bank_website", "print_bank_address", "print_bank_website",
        "account_fingerprint"}},
      {"transactions",
       {"id", "account_id", "type", "check_number", "date", "payee", "memo", "category", "amount_cents", "status",
        "printed_at", "cleared_at", "voided_at", "void_reason", "created_at", "contact_id"}},
      {"audit_log", {"id", "ts", "action", "account_id", "tx_id", "detail"}},
      {"loans",
       {"id", "borrower_name", "address1", "address2", "city", "state", "zip", "phone", "email", "notes",
        "principal_cents", "annual_rate_pct", "origination_date", "first_payment_date", "term_months",
        "payment_cents", "day_count", "status", "created_at", "escrow_enabled", "escrow_monthly_cents",
        "escrow_cushion_months", "contact_id"}},
      {"loan_events", {"id", "loan_id", "date", "type", "amount_cents", "memo", "created_at", "escrow_cents"}},
      {"escrow_items",
       {"id", "loan_id", "description", "payee", "amount_cents", "first_due_date", "frequency", "created_at"}},
      {"escrow_events",
       {"id", "loan_id", "date", "type", "amount_cents", "item_id", "payee", "memo", "created_at",
        "credits_installments"}},
      {"escrow_rates", {"id", "loan_id", "effective_date", "monthly_cents", "created_at"}},
      {"contacts",
       {"id", "name", "address1", "address2", "city", "state", "zip", "phone", "email", "notes", "created_at"}},
      {"migration_history", {"version", "description", "installed_on", "success", "checksum", "execution_time"}},
  };
  std::vector<std::string> present;
  // Names beginning with sqlite are excluded so SQLite's internal tables are not counted as
  // schema.
  for (const Json& row : select(*service, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                          "'sqlite%' ORDER BY name"))
    present.push_back(row["name"]);
  std::vector<std::string> expected;
  // The expected table list is built from the map's keys, so adding a table to the map also adds
  // it to this check.
  for (const auto& [name, columns] : tables) expected.push_back(name);
  EXPECT_EQ(present, expected);

  for (const auto& [table, columns] : tables) {
    std::vector<std::string> actual;
    for (const Json& row : select(*service, "SELECT name FROM pragma_table_info($1) ORDER BY cid",
                                  Json::array({table})))
      actual.push_back(row["name"]);
    EXPECT_EQ(actual, columns) << table;
  }

  std::vector<std::string> indexes;
  // sql IS NOT NULL keeps only explicitly created indexes; the automatic indexes SQLite makes for
  // PRIMARY KEY and UNIQUE constraints have a NULL sql and are left out.
  for (const Json& row : select(*service, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                                          "ORDER BY name"))
    indexes.push_back(row["name"]);
  EXPECT_EQ(indexes, (std::vector<std::string>{"ix_audit_tx", "ix_contacts_name", "ix_escrow_events",
                                               "ix_escrow_items", "ix_loan_events", "ix_tx_account_date",
                                               "ix_tx_status", "ux_accounts_fingerprint", "ux_tx_check_number"}));
  // The schema must hold no triggers and no views.
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM sqlite_master WHERE type IN ('trigger','view')")[0]["n"], 0);
}

TEST(SqlSchema, HistoryHoldsEightSuccessfulVersions) {
  TempFolder folder;
  auto service = loaded_service(folder);
  auto migrations = quillory_migrations();
  Json rows = select(*service, "SELECT * FROM migration_history ORDER BY version");
  // There is one history row per registered migration, and the rows are matched to the list by
  // position after ordering by version.
  ASSERT_EQ(rows.size(), migrations.size());
  const std::regex timestamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]["version"], migrations[i].version);
    EXPECT_EQ(rows[i]["description"], migrations[i].description);
    EXPECT_EQ(rows[i]["success"], 1);
    // The stored checksum is the SHA-256 hex of the migration's script text, so editing a script
    // makes it differ from the recorded row.
    EXPECT_EQ(rows[i]["checksum"], sha256_hex(migrations[i].script));
    // installed_on must be text of the form YYYY-MM-DD HH:MM:SS.
    EXPECT_TRUE(std::regex_match(rows[i]["installed_on"].get<std::string>(), timestamp));
    EXPECT_GE(rows[i]["execution_time"].get<std::int64_t>(), 0);
  }
  // coalesce turns an empty history into 0; here the highest successful version must be 8.
  EXPECT_EQ(select(*service, "SELECT coalesce(max(version),0) v FROM migration_history WHERE success=1")[0]["v"], 8);
}

TEST(SqlSchema, RegisteredMigrationsAreTheEightVersions) {
  // Needs no database: it checks only the list the service is built from.
  auto migrations = quillory_migrations();
  const char* descriptions[] = {"initial schema",
                                "loans",
                                "loan escrow",
                                "escrow rate history and prepayment credit",
                                "contacts",
                                "account co-holders and bank website",
                                "what the bank block on a check prints",
                                "account fingerprint (no duplicate accounts)"};
  // Versions must run 1 through 8 in list order, each an Up migration with a non-empty script.
  ASSERT_EQ(migrations.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(migrations[i].version, i + 1);
    EXPECT_EQ(migrations[i].description, descriptions[i]);
    EXPECT_EQ(migrations[i].kind, MigrationKind::Up);
    EXPECT_FALSE(migrations[i].script.empty());
  }
}

TEST(SqlSchema, OptionalColumnsDefaultToTheEmptyText) {
  TempFolder folder;
  auto service = loaded_service(folder);
  // Only six account columns are given, so every other column shows its default.
  execute(*service,
          "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
          "VALUES('Main','Ann','Bank','011000015','sealed','6789')");
  Json account = select(*service, "SELECT * FROM accounts")[0];
  for (const char* column : {"holder_address1", "holder_address2", "holder_city", "holder_state", "holder_zip",
                             "holder_phone", "bank_address1", "bank_city", "bank_state", "bank_zip",
                             "fractional_routing", "bank_website"})
    EXPECT_EQ(account[column], "") << column;
  EXPECT_EQ(account["account_type"], "checking");
  EXPECT_EQ(account["next_check_number"], 1001);
  EXPECT_EQ(account["opening_balance_cents"], 0);
  // These two columns default to NULL rather than empty text, unlike the address and bank columns
  // above.
  EXPECT_EQ(account["signature_data_url"], nullptr);
  EXPECT_EQ(account["is_default"], 0);
  EXPECT_EQ(account["is_active"], 1);
  EXPECT_EQ(account["co_holders"], "[]");
  EXPECT_EQ(account["print_bank_address"], 1);
  EXPECT_EQ(account["print_bank_website"], 0);
  EXPECT_EQ(account["account_fingerprint"], nullptr);
  // created_at is filled in by a default in the YYYY-MM-DD HH:MM:SS form.
  EXPECT_TRUE(std::regex_match(account["created_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  execute(*service, "INSERT INTO transactions(account_id,type,date,amount_cents) VALUES(1,'deposit','2024-05-01',500)");
  Json entry = select(*service, "SELECT * FROM transactions")[0];
  // A new transaction starts as pending; payee, memo and category default to empty text, while the
  // dates, check number and contact stay NULL.
  EXPECT_EQ(entry["status"], "pending");
  for (const char* column : {"payee", "memo", "category"}) EXPECT_EQ(entry[column], "") << column;
  for (const char* column : {"check_number", "printed_at", "cleared_at", "voided_at", "void_reason", "contact_id"})
    EXPECT_EQ(entry[column], nullptr) << column;

  execute(*service,
          "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,origination_date,first_payment_date,"
          "term_months,payment_cents) VALUES('Bo',100000,6.5,'2024-01-15','2024-02-15',12,8600)");
  Json loan = select(*service, "SELECT day_count, status, escrow_enabled, escrow_monthly_cents, "
                               "escrow_cushion_months, contact_id, notes FROM loans")[0];
  // Comparing the dump text also checks that key order follows the SELECT list and that the
  // integer defaults stay integers (0, not 0.0).
  EXPECT_EQ(loan.dump(), R"({"day_count":"30/360","status":"active","escrow_enabled":0,"escrow_monthly_cents":0,)"
                         R"("escrow_cushion_months":0,"contact_id":null,"notes":""})");
}

}  // namespace
}  // namespace quillory::sqltest
