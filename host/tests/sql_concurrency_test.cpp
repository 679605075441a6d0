/*
 * Sends fifty "execute" and "select" calls to one service without waiting between them. The calls
 * are inserts, reads by id, and an UPDATE ... RETURNING that takes a check number. Once the
 * answers are collected, the test checks that each insert got a distinct id for its own row, that
 * each read saw the right account, and that no check number was handed out twice.
 */
#include <gtest/gtest.h>

#include <set>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

TEST(SqlConcurrency, FiftyStatementsInFlightAllAnswerCorrectly) {
  TempFolder folder;
  auto service = loaded_service(folder);
  for (int i = 1; i <= 5; ++i)
    execute(*service,
            "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
            "VALUES($1,'Ann','Bank','011000015','sealed','6789')",
            Json::array({"acct-" + std::to_string(i)}));

  struct InFlight {
    enum Kind { Insert, Read, TakeNumber } kind;
    int n;
    std::future<Response> answer;
  };
  std::vector<InFlight> flights;
  // i % 3 splits the fifty calls into 17 inserts, 17 reads and 16 number takers.
  for (int i = 0; i < 50; ++i) {
    switch (i % 3) {
      case 0:
        // Spreads inserts over accounts 1 to 5 with amount 1000 + i: for i = 3 that is account 4
        // with 1003 cents, which is how each id is matched to its amount later.
        flights.push_back({InFlight::Insert, i,
                           call_async(*service, "execute",
                                      statement_args("INSERT INTO transactions(account_id,type,date,amount_cents) "
                                                     "VALUES($1,'deposit','2024-05-01',$2)",
                                                     Json::array({i % 5 + 1, 1000 + i})))});
        break;
      case 1:
        flights.push_back({InFlight::Read, i,
                           call_async(*service, "select",
                                      statement_args("SELECT id, name FROM accounts WHERE id=$1",
                                                     Json::array({i % 5 + 1})))});
        break;
      default:
        // The guarded statement that hands out check numbers must never give one twice.
        flights.push_back({InFlight::TakeNumber, i,
                           call_async(*service, "select",
                                      statement_args("UPDATE accounts SET next_check_number = next_check_number + 1 "
                                                     "WHERE id=1 RETURNING next_check_number - 1 AS taken",
                                                     Json::array()))});
    }
  }

  std::map<std::int64_t, int> inserted;  // id -> amount
  std::set<std::int64_t> taken;
  int numbersAsked = 0;
  for (InFlight& f : flights) {
    // A call that never answers fails the test after 30 seconds instead of hanging it.
    ASSERT_EQ(f.answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    Response answer = f.answer.get();
    // As used here, an insert answers [rowsAffected, id] and the other calls answer rows.
    Json value = f.kind == InFlight::Insert ? ok(answer) : rows_of(answer);
    switch (f.kind) {
      case InFlight::Insert:
        ASSERT_EQ(value[0], 1);
        EXPECT_TRUE(inserted.emplace(value[1].get<std::int64_t>(), 1000 + f.n).second) << "id given twice";
        break;
      case InFlight::Read:
        EXPECT_EQ(value, (Json::array({{{"id", f.n % 5 + 1}, {"name", "acct-" + std::to_string(f.n % 5 + 1)}}})));
        break;
      case InFlight::TakeNumber:
        ++numbersAsked;
        ASSERT_EQ(value.size(), 1u);
        taken.insert(value[0]["taken"].get<std::int64_t>());
    }
  }
  // Each insert answered with the id of its own row.
  for (const auto& [id, amount] : inserted)
    EXPECT_EQ(select(*service, "SELECT amount_cents FROM transactions WHERE id=$1", Json::array({id}))[0]["amount_cents"],
              amount);
  // No rows exist beyond those the inserts reported, so no insert wrote twice.
  EXPECT_EQ(select(*service, "SELECT count(*) n FROM transactions")[0]["n"], inserted.size());
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(numbersAsked));
  EXPECT_EQ(*taken.begin(), 1001);
  // The numbers are distinct, start at 1001 and end at 1000 + 16, so the 16 takers got 1001..1016
  // with no gap and no repeat.
  EXPECT_EQ(*taken.rbegin(), 1000 + numbersAsked);
}

}  // namespace
}  // namespace quillory::sqltest
