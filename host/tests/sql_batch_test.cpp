/*
 * Tests the "batch" command, which runs a list of statements as one unit. Later statements can
 * take values from rows that earlier statements returned, by passing {"row": i} or {"row": i,
 * "column": name} as a value. Each test uses the step, batch and entry_with_audit helpers to build
 * requests, and the SqlBatch fixture gives each test one account. The tests check what the batch
 * answers, that a bad statement anywhere in the batch undoes the whole batch, which batch shapes
 * are refused, and that killing the process in the middle of a stream of batches leaves each batch
 * either fully written or absent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "core/args.h"
#include "core/sql/batch.h"
#include "killed_burst.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// Creates the account that every entry below names by account_id 1.
constexpr const char* kAccount =
    "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
    "VALUES('Main','Ann','Bank','011000015','sealed','6789')";
// RETURNING id makes the new entry's id the first row this statement answers, so a later statement
// in the same batch can refer to it.
constexpr const char* kDeposit =
    "INSERT INTO transactions(account_id,type,date,amount_cents) VALUES(1,'deposit','2024-05-01',$1) RETURNING id";
// $1 is the id of the entry being audited and $2 is the free-text detail.
constexpr const char* kAudit = "INSERT INTO audit_log(action,account_id,tx_id,detail) VALUES('entry_created',1,$1,$2)";

Json step(const std::string& sql, Json values = Json::array()) {
  return Json{{"query", sql}, {"values", std::move(values)}};
}

Response batch(SqlService& service, Json statements) {
  return call(service, "batch", Json{{"db", kAddress}, {"statements", std::move(statements)}});
}

// An entry and its audit row, the audit naming the entry the insert returned.
Json entry_with_audit(std::int64_t amount) {
  // The reference {"row":0,"column":"id"} stands for the id that the deposit returned, and the
  // detail is the amount as text: for an amount of 500 the audit row gets tx_id = the new id and
  // detail "500".
  return Json::array({step(kDeposit, Json::array({amount})),
                      step(kAudit, Json::array({Json{{"row", 0}, {"column", "id"}}, std::to_string(amount)}))});
}

class SqlBatch : public LoadedSqlTest {
 protected:
  void SetUp() override { execute(*service, kAccount); }
  // Reads the row count of a table through the same service, so it sees only what the batches
  // committed.
  std::int64_t count(const std::string& table) {
    return select(*service, "SELECT count(*) n FROM " + table)[0]["n"].get<std::int64_t>();
  }
};

TEST_F(SqlBatch, WritesEveryStatementAndAnswersEach) {
  // The answer holds one result per statement, in order: the deposit's row count, its returned
  // columns and rows, and its lastInsertId.
  Json answer = ok(batch(*service, entry_with_audit(500)));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["rowsAffected"], 1);
  EXPECT_EQ(answer[0]["columns"], Json::array({"id"}));
  const auto id = answer[0]["rows"][0][0].get<std::int64_t>();
  EXPECT_EQ(answer[0]["lastInsertId"], id);
  EXPECT_EQ(answer[1]["rowsAffected"], 1);
  // The audit insert has no RETURNING clause, so its rows are an empty array even though it wrote
  // one row.
  EXPECT_EQ(answer[1]["rows"], Json::array());
  EXPECT_EQ(select(*service, "SELECT tx_id, detail FROM audit_log"),
            Json::parse(R"([{"tx_id":)" + std::to_string(id) + R"(,"detail":"500"}])"));
}

TEST_F(SqlBatch, AWholeRowTravelsAsItsJsonTextInColumnOrder) {
  execute(*service, "INSERT INTO transactions(account_id,type,date,payee,amount_cents) VALUES(1,'deposit','2024-05-01','Ann',7)");
  // {"row":0} with no column passes the whole first returned row as JSON text, with its keys in
  // the order of the RETURNING list.
  Json answer = ok(batch(*service, Json::array({step("DELETE FROM transactions WHERE id=1 RETURNING id, payee, amount_cents"),
                                                 step("INSERT INTO audit_log(action,tx_id,detail) VALUES('entry_deleted',1,$1)",
                                                      Json::array({Json{{"row", 0}}}))})));
  EXPECT_EQ(select(*service, "SELECT detail FROM audit_log")[0]["detail"], R"({"id":1,"payee":"Ann","amount_cents":7})");
  // A statement that returned no row gives null to the ones after it.
  ok(batch(*service, Json::array({step("DELETE FROM transactions WHERE id=1 RETURNING id"),
                                   step("INSERT INTO audit_log(action,tx_id,detail) SELECT 'entry_deleted',$1,'' WHERE $1 IS NOT NULL",
                                        Json::array({Json{{"row", 0}, {"column", "id"}}}))})));
  // The second DELETE found no row, so $1 was null and the WHERE clause kept the audit insert from
  // writing: the count stays at the one row from the first batch.
  EXPECT_EQ(count("audit_log"), 1);
}

// A later statement that fails takes back the ones before it.
TEST_F(SqlBatch, AFailureLeavesNothingWritten) {
  // Each case names what goes wrong and holds the statement appended after a valid deposit and its
  // audit row.
  struct Case {
    const char* what;
    Json last;
  } cases[] = {
      {"a constraint", step("INSERT INTO transactions(account_id,type,date,amount_cents) VALUES(99,'deposit','2024-05-01',1)")},
      {"the guard", step("PRAGMA foreign_keys=OFF")},
      {"a transaction statement", step("COMMIT")},
      {"a second statement in one text", step("SELECT 1; DELETE FROM accounts")},
      {"a reference forward", step(kAudit, Json::array({Json{{"row", 5}, {"column", "id"}}, ""}))},
      {"a column not returned", step(kAudit, Json::array({Json{{"row", 0}, {"column", "payee"}}, ""}))},
  };
  for (const Case& c : cases) {
    // The failing statement comes third, after two that succeed. Row 5 names a statement that has
    // not run yet, and payee is not in the deposit's RETURNING id.
    Json statements = entry_with_audit(1);
    statements.push_back(c.last);
    Response answer = batch(*service, statements);
    EXPECT_FALSE(answer.ok()) << c.what;
    EXPECT_EQ(count("transactions"), 0) << c.what;
    EXPECT_EQ(count("audit_log"), 0) << c.what;
  }
  // The pooled connections are usable after each refusal.
  ok(batch(*service, entry_with_audit(2)));
  EXPECT_EQ(count("transactions"), 1);
}

TEST_F(SqlBatch, RefusesBatchesOutOfShape) {
  Json tooMany = Json::array();
  // The <= makes the batch one statement longer than kMaxBatchStatements.
  for (std::size_t i = 0; i <= kMaxBatchStatements; ++i) tooMany.push_back(step("SELECT 1"));
  // In order: an empty batch, too many statements, a bare string instead of an object, a query
  // that is not text, values that are not an array, a negative row, and a reference with an
  // unknown key.
  const Json shapes[] = {Json::array(), tooMany, Json::array({"SELECT 1"}), Json::array({Json{{"query", 1}}}),
                         Json::array({Json{{"query", "SELECT $1"}, {"values", 3}}}),
                         Json::array({step("SELECT $1", Json::array({Json{{"row", -1}}}))}),
                         Json::array({step("SELECT 1"), step("SELECT $1", Json::array({Json{{"row", 0}, {"x", 1}}}))})};
  for (const Json& statements : shapes) EXPECT_FALSE(batch(*service, statements).ok()) << statements.dump().substr(0, 80);
  // The bridge refuses these before the command runs, as it does any argument of the wrong type.
  EXPECT_THROW(batch(*service, Json::object()), ArgumentError);
  // A call with no statements at all also fails before it runs.
  EXPECT_THROW(call(*service, "batch", Json{{"db", kAddress}}), ArgumentError);
}

// The child writes entries with their audit rows without pause and reports
// each answered batch on the pipe; it never ends by itself.
[[noreturn]] void batch_burst(const TempFolder& folder, int out) {
  // The child opens its own service on the test folder's config, separate from any service in the
  // parent.
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  // Each exit code marks a different failure: 2 for a failed load, 3 for a refused batch, 4 for a
  // short write to the pipe.
  if (!load(service).ok()) ::_exit(2);
  execute(service, kAccount);
  // The amount steps by 4 because each round uses four amounts, so no two batches share an amount
  // and each entry can be traced back to its batch.
  for (std::int64_t amount = 1;; amount += 4) {
    std::vector<std::future<Response>> burst;
    for (std::int64_t k = 0; k < 4; ++k) {
      Json statements = entry_with_audit(amount + k);
      // More rows per batch: a kill lands between its statements more often than not.
      statements.push_back(step("UPDATE accounts SET next_check_number=next_check_number+1 WHERE id=1"));
      statements.push_back(step(kAudit, Json::array({Json{{"row", 0}, {"column", "id"}}, "second"})));
      // All four batches of a round are sent before any answer is awaited, so they run at the same
      // time.
      burst.push_back(call_async(service, "batch", Json{{"db", kAddress}, {"statements", statements}}));
    }
    for (std::int64_t k = 0; k < 4; ++k) {
      // An amount goes to the pipe only after its batch answered ok, so every amount the parent
      // receives belongs to a batch the service reported as done.
      if (!burst[k].get().ok()) ::_exit(3);
      std::int64_t answered = amount + k;
      if (::write(out, &answered, sizeof answered) != sizeof answered) ::_exit(4);
    }
  }
}

TEST(SqlBatchDurability, AKilledBatchLeavesAllOrNothing) {
  TempFolder folder;
  std::set<std::int64_t> answered;
  run_killed_burst([&folder](int out) { batch_burst(folder, out); }, 200, answered);
  // If the killing harness failed fatally, there is no database state worth checking.
  if (HasFatalFailure()) return;

  auto service = loaded_service(folder);
  EXPECT_EQ(select(*service, "PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
  // The number of entries that survived, which every other count below must equal.
  const Json entries = select(*service, "SELECT count(*) n FROM transactions")[0]["n"];
  // Every entry has both audit rows and counted once in the account: no batch was cut.
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM audit_log WHERE detail='second'")[0]["n"], entries);
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM audit_log WHERE detail<>'second'")[0]["n"], entries);
  // The account starts at 1001, the first number handed out in the concurrency test, so this
  // difference counts how many times the batch's UPDATE ran.
  EXPECT_EQ(select(*service, "SELECT next_check_number - 1001 AS n FROM accounts")[0]["n"], entries);
  // No audit row other than the "second" ones may carry a detail that differs from its entry's
  // amount.
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM audit_log a JOIN transactions t ON t.id=a.tx_id "
                             "WHERE a.detail<>'second' AND a.detail<>t.amount_cents")[0]["n"], 0);
  // Each amount the child reported as answered must still have exactly one entry after the kill.
  for (std::int64_t amount : answered)
    EXPECT_EQ(select(*service, "SELECT count(*) n FROM transactions WHERE amount_cents=$1", Json::array({amount}))[0]["n"], 1)
        << "answered batch " << amount << " lost";
}

}  // namespace
}  // namespace quillory::sqltest
