// The bounds a statement meets before it runs: its text, its placeholders and
// the values it makes, and a time limit that reaches the compile and the
// host's own load of the database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>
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

// A history made an endless view (by a hostile file) once made every start
// hang; such a file is now refused before anything of it runs.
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
  EXPECT_EQ(loaded.get().error, "The database " + folder.database().string() +
                                    " is not as Quillory makes it (the view \"migration_history\", which differs "
                                    "from the one Quillory makes): another program changed it, so it was not opened. "
                                    "Restoring a backup replaces it.");
}

// What the kernel says this process held at most, in MiB.
long peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

constexpr const char* kTooLarge = "the answer is larger than 1 MiB; select fewer rows or smaller values";

TEST(SqlAnswer, AValueThatCannotFitIsRefusedBeforeItIsCopied) {
  TempFolder folder;
  std::filesystem::create_directories(folder.config());
  StatementLimits limits;
  limits.answerBytes = 1 << 20;
  Connection connection(folder.database().string(), limits);
  // The host's own statements may call zeroblob; the answer is built the same way.
  Connection::Trusted trusted(connection);
  struct Case {
    const char* sql;
    const char* text;
  };
  const Case cases[] = {
      {"SELECT zeroblob(999999999) AS v", "string or blob too big"},
      // Not constants: SQLite itself expands a constant zeroblob once.
      {"SELECT zeroblob(n) AS v FROM (SELECT 1000000 AS n)", kTooLarge},  // 2 bytes a byte at least
      {"SELECT CAST(zeroblob(n) AS TEXT) AS v FROM (SELECT 300000 AS n)", kTooLarge},  // six bytes a NUL
      {"SELECT 1 AS a, zeroblob(n) AS b, zeroblob(5 * n) AS c FROM (SELECT 100000 AS n)", kTooLarge},
  };
  for (const Case& c : cases) {
    sqlite3_memory_highwater(1);
    try {
      select_json(connection, c.sql, Json::array());
      ADD_FAILURE() << c.sql;
    } catch (const SqlError& error) {
      EXPECT_STREQ(error.what(), c.text) << c.sql;
    }
    // Only the text made by CAST was ever held: the blobs stayed unexpanded.
    EXPECT_LT(sqlite3_memory_highwater(0), 512 << 10) << c.sql;
  }
  // What fits is answered whole.
  std::string fits = select_json(connection, "SELECT zeroblob(300000) AS v", Json::array());
  EXPECT_EQ(fits.size(), std::string(R"({"columns":["v"],"rows":[[[]]]})").size() + 2 * 300000 - 1);
}

// The largest values a page can make, each alone and four at once, against
// the 64 MiB answer limit: a few times the limit at most, in a child of its own.
int make_the_largest_answers() {
  TempFolder folder;
  auto service = loaded_service(folder);
  const Json control = Json::array({std::string(60, 'a'), std::string(1 << 20, '\x01')});
  const Json row = Json::array({std::string(1 << 20, 'x')});
  const std::string tooLarge = "the answer is larger than 64 MiB; select fewer rows or smaller values";
  auto one = [&](const std::string& sql, const Json& values) {
    return call_async(*service, "select", statement_args(sql, values));
  };
  // 60 MiB of control characters, six bytes each as JSON; rows of 1 MiB without end.
  const std::string controls = "SELECT replace($1, 'a', $2) AS v";
  const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x, $1 AS v FROM c";
  if (one(controls, control).get().error != tooLarge) return 3;
  if (one(endless, row).get().error != tooLarge) return 4;
  std::vector<std::future<Response>> four;
  for (int i = 0; i < 4; ++i) four.push_back(one(i % 2 ? endless : controls, i % 2 ? row : control));
  for (auto& answer : four) {
    std::string error = answer.get().error;
    // Four at once may meet SQLite's own memory bound instead.
    if (error != tooLarge && error != "out of memory") return 5;
  }
  if (peak_mib() > 768) return 6;
  return 0;
}

TEST(SqlAnswerDeathTest, TheLargestAnswersStayWithinAFewTimesTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child ends after its own folder is gone: std::exit skips the destructors in scope.
  EXPECT_EXIT(std::exit(make_the_largest_answers()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillory::sqltest
