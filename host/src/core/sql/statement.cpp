#include "core/sql/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "core/json_text.h"
#include "core/sql/sql_error.h"

namespace quillory {
namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Prepared = std::unique_ptr<sqlite3_stmt, Finalize>;

Prepared prepare_one(Connection& connection, const std::string& sql) {
  // SQLite ends the text at a NUL, so whatever follows one would be dropped unseen.
  if (sql.find('\0') != std::string::npos) throw SqlError("the query holds a NUL character");
  const char* end = sql.data() + sql.size();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (connection.prepare(sql.data(), end, &stmt, &tail) != SQLITE_OK) throw connection.failure();
  Prepared prepared(stmt);
  if (!stmt) throw SqlError("the query holds no SQL statement");
  // What follows may only be blanks, comments and empty statements.
  while (tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* nextTail = nullptr;
    int rc = sqlite3_prepare_v2(connection.handle(), tail, static_cast<int>(end - tail), &next, &nextTail);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next) throw SqlError("a query may hold only one SQL statement");
    if (nextTail == tail) break;
    tail = nextTail;
  }
  return prepared;
}

// "$12" -> 12; 0 for any other form of placeholder.
std::size_t placeholder_number(const char* name) {
  if (!name || name[0] != '$' || name[1] < '1' || name[1] > '9') return 0;
  std::string_view digits(name + 1);
  std::size_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return ec == std::errc() && end == digits.data() + digits.size() ? number : 0;
}

bool fits_int64(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

int bind_one(sqlite3_stmt* stmt, int index, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case Json::value_t::boolean:
      return sqlite3_bind_int64(stmt, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
      return sqlite3_bind_int64(stmt, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return sqlite3_bind_int64(stmt, index, std::int64_t(u));
      return sqlite3_bind_double(stmt, index, static_cast<double>(u));
    }
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (std::isfinite(d) && std::floor(d) == d && fits_int64(d))
        return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(d));
      return sqlite3_bind_double(stmt, index, d);
    }
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    default: {
      std::string text = value.dump();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
}

void bind_values(Connection& connection, sqlite3_stmt* stmt, const Json& values) {
  int count = sqlite3_bind_parameter_count(stmt);
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(stmt, index);
    std::size_t number = placeholder_number(name);
    if (number == 0)
      throw SqlError(std::string("the placeholder ") + (name ? name : "?") +
                     " is not numbered; use $1, $2, … for the values");
    if (number > values.size())
      throw SqlError("the statement uses $" + std::to_string(number) + " but " + std::to_string(values.size()) +
                     " values were given");
    if (bind_one(stmt, index, values[number - 1]) != SQLITE_OK) throw connection.failure();
  }
}

// The answer's columns: their names once each, as JSON strings joined by
// commas, and the column each takes its value from. A repeated name keeps its
// first place and takes the later value, as a key of an object would.
struct Columns {
  std::string names;
  std::vector<int> sources;
};

Columns answer_columns(sqlite3_stmt* stmt) {
  std::vector<std::string> keys;
  Columns columns;
  for (int c = 0, count = sqlite3_column_count(stmt); c < count; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    std::string key;
    append_json_string(key, name ? name : "", name ? std::char_traits<char>::length(name) : 0);
    auto same = std::find(keys.begin(), keys.end(), key);
    if (same != keys.end()) {
      columns.sources[same - keys.begin()] = c;
    } else {
      keys.push_back(std::move(key));
      columns.sources.push_back(c);
    }
  }
  for (const std::string& key : keys) columns.names += (columns.names.empty() ? "" : ",") + key;
  return columns;
}

// The answer's JSON text, {"columns":[name, …],"rows":[[value, …], …]}, never
// longer than the answer limit: each part is measured before it is written,
// with room kept for the brackets that must still close the text, so an
// answer of exactly the limit is served and one a byte longer is refused. A
// blob or text too long to fit is refused before SQLite even expands it. The
// text grows to the limit at most, where doubling its room would hold twice that.
class Answer {
 public:
  Answer(std::size_t limit, const std::string& names) : limit_(limit) {
    constexpr std::string_view kHead = R"({"columns":[)", kRows = R"(],"rows":[)";
    need(kHead.size() + names.size() + kRows.size());
    out_.append(kHead).append(names).append(kRows);
  }

  void need(std::size_t more) {
    const std::size_t needed = out_.size() + more + closing_;
    if (more > limit_ || needed > limit_)
      throw SqlError("the answer is larger than " + std::to_string(limit_ >> 20) +
                     " MiB; select fewer rows or smaller values");
    if (needed > out_.capacity()) out_.reserve(std::min(std::max(needed, 2 * out_.capacity()), limit_));
  }
  std::string& text() { return out_; }

  void begin_row() {
    closing_ = kInRow;
    need(rows_ ? 2 : 1);
    out_ += rows_++ ? ",[" : "[";
  }
  void end_row() {
    out_ += ']';
    closing_ = kBetweenRows;
  }
  std::string finish() && {
    out_ += "]}";
    return std::move(out_);
  }

 private:
  // What must still close the text: "]}" between rows, "]]}" within one.
  static constexpr std::size_t kBetweenRows = 2, kInRow = 3;
  const std::size_t limit_;
  std::size_t closing_ = kBetweenRows;
  std::size_t rows_ = 0;
  std::string out_;
};

void append_number(Answer& answer, const NumberText& number) {
  answer.need(number.size);
  answer.text().append(number.view());
}

std::size_t digits(unsigned char byte) { return byte >= 100 ? 3 : byte >= 10 ? 2 : 1; }

// SQLite hands back stored text bytes as they are; broken UTF-8 becomes
// U+FFFD so the answer stays valid JSON.
void append_column(Answer& answer, sqlite3_stmt* stmt, int column) {
  std::string& out = answer.text();
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return append_number(answer, json_integer_text(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return append_number(answer, json_real_text(sqlite3_column_double(stmt, column)));
    case SQLITE_TEXT: {
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      answer.need(size + 2);
      const auto* raw = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      if (!raw) size = 0;
      answer.need(json_string_size(raw, size));
      return append_json_string(out, raw ? raw : "", size);
    }
    case SQLITE_BLOB: {
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      answer.need(size ? 2 * size + 1 : 2);
      const auto* raw = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      std::size_t exact = size ? size + 1 : 2;  // the brackets and the commas between
      for (std::size_t i = 0; i < size; ++i) exact += digits(raw[i]);
      answer.need(exact);
      out += '[';
      for (std::size_t i = 0; i < size; ++i) {
        if (i) out += ',';
        append_json_integer(out, raw[i]);
      }
      out += ']';
      return;
    }
    default:
      answer.need(4);
      out += "null";
  }
}

// Steps to the end; calls `onRow` for each row. The statement commits on its
// own once it is done (autocommit), also an UPDATE … RETURNING.
template <typename OnRow>
void step_all(Connection& connection, sqlite3_stmt* stmt, OnRow onRow) {
  for (;;) {
    int rc = connection.step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) throw connection.failure();
    onRow();
  }
}

}  // namespace

std::string select_json(Connection& connection, const std::string& sql, const Json& values) {
  return select_json_counted(connection, sql, values, connection.limits().answerBytes, nullptr);
}

std::string select_json_counted(Connection& connection, const std::string& sql, const Json& values,
                                std::size_t answerBytes, ExecuteResult* counts) {
  Connection::Running running(connection);
  Prepared prepared = prepare_one(connection, sql);
  sqlite3_stmt* stmt = prepared.get();
  bind_values(connection, stmt, values);
  const Columns columns = answer_columns(stmt);
  Answer answer(answerBytes, columns.names);
  sqlite3* db = connection.handle();
  sqlite3_set_last_insert_rowid(db, 0);
  const sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
  std::string& out = answer.text();
  step_all(connection, stmt, [&] {
    answer.begin_row();
    for (std::size_t i = 0; i < columns.sources.size(); ++i) {
      if (i) {
        answer.need(1);
        out += ',';
      }
      append_column(answer, stmt, columns.sources[i]);
    }
    answer.end_row();
  });
  if (counts) {
    bool changed = sqlite3_total_changes64(db) != totalBefore;
    *counts = {changed ? sqlite3_changes64(db) : 0, sqlite3_last_insert_rowid(db)};
  }
  return std::move(answer).finish();
}

Json rows_of_answer(Json answer) {
  const Json& columns = answer.at("columns");
  Json rows = Json::array();
  for (Json& values : answer.at("rows")) {
    Json row = Json::object();
    for (std::size_t c = 0; c < columns.size(); ++c) row[columns[c].get<std::string>()] = std::move(values.at(c));
    rows.push_back(std::move(row));
  }
  return rows;
}

Json select_rows(Connection& connection, const std::string& sql, const Json& values) {
  return rows_of_answer(Json::parse(select_json(connection, sql, values)));
}

ExecuteResult execute_statement(Connection& connection, const std::string& sql, const Json& values) {
  Connection::Running running(connection);
  Prepared prepared = prepare_one(connection, sql);
  bind_values(connection, prepared.get(), values);
  sqlite3* db = connection.handle();
  // The connection remembers older statements' counts; report only this one's.
  sqlite3_set_last_insert_rowid(db, 0);
  sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
  step_all(connection, prepared.get(), [] {});
  bool changed = sqlite3_total_changes64(db) != totalBefore;
  return {changed ? sqlite3_changes64(db) : 0, sqlite3_last_insert_rowid(db)};
}

}  // namespace quillory
