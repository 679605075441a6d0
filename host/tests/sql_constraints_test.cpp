/*
 * Checks the schema's rules through the service and directly on pooled connections: CHECK, NOT
 * NULL, UNIQUE and foreign key refusals, ids that are never reused, cascading deletes and SET
 * NULL, and waiting on a locked database. The SqlConstraints fixture creates two accounts and one
 * loan for the tests to refer to. outcome() turns each statement's answer into its refusal text,
 * so a test compares the exact wording that SQLite gives back. A replacement SQLite file layer
 * counts sleeps, which shows that a statement blocked by another connection's write lock retries
 * instead of failing at once.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>

#include "core/sql/connection_pool.h"
#include "core/sql/sql_error.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// $1 is the routing number, $2 the account type and $3 the fingerprint, which may be null.
constexpr const char* kAccount =
    "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4"
    ",account_type,account_fingerprint) VALUES('Main','Ann','Bank',$1,'sealed','6789',$2,$3)";
// Parameters are account, type, check number, amount and status, in that order.
constexpr const char* kEntry =
    "INSERT INTO transactions(account_id,type,check_number,date,amount_cents,status) VALUES($1,$2,$3,'2024-05-01',$4,$5)";
// Parameters are principal, annual rate, term in months, payment, day count and contact, in that
// order.
constexpr const char* kLoan =
    "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,origination_date,first_payment_date,"
    "term_months,payment_cents,day_count,contact_id) VALUES('Bo',$1,$2,'2024-01-15','2024-02-15',$3,$4,$5,$6)";

class SqlConstraints : public LoadedSqlTest {
 protected:
  void SetUp() override {
    // Accounts 1 and 2 share a routing number and differ only in type. Neither has a fingerprint.
    execute(*service, kAccount, Json::array({"011000015", "checking", nullptr}));  // account 1
    execute(*service, kAccount, Json::array({"011000015", "savings", nullptr}));   // account 2
    // Loan 1, with no contact, is what the loan_events, escrow and escrow_rates inserts below
    // point at.
    execute(*service, kLoan, Json::array({100000, 6.5, 12, 8600, "30/360", nullptr}));  // loan 1
  }

  // The refusal text, or "" when the statement ran.
  std::string outcome(const char* sql, Json values) {
    Response answer = call(*service, "execute", statement_args(sql, std::move(values)));
    // Compares the error text whole, so a change to a constraint's wording or to how errors are
    // reported shows up as a test failure.
    return answer.ok() ? "" : answer.error;
  }
};

TEST_F(SqlConstraints, ChecksRefuseValuesThatBreakTheRules) {
  struct Case {
    const char* sql;
    Json values;
    const char* refusal;  // "" when accepted
  };
  // Each rule is paired with cases on both sides of it where one exists: 8 and 10 digit routing
  // numbers fail, a 9-letter one passes because only the length is checked, a zero amount and a
  // zero rate pass, and "Actual/365" fails where "actual/365" passes because the IN check is
  // case-sensitive.
  const Case cases[] = {
      {kAccount, Json::array({"01100001", "checking", nullptr}), "CHECK constraint failed: length(routing_number) = 9"},
      {kAccount, Json::array({"0110000150", "checking", nullptr}),
       "CHECK constraint failed: length(routing_number) = 9"},
      {kAccount, Json::array({"abcdefghi", "checking", nullptr}), ""},
      {kAccount, Json::array({"011000015", "business", nullptr}),
       "CHECK constraint failed: account_type IN ('checking','savings')"},
      {kEntry, Json::array({1, "fee", nullptr, 100, "pending"}), "CHECK constraint failed: type IN "
                                                                  "('check','deposit','withdrawal','ach','transfer',"
                                                                  "'interest','adjustment')"},
      {kEntry, Json::array({1, "deposit", nullptr, 100, "deleted"}),
       "CHECK constraint failed: status IN ('pending','queued','printed','cleared','voided')"},
      {kEntry, Json::array({1, "deposit", nullptr, -1, "pending"}), "CHECK constraint failed: amount_cents >= 0"},
      {kEntry, Json::array({1, "deposit", nullptr, 0, "pending"}), ""},
      {kEntry, Json::array({99, "deposit", nullptr, 100, "pending"}), "FOREIGN KEY constraint failed"},
      {kLoan, Json::array({0, 6.5, 12, 8600, "30/360", nullptr}), "CHECK constraint failed: principal_cents > 0"},
      {kLoan, Json::array({100000, -1, 12, 8600, "30/360", nullptr}), "CHECK constraint failed: annual_rate_pct >= 0"},
      {kLoan, Json::array({100000, 0, 12, 8600, "30/360", nullptr}), ""},
      {kLoan, Json::array({100000, 6.5, 0, 8600, "30/360", nullptr}), "CHECK constraint failed: term_months > 0"},
      {kLoan, Json::array({100000, 6.5, 12, 0, "30/360", nullptr}), "CHECK constraint failed: payment_cents > 0"},
      {kLoan, Json::array({100000, 6.5, 12, 8600, "Actual/365", nullptr}),
       "CHECK constraint failed: day_count IN ('30/360','actual/365')"},
      {kLoan, Json::array({100000, 6.5, 12, 8600, "actual/365", nullptr}), ""},
      {kLoan, Json::array({100000, 6.5, 12, 8600, "30/360", 42}), "FOREIGN KEY constraint failed"},
      {"INSERT INTO loan_events(loan_id,date,type,amount_cents) VALUES(1,'2024-02-15',$1,$2)",
       Json::array({"escrow", 100}), "CHECK constraint failed: type IN ('payment','extra_principal','advance')"},
      {"INSERT INTO loan_events(loan_id,date,type,amount_cents) VALUES(1,'2024-02-15',$1,$2)",
       Json::array({"payment", 0}), "CHECK constraint failed: amount_cents > 0"},
      {"INSERT INTO escrow_items(loan_id,description,amount_cents,first_due_date,frequency) "
       "VALUES(1,'Tax',$1,'2024-06-01',$2)",
       Json::array({100, "weekly"}),
       "CHECK constraint failed: frequency IN ('annual','semiannual','quarterly','monthly','once')"},
      {"INSERT INTO escrow_events(loan_id,date,type,amount_cents) VALUES(1,'2024-02-15',$1,$2)",
       Json::array({"payment", 100}), "CHECK constraint failed: type IN ('deposit','disbursement','refund')"},
      {"INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) VALUES(1,'2024-01-15',$1)", Json::array({-1}),
       "CHECK constraint failed: monthly_cents >= 0"},
      {"INSERT INTO audit_log(action,detail) VALUES($1,$2)", Json::array({"voided", nullptr}),
       "NOT NULL constraint failed: audit_log.detail"},
      {"INSERT INTO audit_log(action) VALUES($1)", Json::array({nullptr}),
       "NOT NULL constraint failed: audit_log.action"},
  };
  // Each case runs as its own statement, so a refusal in one leaves the next unaffected apart from
  // rows that accepted cases added.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.sql, c.values), c.refusal) << c.sql << " " << c.values.dump();

  // Leaving out detail and account_id gives an empty detail and a null account, and the insert
  // runs even though no transaction 7 exists.
  execute(*service, "INSERT INTO audit_log(action,tx_id) VALUES('check_printed',7)");
  EXPECT_EQ(select(*service, "SELECT detail, account_id FROM audit_log")[0].dump(), R"({"detail":"","account_id":null})");
}

TEST_F(SqlConstraints, CheckNumberIsUsedOncePerAccount) {
  const std::string duplicate = "UNIQUE constraint failed: transactions.account_id, transactions.check_number";
  // A voided check still holds its number, so the next check 1001 on account 1 is refused.
  EXPECT_EQ(outcome(kEntry, Json::array({1, "check", 1001, 100, "voided"})), "");
  EXPECT_EQ(outcome(kEntry, Json::array({1, "check", 1001, 200, "queued"})), duplicate);
  // The same number on account 2 is accepted, because uniqueness covers the pair of account and
  // number.
  EXPECT_EQ(outcome(kEntry, Json::array({2, "check", 1001, 200, "queued"})), "");
  // Entries with a null check number never collide, so three deposits add three rows: with the two
  // checks that makes 5.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outcome(kEntry, Json::array({1, "deposit", nullptr, 5, "pending"})), "");
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM transactions")[0]["n"], 5);
}

TEST_F(SqlConstraints, FingerprintIsUniqueWhenPresent) {
  // The first fingerprint goes in and the same one again is refused, while the accounts 1 and 2
  // with null fingerprints do not conflict.
  EXPECT_EQ(outcome(kAccount, Json::array({"011000015", "checking", "fp-1"})), "");
  EXPECT_EQ(outcome(kAccount, Json::array({"011000015", "checking", "fp-1"})),
            "UNIQUE constraint failed: accounts.account_fingerprint");
  // Accounts 1 and 2 have no fingerprint yet.
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM accounts WHERE account_fingerprint IS NULL")[0]["n"], 2);
}

TEST_F(SqlConstraints, EscrowRateIsOnePerLoanAndDate) {
  const char* insert = "INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) VALUES(1,'2024-03-01',$1)";
  EXPECT_EQ(outcome(insert, Json::array({100})), "");
  EXPECT_EQ(outcome(insert, Json::array({200})),
            "UNIQUE constraint failed: escrow_rates.loan_id, escrow_rates.effective_date");
  // The upsert replaces the stored 100 with 300 on the same loan and date, leaving one row.
  execute(*service,
          "INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) VALUES(1,'2024-03-01',$1) "
          "ON CONFLICT(loan_id,effective_date) DO UPDATE SET monthly_cents=excluded.monthly_cents",
          Json::array({300}));
  EXPECT_EQ(select(*service, "SELECT monthly_cents FROM escrow_rates"), Json::parse(R"([{"monthly_cents":300}])"));
}

TEST_F(SqlConstraints, IdsAreNeverHandedOutTwice) {
  struct Table {
    const char* name;
    const char* insert;
  };
  const Table tables[] = {
      {"accounts", "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4)"
                   " VALUES('x','x','x','011000015','x','x')"},
      {"transactions", "INSERT INTO transactions(account_id,type,date,amount_cents) VALUES(1,'deposit','2024-01-01',1)"},
      {"audit_log", "INSERT INTO audit_log(action) VALUES('voided')"},
      {"loans", "INSERT INTO loans(borrower_name,principal_cents,annual_rate_pct,origination_date,first_payment_date,"
                "term_months,payment_cents) VALUES('x',1,0,'2024-01-01','2024-02-01',1,1)"},
      {"loan_events", "INSERT INTO loan_events(loan_id,date,type,amount_cents) VALUES(1,'2024-02-01','payment',1)"},
      {"escrow_items", "INSERT INTO escrow_items(loan_id,description,amount_cents,first_due_date) "
                       "VALUES(1,'Tax',1,'2024-01-01')"},
      {"escrow_events", "INSERT INTO escrow_events(loan_id,date,type,amount_cents) VALUES(1,'2024-01-01','deposit',1)"},
      {"escrow_rates", "INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) "
                       "VALUES(1,'2030-01-01',1)"},
      {"contacts", "INSERT INTO contacts(name) VALUES('x')"},
  };
  for (const Table& t : tables) {
    // The second element of the execute answer is the new row's id.
    std::int64_t first = execute(*service, t.insert)[1];
    ASSERT_GT(first, 0) << t.name;
    execute(*service, std::string("DELETE FROM ") + t.name + " WHERE id=$1", Json::array({first}));
    std::int64_t second = execute(*service, t.insert)[1];
    // After the first row is deleted, its id must not come back: the next insert gets a larger
    // one.
    EXPECT_GT(second, first) << t.name;
  }
}

// Every connection the bridge hands out must enforce the schema's foreign keys.
TEST_F(SqlConstraints, ForeignKeysHoldOnEveryPooledConnection) {
  // Opens a pool of its own on the database file, separate from the service's pool, to inspect the
  // connections it hands out.
  auto pool = ConnectionPool::open(folder.database().string());
  std::vector<ConnectionPool::Lease> leases;
  // Holding all kDefaultSize leases at once makes each one a different connection, so each is
  // checked in turn.
  for (std::size_t i = 0; i < ConnectionPool::kDefaultSize; ++i) leases.push_back(pool->acquire());

  for (auto& lease : leases) {
    Connection& c = *lease;
    EXPECT_EQ(select_rows(c, "PRAGMA foreign_keys", Json::array())[0]["foreign_keys"], 1);
    // A 5000 ms busy timeout is what lets a statement wait on a lock instead of failing at once.
    EXPECT_EQ(select_rows(c, "PRAGMA busy_timeout", Json::array())[0]["timeout"], 5000);

    // CASCADE: a loan takes its events, bills, escrow entries and rates with it.
    std::int64_t loan = execute_statement(c, kLoan, Json::array({1000, 5, 12, 90, "30/360", nullptr})).lastInsertId;
    // The loan's id as a one-value parameter list, reused by the inserts and checks that follow.
    Json id = Json::array({loan});
    execute_statement(c, "INSERT INTO loan_events(loan_id,date,type,amount_cents) VALUES($1,'2024-02-15','payment',90)", id);
    std::int64_t item = execute_statement(c, "INSERT INTO escrow_items(loan_id,description,amount_cents,first_due_date)"
                                             " VALUES($1,'Tax',500,'2024-06-01')", id).lastInsertId;
    execute_statement(c, "INSERT INTO escrow_events(loan_id,date,type,amount_cents,item_id) "
                         "VALUES($1,'2024-06-01','disbursement',500,$2)", Json::array({loan, item}));
    execute_statement(c, "INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) VALUES($1,'2024-01-15',40)", id);

    // SET NULL: deleting the bill keeps the disbursement that paid it.
    execute_statement(c, "DELETE FROM escrow_items WHERE id=$1", Json::array({item}));
    // The disbursement survives the bill's deletion with its item_id set to null and its amount
    // kept.
    EXPECT_EQ(select_rows(c, "SELECT item_id, amount_cents FROM escrow_events WHERE loan_id=$1", id),
              Json::parse(R"([{"item_id":null,"amount_cents":500}])"));

    // Deleting the loan must remove every dependent row inserted above, which the loop then checks
    // table by table.
    execute_statement(c, "DELETE FROM loans WHERE id=$1", id);
    for (const char* table : {"loan_events", "escrow_items", "escrow_events", "escrow_rates"})
      EXPECT_EQ(select_rows(c, std::string("SELECT count(*) n FROM ") + table + " WHERE loan_id=$1", id)[0]["n"], 0)
          << table;

    // SET NULL: a contact's loans and checks keep their own names.
    std::int64_t contact = execute_statement(c, "INSERT INTO contacts(name) VALUES('Acme')", Json::array()).lastInsertId;
    // This loan is linked to the contact, so its contact_id is cleared when the contact is
    // deleted.
    std::int64_t linked =
        execute_statement(c, kLoan, Json::array({1000, 5, 12, 90, "30/360", contact})).lastInsertId;
    // A null check number keeps these checks from colliding on the account-and-number unique rule
    // when later leases repeat this step.
    std::int64_t check = execute_statement(c, "INSERT INTO transactions(account_id,type,check_number,date,payee,"
                                              "amount_cents,contact_id) VALUES(1,'check',NULL,'2024-01-01','Acme',5,$1)",
                                           Json::array({contact})).lastInsertId;
    execute_statement(c, "DELETE FROM contacts WHERE id=$1", Json::array({contact}));
    EXPECT_EQ(select_rows(c, "SELECT contact_id, borrower_name FROM loans WHERE id=$1", Json::array({linked})),
              Json::parse(R"([{"contact_id":null,"borrower_name":"Bo"}])"));
    EXPECT_EQ(select_rows(c, "SELECT contact_id, payee FROM transactions WHERE id=$1", Json::array({check})),
              Json::parse(R"([{"contact_id":null,"payee":"Acme"}])"));

    // No delete action: an account with entries stays.
    EXPECT_THROW(execute_statement(c, "DELETE FROM accounts WHERE id=1", Json::array()), SqlError);
  }
  // An account without entries can go.
  EXPECT_EQ(execute_statement(*leases[0], "DELETE FROM accounts WHERE id=2", Json::array()).rowsAffected, 1);
}

// SQLite's own file layer with its sleeps counted: a statement that meets a
// locked database sleeps between its tries.
std::atomic<int> gSleeps = 0;
// The default file layer found before the replacement is registered; counted_sleep forwards every
// sleep to it.
sqlite3_vfs* gFiles = nullptr;

// Counts a sleep and then sleeps for real through the saved default layer, so timing stays as
// SQLite expects.
int counted_sleep(sqlite3_vfs*, int microseconds) {
  ++gSleeps;
  return gFiles->xSleep(gFiles, microseconds);
}

// While an instance lives, every connection opened without naming a file layer uses the counting
// copy.
class CountedSleeps {
 public:
  // Copies the default layer whole, so every operation except the sleep still goes to SQLite's own
  // functions.
  CountedSleeps() : vfs_(*sqlite3_vfs_find(nullptr)) {
    gFiles = sqlite3_vfs_find(nullptr);
    vfs_.zName = "quillory-counted-sleeps";
    vfs_.xSleep = counted_sleep;
    // The second argument 1 makes this copy the default, so the service's connections pick it up
    // without naming it.
    sqlite3_vfs_register(&vfs_, 1);
  }
  // Unregistering leaves SQLite's own layer as the default again; vfs_ must outlive every
  // connection that uses it.
  ~CountedSleeps() { sqlite3_vfs_unregister(&vfs_); }
  CountedSleeps(const CountedSleeps&) = delete;
  CountedSleeps& operator=(const CountedSleeps&) = delete;

 private:
  // Owned by the instance and registered by address, which is why copying and assignment are
  // deleted.
  sqlite3_vfs vfs_;
};

// A statement that meets a locked database waits instead of failing at once.
TEST(SqlLocking, LockedDatabaseIsWaitedFor) {
  CountedSleeps sleeps;  // before the service opens its connections, and gone after they close
  TempFolder folder;
  auto service = loaded_service(folder);
  // A raw connection outside the service, used to hold the write lock.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(folder.database().c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, and the transaction stays open so the lock is
  // held.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO settings VALUES('held','1')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Sleeps from opening and loading are left out, so only the blocked insert's waits count.
  const int before = gSleeps;
  auto pending = call_async(*service, "execute",
                            statement_args("INSERT INTO settings VALUES('after','2')", Json::array()));
  // The lock is let go once the statement has slept on it; failing at once, it answers instead.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Spins until the insert has slept at least once, until it answers early, or until 30 seconds
  // pass.
  while (gSleeps == before && pending.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout &&
         std::chrono::steady_clock::now() < giveUp) {
  }
  EXPECT_GT(gSleeps, before) << "the statement did not wait for the lock";
  // Committing releases the lock, so the waiting insert can go through on its next try.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  Response answer = pending.get();
  EXPECT_TRUE(answer.ok()) << answer.error;
  // Both rows are present: the held one from the other connection and the one that waited for it.
  EXPECT_EQ(select(*service, "SELECT key FROM settings ORDER BY key"), Json::parse(R"([{"key":"after"},{"key":"held"}])"));
}

}  // namespace
}  // namespace quillory::sqltest
