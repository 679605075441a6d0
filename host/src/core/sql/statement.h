#pragma once
#include <cstdint>
#include <string>

#include "core/json.h"
#include "core/sql/connection.h"

namespace quillory {

// Parameters: `values[N-1]` is bound to every `$N` of the statement. Whole
// numbers bind as integers, other numbers as reals, booleans as 1 and 0,
// arrays and objects as their JSON text.
//
// The answer of a select is JSON text written while stepping, the column
// names once and then each row's values in that order:
//   {"columns":["id","payee"],"rows":[[1,"Ann"],[2,null]]}
// A repeated name keeps its first place and takes the later value, as a key
// of an object would. INTEGER and REAL give numbers, TEXT text, NULL null and
// a BLOB an array of its byte values. The text is never longer than the
// connection's answer limit.
//
// A text must hold exactly one statement: a text put together wrongly can
// never run a second one. All throw SqlError with SQLite's error text.
std::string select_json(Connection& connection, const std::string& sql, const Json& values);
// An answer's rows as objects keyed by column name, in column order.
Json rows_of_answer(Json answer);
// The rows as such objects, for the host's own reads.
Json select_rows(Connection& connection, const std::string& sql, const Json& values);

struct ExecuteResult {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;  // 0 when the statement inserted no row
};
ExecuteResult execute_statement(Connection& connection, const std::string& sql, const Json& values);
// A select's answer that may also change rows (an UPDATE … RETURNING), with
// this statement's counts in `counts` when given; the answer is at most
// `answerBytes` long.
std::string select_json_counted(Connection& connection, const std::string& sql, const Json& values,
                                std::size_t answerBytes, ExecuteResult* counts);

}  // namespace quillory
