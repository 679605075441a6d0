// One SQL function call over long operands must not outlast the statement's
// time limit, nor keep the program from ending: SQLite looks for an
// interrupt only between the operations of a statement.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// 4 MiB of "a" and a pattern of 898 bytes that almost matches it
// everywhere: billions of steps, many seconds for SQLite's own LIKE. Building
// the text peaks near 27 MiB of SQLite's heap, so the pool's four statements
// at once stay far under the process's heap limit: they stop by time, never
// for memory, however fast the machine builds them.
const std::string kBuiltLike =
    "WITH RECURSIVE s(n, x) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, x || x FROM s WHERE n < 22), "
    "p(n, x) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, x || x FROM p WHERE n < 9) "
    "SELECT (SELECT x FROM s WHERE n = 22) LIKE '%' || (SELECT x FROM p WHERE n = 9) || "
    "(SELECT x FROM p WHERE n = 8) || (SELECT x FROM p WHERE n = 7) || 'b' AS v";

std::unique_ptr<SqlService> service_with(const TempFolder& folder, std::chrono::milliseconds runTime) {
  StatementLimits limits;
  limits.runTime = runTime;
  auto service = std::make_unique<SqlService>(folder.config().string(), map_of(quillory_migrations()), limits);
  EXPECT_TRUE(load(*service).ok());
  return service;
}

TEST(SqlFunctionBounds, TheLongestLikePatternsAreRefused) {
  TempFolder folder;
  auto service = loaded_service(folder);
  const Json longOne = Json::array({std::string(1 << 20, 'a'), "%" + std::string(49000, 'a') + "b"});
  EXPECT_EQ(call(*service, "select", statement_args("SELECT $1 LIKE $2 AS v", longOne)).error,
            "LIKE or GLOB pattern too complex");
  const Json longest = Json::array({std::string(1 << 20, 'a'), "%" + std::string(998, 'a') + "%"});
  EXPECT_EQ(select(*service, "SELECT $1 LIKE $2 AS v", longest), Json::parse(R"([{"v":1}])"));
}

// Built by the statement itself, within every length limit.
TEST(SqlFunctionBounds, ALikeOverLongTextsStopsAtTheTimeLimit) {
  TempFolder folder;
  auto service = service_with(folder, std::chrono::milliseconds(300));
  std::vector<std::future<Response>> all;
  for (std::size_t i = 0; i < ConnectionPool::kDefaultSize; ++i)
    all.push_back(call_async(*service, "select", statement_args(kBuiltLike, Json::array())));
  // Served once a worker is free again, not after the calls have run out.
  EXPECT_EQ(select(*service, "SELECT count(*) AS n FROM contacts"), Json::parse(R"([{"n":0}])"));
  for (auto& answer : all) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answer.get().error, "the statement ran longer than 300 ms and was stopped");
  }
}

TEST(SqlFunctionBounds, ALikeOverLongTextsStopsWhenTheProgramEnds) {
  TempFolder folder;
  auto service = loaded_service(folder);
  auto answer = call_async(*service, "select", statement_args(kBuiltLike, Json::array()));
  // The answer comes at the end: the statement is running once the next one waits.
  auto ended = std::make_shared<std::promise<void>>();
  std::thread([service = std::move(service), ended]() mutable {
    service.reset();
    ended->set_value();
  }).detach();
  if (ended->get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the service did not end";
    std::_Exit(1);
  }
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  const Response response = answer.get();
  EXPECT_FALSE(response.ok());
  EXPECT_NE(response.error.find("because the program is ending"), std::string::npos) << response.error;
}

// A replace in 8 MiB of "a" of 4 MiB of "a" and a "b", found nowhere: time
// in the product of the lengths (hours) for a search that compares at every
// place.
TEST(SqlFunctionBounds, AReplaceOverLongTextsAnswersInTime) {
  TempFolder folder;
  auto service = service_with(folder, std::chrono::seconds(20));
  const std::string built =
      "WITH RECURSIVE s(n, x) AS (SELECT 0, 'a' UNION ALL SELECT n + 1, x || x FROM s WHERE n < 23) "
      "SELECT replace((SELECT x FROM s WHERE n = 23), (SELECT x FROM s WHERE n = 22) || 'b', 'c') = "
      "(SELECT x FROM s WHERE n = 23) AS v";
  EXPECT_EQ(select(*service, built), Json::parse(R"([{"v":1}])"));
}

TEST(SqlFunctionBounds, LikeAndReplaceAnswerAsSQLitesOwn) {
  TempFolder folder;
  auto service = loaded_service(folder);
  struct Case {
    const char* sql;
    Json values;
    Json expected;
  };
  const Case cases[] = {
      {"SELECT 'Alice' LIKE 'al%' AS v", Json::array(), 1},
      {"SELECT 'Alice' LIKE 'AL_CE' AS v", Json::array(), 1},
      {"SELECT 'Alice' LIKE 'Al_' AS v", Json::array(), 0},
      {"SELECT 'Émile' LIKE 'émile' AS v", Json::array(), 0},  // only ASCII letters fold
      {"SELECT 'Émile' LIKE '_mile' AS v", Json::array(), 1},  // "_" is one character, not one byte
      {"SELECT 'a%b' LIKE 'a\\%b' ESCAPE '\\' AS v", Json::array(), 1},
      {"SELECT 'axb' LIKE 'a\\%b' ESCAPE '\\' AS v", Json::array(), 0},
      {"SELECT 'a' LIKE 'a\\' ESCAPE '\\' AS v", Json::array(), 0},
      {"SELECT 'a%' LIKE 'a%%' ESCAPE '%' AS v", Json::array(), 1},
      {"SELECT '' LIKE '%' AS v", Json::array(), 1},
      {"SELECT 'abcabd' LIKE '%ab_' AS v", Json::array(), 1},
      {"SELECT 'mississippi' LIKE '%s%s%pi' AS v", Json::array(), 1},
      {"SELECT 'mississippi' LIKE '%s%x%pi' AS v", Json::array(), 0},
      {"SELECT 12345 LIKE '%34%' AS v", Json::array(), 1},
      {"SELECT $1 LIKE 'a' AS v", Json::array({nullptr}), nullptr},
      {"SELECT 'a' LIKE 'a' ESCAPE $1 AS v", Json::array({nullptr}), nullptr},
      {"SELECT replace('banana', 'an', 'AN') AS v", Json::array(), "bANANa"},
      {"SELECT replace('aaaa', 'aa', 'b') AS v", Json::array(), "bb"},
      {"SELECT replace('abc', '', 'x') AS v", Json::array(), "abc"},
      {"SELECT replace(123, 2, 9) AS v", Json::array(), "193"},
      {"SELECT replace('abc', $1, 'x') AS v", Json::array({nullptr}), nullptr},
      {"SELECT replace(replace(replace(replace('(555) 123-45 67','(',''),')',''),'-',''),' ','') AS v",
       Json::array(), "5551234567"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select(*service, c.sql, c.values), Json::array({Json{{"v", c.expected}}})) << c.sql;
  EXPECT_EQ(call(*service, "select", statement_args("SELECT 'a' LIKE 'a' ESCAPE 'ab' AS v", Json::array())).error,
            "ESCAPE expression must be a single character");
}

}  // namespace
}  // namespace quillory::sqltest
