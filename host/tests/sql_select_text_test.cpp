// The select answer is JSON text written while stepping: it must read back as
// exactly the values the rows hold.
#include <gtest/gtest.h>

#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

class SqlSelectText : public LoadedSqlTest {
 protected:
  // The answer's text, checked to be JSON text.
  std::string text_of(const std::string& sql, Json values = Json::array()) {
    Response answer = call(*service, "select", statement_args(sql, std::move(values)));
    EXPECT_EQ(answer.kind, Response::Kind::JsonText) << answer.error;
    return answer.text;
  }
};

TEST_F(SqlSelectText, EachKindOfValueReadsBackExactly) {
  struct Case {
    const char* expression;
    Json value;
  };
  const Case cases[] = {
      {"'say \"hi\" \\ back'", "say \"hi\" \\ back"},
      {"CAST(x'000108090a0c0d1f7f' AS TEXT) || 'end'", std::string("\0\x01\b\t\n\f\r\x1f\x7f" "end", 12)},
      {"CAST(x'f09f988020e282ac' AS TEXT)", "\xf0\x9f\x98\x80 \xe2\x82\xac"},
      {"CAST(x'41ff42c3' AS TEXT)", "A\xef\xbf\xbd" "B\xef\xbf\xbd"},
      {"CAST(x'eda080' AS TEXT)", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"''", ""},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775807 - 1", std::numeric_limits<std::int64_t>::min()},
      {"-0.0", -0.0},
      {"1e300", 1e300},
      {"0.1", 0.1},
      {"3.0", 3.0},
      {"0.1 + 0.2", 0.1 + 0.2},
      {"1e999", nullptr},
      {"NULL", nullptr},
      {"x''", Json::array()},
      {"x'00ff10'", Json::array({0, 255, 16})},
  };
  for (const Case& c : cases) {
    std::string text = text_of(std::string("SELECT ") + c.expression + " AS v");
    Json rows = Json::parse(text);
    ASSERT_EQ(rows.size(), 1u) << c.expression;
    // The Json type's dump tells integers from reals and keeps the sign of -0.0.
    EXPECT_EQ(rows[0]["v"].dump(), c.value.dump()) << c.expression;
  }
}

TEST_F(SqlSelectText, RowsKeepColumnOrderAndRepeatedNamesTheLaterValue) {
  EXPECT_EQ(text_of("SELECT 1 AS zeta, 'x' AS alpha UNION ALL SELECT 2, NULL ORDER BY 1"),
            R"([{"zeta":1,"alpha":"x"},{"zeta":2,"alpha":null}])");
  EXPECT_EQ(text_of("SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS b, 5 AS c"), R"([{"a":3,"b":4,"c":5}])");
  EXPECT_EQ(text_of("SELECT 1 AS \"we\"\"ird\\\", 2 AS \"\xff\""), "[{\"we\\\"ird\\\\\":1,\"\xef\xbf\xbd\":2}]");
  EXPECT_EQ(text_of("SELECT 1 AS a WHERE 0"), "[]");
  EXPECT_EQ(text_of("SELECT value FROM settings WHERE key=$1", Json::array({"none"})), "[]");
}

TEST_F(SqlSelectText, AFailureWhileSteppingIsARefusalNotPartOfTheRows) {
  // The third row's LIKE pattern is longer than SQLite takes.
  Response answer = call(*service, "select",
                         statement_args("SELECT CASE WHEN n < 3 THEN n ELSE 'a' LIKE $1 END AS v "
                                        "FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3) ORDER BY n",
                                        Json::array({std::string(60000, '%')})));
  EXPECT_EQ(answer.kind, Response::Kind::Error);
  EXPECT_EQ(answer.error, "LIKE or GLOB pattern too complex");
  EXPECT_TRUE(answer.text.empty());
}

}  // namespace
}  // namespace quillory::sqltest
