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
// Rows: one object per row keyed by column name in the statement's column
// order (a repeated name keeps its first place and takes the later value);
// INTEGER and REAL give numbers, TEXT text, NULL null and a BLOB an array of
// its byte values.
//
// A text must hold exactly one statement: a text put together wrongly can
// never run a second one. All throw SqlError with SQLite's error text.
//
// The rows as JSON text, written while stepping: the answer the web view gets.
std::string select_json(Connection& connection, const std::string& sql, const Json& values);
// The same rows as Json values, for the host's own reads.
Json select_rows(Connection& connection, const std::string& sql, const Json& values);

struct ExecuteResult {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;  // 0 when the statement inserted no row
};
ExecuteResult execute_statement(Connection& connection, const std::string& sql, const Json& values);

}  // namespace quillory
