/*
 * A list of statements runs as one immediate transaction, and each statement's values may refer to
 * the first row an earlier one returned. steps_of checks the whole list before anything runs.
 * run_batch then resolves each statement's values against the answers so far, runs it within what
 * is left of the connection's answer limit, and records its counts and rows. Any throw rolls the
 * transaction back and is passed on.
 */
#include "core/sql/batch.h"

#include <vector>

#include "core/sql/sql_error.h"
#include "core/sql/statement.h"

namespace quillory {
namespace {

struct Step {
  std::string query;
  Json values;
};

// Because the list is checked before BEGIN, a malformed entry late in it fails with nothing to
// roll back. Missing or null values become an empty list.
std::vector<Step> steps_of(const Json& statements) {
  if (!statements.is_array()) throw SqlError("the batch's statements must be a list");
  if (statements.empty()) throw SqlError("the batch holds no statement");
  if (statements.size() > kMaxBatchStatements)
    throw SqlError("a batch may hold at most " + std::to_string(kMaxBatchStatements) + " statements");
  std::vector<Step> steps;
  steps.reserve(statements.size());
  for (const Json& statement : statements) {
    const std::string where = "statement " + std::to_string(steps.size() + 1) + " of the batch";
    if (!statement.is_object() || !statement.contains("query") || !statement.at("query").is_string())
      throw SqlError(where + " must be an object with the query as text");
    Json values = statement.contains("values") ? statement.at("values") : Json::array();
    if (values.is_null()) values = Json::array();
    if (!values.is_array()) throw SqlError(where + ": the values must be a list");
    steps.push_back({statement.at("query").get<std::string>(), std::move(values)});
  }
  return steps;
}

// The value a reference stands for, from the answers of the statements before.
Json resolve(const Json& value, const std::vector<Json>& answers, std::size_t index) {
  if (!value.is_object()) return value;
  const std::string where = "statement " + std::to_string(index + 1) + " of the batch";
  // The size test rejects extra keys. For example, {"row":0,"x":1} has size 2 but no column, so it
  // throws.
  const bool shaped = value.contains("row") && value.at("row").is_number_integer() && value.at("row").get<std::int64_t>() >= 0 &&
                      value.size() == (value.contains("column") ? 2u : 1u) &&
                      (!value.contains("column") || value.at("column").is_string());
  if (!shaped) throw SqlError(where + ": a value that is an object must be {row} or {row, column}");
  const auto row = value.at("row").get<std::size_t>();
  // Only earlier statements have answers: for the third statement (index 2), row may be 0 or 1.
  if (row >= index) throw SqlError(where + " refers to a row of a statement that does not come before it");
  const Json& answer = answers[row];
  if (answer.at("rows").empty()) return nullptr;
  const Json& columns = answer.at("columns");
  const Json& first = answer.at("rows").at(0);
  if (!value.contains("column")) {
    Json object = Json::object();
    // Without a column, the whole first row is bound as JSON text, keyed by column name.
    for (std::size_t c = 0; c < columns.size(); ++c) object[columns[c].get<std::string>()] = first.at(c);
    return object.dump();
  }
  const auto& name = value.at("column").get_ref<const std::string&>();
  // When a statement returns duplicate column names, the first match wins.
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == name) return first.at(c);
  throw SqlError(where + " refers to a column " + name + " that statement " + std::to_string(row + 1) +
                 " does not return");
}

// The Trusted object lives only for this script, so only the control statements run under it, not
// the batch's own statements.
void run_trusted(Connection& connection, const char* sql) {
  Connection::Trusted trusted(connection);
  connection.run_script(sql);
}

}  // namespace

std::string run_batch(Connection& connection, const Json& statements) {
  const std::vector<Step> steps = steps_of(statements);
  // IMMEDIATE: the write lock is taken first, so no statement meets another writer halfway.
  run_trusted(connection, "BEGIN IMMEDIATE");
  try {
    std::vector<Json> answers;
    answers.reserve(steps.size());
    // room is what remains of answerBytes, and each answer's length is subtracted, clamped at
    // zero. For example, 1000 bytes with answers of 600 and 300 leave 400, then 100.
    std::size_t room = connection.limits().answerBytes;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Json values = Json::array();
      for (const Json& value : steps[i].values) values.push_back(resolve(value, answers, i));
      ExecuteResult counts;
      // The failure's own text: a full disk or a constraint reads as it would for one statement.
      std::string text = select_json_counted(connection, steps[i].query, values, room, &counts);
      room -= std::min(room, text.size());
      Json answer = Json::parse(text);
      answers.push_back(Json{{"rowsAffected", counts.rowsAffected},
                             {"lastInsertId", counts.lastInsertId},
                             {"columns", std::move(answer.at("columns"))},
                             {"rows", std::move(answer.at("rows"))}});
    }
    run_trusted(connection, "COMMIT");
    return Json(std::move(answers)).dump();
  } catch (...) {
    // Any exception, including a failed COMMIT, rolls back and is rethrown unchanged.
    connection.roll_back();
    throw;
  }
}

}  // namespace quillory
