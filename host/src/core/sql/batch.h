#pragma once
#include <cstddef>
#include <string>

#include "core/json.h"
#include "core/sql/connection.h"

namespace quillory {

// The most statements one batch may hold: a print run's marks of a few
// hundred checks fit many times over.
inline constexpr std::size_t kMaxBatchStatements = 4096;

// Runs `statements`, [{query, values}, …], in one transaction: every one of
// them is written, or none (a failure, a kill or a full disk rolls all back).
// Each statement is judged by the connection's guard as a single one is.
// A value may stand for what an earlier statement of the batch returned, its
// first row:
//   {"row": i}                   -> the row's JSON text, an object in column order
//   {"row": i, "column": "name"} -> the value of that column
// both null when statement i returned no row. The answer is JSON text, one
// entry per statement:
//   [{"rowsAffected": n, "lastInsertId": id, "columns": […], "rows": […]}, …]
// whose rows together are no longer than the connection's answer limit.
// Throws SqlError with the failing statement's own text.
std::string run_batch(Connection& connection, const Json& statements);

}  // namespace quillory
