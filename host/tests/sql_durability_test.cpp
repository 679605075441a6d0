#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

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

// Reads answered amounts until `enough` arrived or the pipe ends.
void read_answers(int in, std::set<std::int64_t>& answered, std::size_t enough) {
  std::int64_t value = 0;
  std::size_t have = 0;
  auto* bytes = reinterpret_cast<char*>(&value);
  while (answered.size() < enough) {
    pollfd p{in, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return;
    ssize_t got = ::read(in, bytes + have, sizeof value - have);
    if (got <= 0) return;
    have += static_cast<std::size_t>(got);
    if (have == sizeof value) {
      answered.insert(value);
      have = 0;
    }
  }
}

TEST(SqlDurability, KilledDuringABurstKeepsEveryAnsweredInsert) {
  TempFolder folder;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::close(pipeFds[0]);
    insert_burst(folder, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  std::set<std::int64_t> answered;
  read_answers(pipeFds[0], answered, 200);
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  // Answers written before the kill are still in the pipe.
  read_answers(pipeFds[0], answered, SIZE_MAX);
  ::close(pipeFds[0]);
  ASSERT_GE(answered.size(), 200u);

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
