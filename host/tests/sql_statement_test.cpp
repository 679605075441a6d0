/*
 * Tests how SqlService binds $N values, shapes the answers of select and execute, and refuses bad
 * statements and arguments. Each TEST_F gets a fresh folder with every migration applied, through
 * LoadedSqlTest. select, execute and call go through the service. inspect opens the file on a
 * separate trusted connection, to see what was committed or how SQLite typed a bound value.
 */
#include <gtest/gtest.h>

#include "core/args.h"
#include "sql_test_support.h"

namespace quillory::sqltest {
namespace {

using SqlStatement = LoadedSqlTest;

TEST_F(SqlStatement, BindsEachKindOfValue) {
  struct Case {
    Json value;
    Json read;
    const char* type;
  };
  // Each case gives the JSON value bound, what reads back, and SQLite's storage type. For example,
  // 3.0 binds as integer 3, and 18446744073709551615 is past int64 so it binds as a real. true and
  // false bind as 1 and 0, and arrays and objects bind as their JSON text, with object keys in the
  // given order.
  const Case cases[] = {
      {42, 42, "integer"},
      {-9007199254740991LL, -9007199254740991LL, "integer"},
      {Json::parse("3.0"), 3, "integer"},
      {1.5, 1.5, "real"},
      {Json::parse("1e300"), 1e300, "real"},
      {Json::parse("18446744073709551615"), 18446744073709551615.0, "real"},
      {"x", "x", "text"},
      {"", "", "text"},
      {"zürich €", "zürich €", "text"},
      {nullptr, nullptr, "null"},
      {true, 1, "integer"},
      {false, 0, "integer"},
      {Json::array({1, "a"}), R"([1,"a"])", "text"},
      {Json{{"b", 2}, {"a", 1}}, R"({"b":2,"a":1})", "text"},
  };
  for (const Case& c : cases) {
    Json rows = select(*service, "SELECT $1 AS v", Json::array({c.value}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["v"], c.read) << c.value.dump();
    // typeof is not a function the interface may call; the host's own look binds the same way.
    EXPECT_EQ(inspect(folder, "SELECT typeof($1) AS t", Json::array({c.value}))[0]["t"], c.type) << c.value.dump();
  }
}

TEST_F(SqlStatement, PlaceholdersAreNumbered) {
  Json ten = Json::array({"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"});
  // $10 reads the tenth value, not $1 followed by a 0.
  EXPECT_EQ(select(*service, "SELECT $10 AS b, $1 AS a", ten)[0], (Json{{"b", "v10"}, {"a", "v1"}}));
  // A placeholder may repeat: 2 + 2 * 5 = 12.
  EXPECT_EQ(select(*service, "SELECT $1 + $1 * $2 AS v", Json::array({2, 5}))[0]["v"], 12);
  // Values beyond the highest placeholder used are ignored.
  EXPECT_EQ(select(*service, "SELECT $2 AS v", Json::array({1, 2, 3}))[0]["v"], 2);

  struct Refusal {
    const char* sql;
    Json values;
    const char* text;
  };
  // ?, :name and $0 are refused as unnumbered, and the message quotes the placeholder as written.
  const Refusal refusals[] = {
      {"SELECT $2", Json::array({1}), "the statement uses $2 but 1 values were given"},
      {"SELECT $1", Json::array(), "the statement uses $1 but 0 values were given"},
      {"SELECT ?", Json::array({1}), "the placeholder ? is not numbered; use $1, $2, … for the values"},
      {"SELECT :name", Json::array({1}), "the placeholder :name is not numbered; use $1, $2, … for the values"},
      {"SELECT $0", Json::array({1}), "the placeholder $0 is not numbered; use $1, $2, … for the values"},
  };
  for (const Refusal& r : refusals) {
    Response answer = call(*service, "select", statement_args(r.sql, r.values));
    EXPECT_FALSE(answer.ok()) << r.sql;
    EXPECT_EQ(answer.error, r.text);
  }
}

TEST_F(SqlStatement, RowsKeepTheStatementsColumnOrderAndTypes) {
  Json rows = select(*service,
                     "SELECT 7 AS zeta, 2.25 AS alpha, 't' AS mid, NULL AS none, x'0001ff' AS raw, count(*) n "
                     "FROM settings");
  ASSERT_EQ(rows.size(), 1u);
  // The dump shows that row keys keep the SELECT order rather than sorting, that a blob becomes a
  // byte array, and that count(*) over the empty settings table is 0.
  EXPECT_EQ(rows[0].dump(), R"({"zeta":7,"alpha":2.25,"mid":"t","none":null,"raw":[0,1,255],"n":0})");
  // A select with no rows answers an empty array.
  EXPECT_EQ(select(*service, "SELECT 1 AS a WHERE 0"), Json::array());
  // A name given twice keeps its first place and the later value.
  EXPECT_EQ(select(*service, "SELECT 1 AS a, 2 AS b, 3 AS a")[0].dump(), R"({"a":3,"b":2})");
}

TEST_F(SqlStatement, BrokenTextComesBackAsValidUtf8) {
  // Invalid UTF-8 in text is replaced so that the row can still be dumped as JSON; the valid
  // sequence in the second column passes unchanged.
  Json rows = select(*service, "SELECT CAST(x'41ff42c3' AS TEXT) AS t, CAST(x'c3a9' AS TEXT) AS ok");
  EXPECT_EQ(rows[0]["t"], "A\xef\xbf\xbd" "B\xef\xbf\xbd");
  EXPECT_EQ(rows[0]["ok"], "é");
  EXPECT_NO_THROW(rows.dump());
}

TEST_F(SqlStatement, ExecuteAnswersItsOwnCounts) {
  // execute answers [rows changed, last inserted id]. Inserting two more rows gives [2,3]. The
  // UPDATE, SELECT and DELETE insert nothing, so their second value is 0.
  EXPECT_EQ(execute(*service, "INSERT INTO settings(key,value) VALUES($1,$2)", Json::array({"paper", "{}"})),
            Json::array({1, 1}));
  EXPECT_EQ(execute(*service, "INSERT INTO settings(key,value) VALUES('a','1'),('b','2')"), Json::array({2, 3}));
  // A guarded UPDATE that matches nothing is no error, and reports no older insert.
  EXPECT_EQ(execute(*service, "UPDATE settings SET value='x' WHERE key=$1", Json::array({"none"})),
            Json::array({0, 0}));
  EXPECT_EQ(execute(*service, "UPDATE settings SET value='x' WHERE key IN ('a','b')"), Json::array({2, 0}));
  EXPECT_EQ(execute(*service, "SELECT count(*) FROM settings"), Json::array({0, 0}));
  EXPECT_EQ(execute(*service, "DELETE FROM settings"), Json::array({3, 0}));
}

TEST_F(SqlStatement, UpdateReturningThroughSelectCommits) {
  execute(*service, "INSERT INTO settings(key,value) VALUES('n','1001')");
  // An UPDATE with RETURNING sent through select answers the returned rows.
  Json rows = select(*service, "UPDATE settings SET value = value + 1 WHERE key='n' RETURNING value - 1 AS taken");
  EXPECT_EQ(rows, Json::parse(R"([{"taken":1001}])"));
  // Reading 1002 on a separate connection shows that the change was committed.
  EXPECT_EQ(inspect(folder, "SELECT value FROM settings WHERE key='n'")[0]["value"], "1002");
}

TEST_F(SqlStatement, OneStatementPerText) {
  execute(*service, "INSERT INTO settings(key,value) VALUES('keep','1')");
  const char* stacked[] = {
      "SELECT 1; DELETE FROM settings",
      "SELECT 1;; DELETE FROM settings",
      "SELECT 1; -- note\n DELETE FROM settings",
      "SELECT 1; garbage",
  };
  // Both commands refuse any text with a second statement, even an empty one or garbage, and run
  // none of it.
  for (const char* sql : stacked) {
    for (const char* command : {"select", "execute"}) {
      Response answer = call(*service, command, statement_args(sql, Json::array()));
      EXPECT_FALSE(answer.ok()) << sql;
      EXPECT_EQ(answer.error, "a query may hold only one SQL statement");
    }
  }
  // The keep row is still the only one, so no DELETE ran.
  EXPECT_EQ(inspect(folder, "SELECT count(*) n FROM settings")[0]["n"], 1);

  // Trailing semicolons and comments after the single statement are accepted.
  EXPECT_EQ(select(*service, "SELECT 1 AS v;").size(), 1u);
  EXPECT_EQ(select(*service, "SELECT 1 AS v; -- the end\n  ;").size(), 1u);
  // Text holding only a comment is refused as holding no statement.
  Response empty = call(*service, "select", statement_args("  -- nothing", Json::array()));
  EXPECT_EQ(empty.error, "the query holds no SQL statement");
}

TEST_F(SqlStatement, FailuresCarrySqliteText) {
  struct Case {
    const char* sql;
    const char* text;
  };
  const Case cases[] = {
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", "no such table: nowhere"},
      {"INSERT INTO settings(key) VALUES('k')", "NOT NULL constraint failed: settings.value"},
  };
  for (const Case& c : cases) {
    Response answer = call(*service, "execute", statement_args(c.sql, Json::array()));
    EXPECT_FALSE(answer.ok());
    // SQLite's own message is passed through unchanged.
    EXPECT_EQ(answer.error, c.text);
  }
}

TEST_F(SqlStatement, MalformedArgumentsAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    Json args;
    const char* text;
  };
  const Case cases[] = {
      {"load", Json::object(), "missing required argument `db` (text)"},
      {"select", Json{{"db", kAddress}}, "missing required argument `query` (text)"},
      {"execute", Json{{"db", 5}, {"query", "SELECT 1"}}, "invalid argument `db`: expected text, got number"},
      {"select", Json{{"db", kAddress}, {"query", "SELECT $1"}, {"values", Json{{"a", 1}}}},
       "invalid argument `values`: expected an array, got object"},
  };
  for (const Case& c : cases) {
    Request request;
    request.args = c.args;
    try {
      // Malformed arguments make call_command throw ArgumentError at once, before any database
      // work, and the answer callback must never run.
      call_command(*service, c.command, request, CallContext{}, [](Response) { ADD_FAILURE() << "answered"; });
      ADD_FAILURE() << "accepted " << c.args.dump();
    } catch (const ArgumentError& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  // Absent values mean none.
  EXPECT_EQ(rows_of(call(*service, "select", Json{{"db", kAddress}, {"query", "SELECT 2 AS v"}})),
            Json::parse(R"([{"v":2}])"));
  // An unknown command is answered with a refusal rather than thrown.
  EXPECT_EQ(call(*service, "drop", Json{{"db", kAddress}}).error, "the sql service has no command drop");
}

}  // namespace
}  // namespace quillory::sqltest
