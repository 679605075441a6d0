#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "killed_burst.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// The child inserts without pause, several statements in flight, and reports
// each answered insert's amount on the pipe; it never ends by itself.
[[noreturn]] void insert_burst(const TempFolder& folder, int out) {
  SqlService service(folder.config().string(), map_of(quillory_migrations()));
  if (!load(service).ok()) ::_exit(2);
  execute(service, "INSERT INTO accounts(name,holder_name,bank_name,routing_number,account_number_enc,account_last4) "
                   "VALUES('Main','Ann','Bank','011000015','sealed','6789')");
  for (std::int64_t amount = 1;; amount += 8) {
    std::vector<std::future<Response>> burst;
    for (std::int64_t k = 0; k < 8; ++k)
      burst.push_back(call_async(service, "execute",
                                 statement_args("INSERT INTO transactions(account_id,type,date,amount_cents) "
                                                "VALUES(1,'deposit','2024-05-01',$1)",
                                                Json::array({amount + k}))));
    for (std::int64_t k = 0; k < 8; ++k) {
      if (!burst[k].get().ok()) ::_exit(3);
      std::int64_t answered = amount + k;
      if (::write(out, &answered, sizeof answered) != sizeof answered) ::_exit(4);
    }
  }
}

TEST(SqlDurability, KilledDuringABurstKeepsEveryAnsweredInsert) {
  TempFolder folder;
  std::set<std::int64_t> answered;
  run_killed_burst([&folder](int out) { insert_burst(folder, out); }, 200, answered);
  if (HasFatalFailure()) return;

  auto service = loaded_service(folder);
  EXPECT_EQ(select(*service, "PRAGMA integrity_check"), Json::parse(R"([{"integrity_check":"ok"}])"));
  std::set<std::int64_t> stored;
  for (const Json& row : select(*service, "SELECT amount_cents FROM transactions"))
    stored.insert(row["amount_cents"].get<std::int64_t>());
  for (std::int64_t amount : answered) EXPECT_TRUE(stored.count(amount)) << "answered insert " << amount << " lost";
  EXPECT_GE(stored.size(), answered.size());
}

}  // namespace
}  // namespace quillory::sqltest
