// The bounds a statement meets before it runs: its text, its placeholders and
// the values it makes, and a time limit that reaches the compile and the
// host's own load of the database.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/sql/sql_error.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

// "SELECT 1 WHERE 0 AND 1 IN ($1 , $2 , …)": slow to compile, nothing to run.
std::string many_placeholders(int count, const char* separator) {
  std::string sql = "SELECT 1 AS v WHERE 0 AND 1 IN (";
  for (int i = 1; i <= count; ++i) sql += (i > 1 ? separator : "") + ("$" + std::to_string(i));
  return sql + ")";
}

Json numbers(int count) {
  Json values = Json::array();
  for (int i = 0; i < count; ++i) values.push_back(i);
  return values;
}

TEST(SqlLimits, TooManyPlaceholdersOrTooLongATextIsRefusedAtOnce) {
  TempFolder folder;
  auto service = loaded_service(folder);
  // Each of these once held a worker for minutes; four held all of them.
  const std::string tooLong = many_placeholders(200000, ",");
  const std::string tooMany = many_placeholders(10001, ",");
  ASSERT_LT(tooMany.size(), std::size_t(128) << 10);
  std::vector<std::future<Response>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(call_async(*service, "select", statement_args(tooLong, numbers(200000))));
    answers.push_back(call_async(*service, "execute", statement_args(tooMany, numbers(10001))));
  }
  EXPECT_EQ(select(*service, "SELECT 2 AS v"), Json::parse(R"([{"v":2}])"));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(answers[i].get().error, i % 2 ? "too many SQL variables" : "statement too long");
  }
  // As many as the limit allow are served.
  EXPECT_EQ(select(*service, many_placeholders(10000, ","), numbers(10000)), Json::array());
}

TEST(SqlLimits, NoValueIsLongerThanAnAnswer) {
  TempFolder folder;
  StatementLimits limits;
  limits.answerBytes = 1 << 20;
  SqlService service(folder.config().string(), map_of(quillory_migrations()), limits);
  ASSERT_TRUE(load(service).ok());
  const std::string big((1 << 20) + 1, 'x');
  for (const char* command : {"select", "execute"}) {
    EXPECT_EQ(call(service, command, statement_args("SELECT $1 AS v", Json::array({big}))).error,
              "string or blob too big");
    EXPECT_EQ(call(service, command,
                   statement_args("SELECT replace($1, 'a', $2) AS v",
                                  Json::array({std::string(64, 'a'), std::string(1 << 15, 'y')})))
                  .error,
              "string or blob too big");
  }
  EXPECT_EQ(call(service, "select", statement_args("SELECT length($1) AS n", Json::array({"x"}))).error,
            "the SQL function length is not allowed");
}

TEST(SqlLimits, ACompileLongerThanTheTimeLimitIsStopped) {
  TempFolder folder;
  loaded_service(folder).reset();
  Connection connection(folder.database().string(), [] {
    StatementLimits limits;
    limits.runTime = std::chrono::milliseconds(1);
    return limits;
  }());
  // Blanks between the placeholders: the parser looks for an interrupt at each.
  try {
    select_rows(connection, many_placeholders(10000, " , "), numbers(10000));
    ADD_FAILURE() << "the compile was not stopped";
  } catch (const SqlError& error) {
    EXPECT_STREQ(error.what(), "the statement ran longer than 1 ms and was stopped");
  }
}

// A history made an endless view (by a hostile file) once made every start hang.
TEST(SqlLimits, TheHostsOwnLoadHasATimeLimit) {
  TempFolder folder;
  loaded_service(folder).reset();
  tamper(folder,
         "ALTER TABLE migration_history RENAME TO kept; "
         "CREATE VIEW migration_history AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
         "SELECT x AS version, 1 AS success, '' AS checksum FROM c WHERE x = 0");
  StatementLimits limits;
  limits.runTime = std::chrono::milliseconds(300);
  SqlService service(folder.config().string(), map_of(quillory_migrations()), limits);
  auto loaded = call_async(service, "load", Json{{"db", kAddress}});
  ASSERT_EQ(loaded.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(loaded.get().error, "the statement ran longer than 300 ms and was stopped");
}

}  // namespace
}  // namespace quillory::sqltest
