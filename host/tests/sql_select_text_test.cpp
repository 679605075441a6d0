// The select answer is JSON text written while stepping, the column names
// once and each row as its values in column order: it must read back as
// exactly the values the rows hold, and fit the answer limit to the byte.
#include <gtest/gtest.h>

#include "core/sql/sql_error.h"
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

  // The same statement on a connection of its own, to a file of its own, whose
  // answers may be at most `limit` bytes. SQLite bounds the length of a row
  // by the limit too, so this file holds no schema for it to read.
  std::string text_within(std::size_t limit, const std::string& sql, const Json& values) {
    StatementLimits limits;
    limits.answerBytes = limit;
    Connection connection((folder.config() / "bare.db").string(), limits);
    return select_json(connection, sql, values);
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
    Json answer = Json::parse(text);
    EXPECT_EQ(answer["columns"], Json::array({"v"})) << c.expression;
    ASSERT_EQ(answer["rows"].size(), 1u) << c.expression;
    ASSERT_EQ(answer["rows"][0].size(), 1u) << c.expression;
    // The Json type's dump tells integers from reals and keeps the sign of -0.0.
    EXPECT_EQ(answer["rows"][0][0].dump(), c.value.dump()) << c.expression;
  }
}

// Each shape of answer, word for word; each is also served under a limit of
// exactly its own length and refused under one a byte shorter, whichever kind
// of value or bracket ends it.
TEST_F(SqlSelectText, TheColumnsOnceThenEachRowsValuesInColumnOrder) {
  struct Case {
    const char* sql;
    Json values;
    std::string text;
  };
  const Case cases[] = {
      {"SELECT 7 AS i, -2.25 AS r, 3.0 AS w, 't' AS s, NULL AS n, x'00ff10' AS b, x'' AS e", Json::array(),
       R"({"columns":["i","r","w","s","n","b","e"],"rows":[[7,-2.25,3.0,"t",null,[0,255,16],[]]]})"},
      {"SELECT 1 AS zeta, 'x' AS alpha UNION ALL SELECT 2, NULL UNION ALL SELECT NULL, x'0a' ORDER BY 1",
       Json::array(), R"({"columns":["zeta","alpha"],"rows":[[null,[10]],[1,"x"],[2,null]]})"},
      {"SELECT $1 AS a, $2 AS b", Json::array({nullptr, 12345678901LL}),
       R"({"columns":["a","b"],"rows":[[null,12345678901]]})"},
      {"SELECT 1 AS a WHERE 0", Json::array(), R"({"columns":["a"],"rows":[]})"},
      {"SELECT $1 AS id, $2 AS b LIMIT 0", Json::array({"x", 1}), R"({"columns":["id","b"],"rows":[]})"},
      // A repeated name keeps its first place and takes the later value.
      {"SELECT 1 AS a, 2 AS b, 3 AS a, 4 AS b, 5 AS c", Json::array(), R"({"columns":["a","b","c"],"rows":[[3,4,5]]})"},
      {"SELECT 1 AS a, 2 AS b, NULL AS a UNION ALL SELECT 4, 5, 6", Json::array(),
       R"({"columns":["a","b"],"rows":[[null,2],[6,5]]})"},
      // Names are JSON strings; broken UTF-8 is replaced first, so two such names are one.
      {"SELECT 1 AS \"we\"\"ird\\\", 2 AS \"\xff\", 3 AS \"\xfe\"", Json::array(),
       "{\"columns\":[\"we\\\"ird\\\\\",\"\xef\xbf\xbd\"],\"rows\":[[1,3]]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(text_of(c.sql, c.values), c.text);
    EXPECT_EQ(text_within(c.text.size(), c.sql, c.values), c.text);
    try {
      text_within(c.text.size() - 1, c.sql, c.values);
      ADD_FAILURE() << "served a byte over the limit";
    } catch (const SqlError& error) {
      EXPECT_EQ(std::string(error.what()).rfind("the answer is larger than ", 0), 0u) << error.what();
    }
  }
  // Of the database's tables, and of a statement that makes no columns.
  EXPECT_EQ(text_of("SELECT value FROM settings WHERE key=$1", Json::array({"none"})),
            R"({"columns":["value"],"rows":[]})");
  EXPECT_EQ(text_of("UPDATE settings SET value='x' WHERE key=$1", Json::array({"none"})), R"({"columns":[],"rows":[]})");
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
