#include "core/sql/statement.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "core/sql/sql_error.h"

namespace quillory {
namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Prepared = std::unique_ptr<sqlite3_stmt, Finalize>;

Prepared prepare_one(Connection& connection, const std::string& sql) {
  sqlite3* db = connection.handle();
  const char* end = sql.data() + sql.size();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    throw SqlError(connection.error_text());
  Prepared prepared(stmt);
  if (!stmt) throw SqlError("the query holds no SQL statement");
  // What follows may only be blanks, comments and empty statements.
  while (tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* nextTail = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, &nextTail);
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
    if (bind_one(stmt, index, values[number - 1]) != SQLITE_OK) throw SqlError(connection.error_text());
  }
}

// SQLite hands back stored bytes as they are; the answer must be valid UTF-8,
// so broken sequences become U+FFFD.
std::string utf8_text(const char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    auto c = static_cast<unsigned char>(data[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    bool ok = length != 0 && i + length <= size;
    for (std::size_t k = 1; ok && k < length; ++k) ok = (static_cast<unsigned char>(data[i + k]) >> 6) == 0x2;
    if (ok && length > 1) {
      // Refuse overlong forms, surrogates and code points above U+10FFFF.
      auto c1 = static_cast<unsigned char>(data[i + 1]);
      ok = !(c < 0xc2 && length == 2) && !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0) &&
           !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90) && c <= 0xf4;
    }
    if (ok) {
      out.append(data + i, length);
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

Json text_value(const unsigned char* raw, int bytes) {
  if (!raw) return "";
  const char* data = reinterpret_cast<const char*>(raw);
  auto size = static_cast<std::size_t>(bytes);
  for (std::size_t i = 0; i < size; ++i)
    if (raw[i] >= 0x80) return utf8_text(data, size);
  return std::string(data, size);
}

Json column_value(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
      const unsigned char* raw = sqlite3_column_text(stmt, column);
      return text_value(raw, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_BLOB: {
      const auto* raw = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      Json bytes = Json::array();
      for (int i = 0, n = sqlite3_column_bytes(stmt, column); i < n; ++i) bytes.push_back(raw[i]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// Steps to the end; calls `onRow` for each row. The statement commits on its
// own once it is done (autocommit), also an UPDATE … RETURNING.
template <typename OnRow>
void step_all(Connection& connection, sqlite3_stmt* stmt, OnRow onRow) {
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) throw SqlError(connection.error_text());
    onRow();
  }
}

}  // namespace

Json select_rows(Connection& connection, const std::string& sql, const Json& values) {
  Prepared prepared = prepare_one(connection, sql);
  sqlite3_stmt* stmt = prepared.get();
  bind_values(connection, stmt, values);
  int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    names.push_back(name ? utf8_text(name, std::char_traits<char>::length(name)) : "");
  }
  // With distinct names each value is appended without a key lookup; a
  // repeated name keeps its first place and takes the later value.
  bool distinct = true;
  for (int c = 0; c < columns && distinct; ++c)
    for (int d = 0; d < c && distinct; ++d) distinct = names[c] != names[d];
  Json rows = Json::array();
  step_all(connection, stmt, [&] {
    Json row = Json::object();
    auto& fields = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
    fields.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (distinct)
        fields.emplace_back(names[c], column_value(stmt, c));
      else
        row[names[c]] = column_value(stmt, c);
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

ExecuteResult execute_statement(Connection& connection, const std::string& sql, const Json& values) {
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
