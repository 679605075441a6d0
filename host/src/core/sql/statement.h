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
// order; INTEGER and REAL give numbers, TEXT text, NULL null and a BLOB an
// array of its byte values.
//
// A text must hold exactly one statement: a text put together wrongly can
// never run a second one. Both throw SqlError with SQLite's error text.
Json select_rows(Connection& connection, const std::string& sql, const Json& values);

struct ExecuteResult {
  std::int64_t rowsAffected = 0;
  std::int64_t lastInsertId = 0;  // 0 when the statement inserted no row
};
ExecuteResult execute_statement(Connection& connection, const std::string& sql, const Json& values);

}  // namespace quillory
