#include "core/sql/bounded_functions.h"

#include <sqlite3.h>
#include <string.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/sql/connection.h"

namespace quillory {
namespace {

// How many steps of a match go by between two looks at the statement's stop.
constexpr unsigned kStepsBetweenLooks = 4096;

// One character as SQLite's LIKE reads UTF-8: a lead byte and the
// continuation bytes after it.
std::size_t char_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  if (static_cast<unsigned char>(text[at]) >= 0xC0)
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// ASCII letters match whatever their case; every other character only itself.
bool same_char(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() == 1) return fold(a[0]) == fold(b[0]);
  return a == b;
}

struct Token {
  enum Kind { Any, One, Literal } kind;
  std::string_view text;  // the character, for a literal
};

// The pattern's wildcards and characters; false when it ends in the escape
// character, which then matches nothing.
bool tokenize(std::string_view pattern, std::string_view escape, std::vector<Token>& tokens) {
  for (std::size_t at = 0; at < pattern.size();) {
    std::string_view c = pattern.substr(at, char_length(pattern, at));
    at += c.size();
    if (!escape.empty() && c == escape) {
      if (at >= pattern.size()) return false;
      tokens.push_back({Token::Literal, pattern.substr(at, char_length(pattern, at))});
      at += tokens.back().text.size();
    } else if (c == "%") {
      if (tokens.empty() || tokens.back().kind != Token::Any) tokens.push_back({Token::Any, {}});
    } else if (c == "_") {
      tokens.push_back({Token::One, {}});
    } else {
      tokens.push_back({Token::Literal, c});
    }
  }
  return true;
}

enum class Match { Yes, No, Stopped };

// Left to right, going back only to the latest "%": time in the product of
// the lengths at most, with a look at the stop every few thousand steps.
Match match(const std::vector<Token>& tokens, std::string_view subject, const Connection& connection) {
  std::size_t t = 0, s = 0;
  std::size_t afterAny = std::string_view::npos, retryAt = 0;
  unsigned steps = 0;
  while (s < subject.size()) {
    if (++steps == kStepsBetweenLooks) {
      steps = 0;
      if (connection.stopped()) return Match::Stopped;
    }
    const std::size_t length = char_length(subject, s);
    if (t < tokens.size() && tokens[t].kind == Token::Any) {
      afterAny = ++t;
      retryAt = s;
      continue;
    }
    if (t < tokens.size() &&
        (tokens[t].kind == Token::One || same_char(tokens[t].text, subject.substr(s, length)))) {
      ++t;
      s += length;
      continue;
    }
    if (afterAny == std::string_view::npos) return Match::No;
    t = afterAny;
    retryAt += char_length(subject, retryAt);
    s = retryAt;
  }
  while (t < tokens.size() && tokens[t].kind == Token::Any) ++t;
  return t == tokens.size() ? Match::Yes : Match::No;
}

std::string_view text_of(sqlite3_value* value, bool& isNull) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  isNull = text == nullptr;
  return isNull ? std::string_view() : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// LIKE reads a text up to its first NUL, as SQLite's own does.
std::string_view up_to_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// like(pattern, subject [, escape]), as "subject LIKE pattern [ESCAPE escape]".
void like(sqlite3_context* context, int count, sqlite3_value** values) {
  const auto& connection = *static_cast<const Connection*>(sqlite3_user_data(context));
  sqlite3* db = sqlite3_context_db_handle(context);
  if (sqlite3_value_bytes(values[0]) > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  bool isNull = false;
  std::string_view escape;
  if (count == 3) {
    escape = up_to_nul(text_of(values[2], isNull));
    if (isNull) return;
    if (escape.empty() || char_length(escape, 0) != escape.size()) {
      sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
      return;
    }
  }
  const std::string_view pattern = up_to_nul(text_of(values[0], isNull));
  if (isNull) return;
  const std::string_view subject = up_to_nul(text_of(values[1], isNull));
  if (isNull) return;
  std::vector<Token> tokens;
  if (!tokenize(pattern, escape, tokens)) {
    sqlite3_result_int(context, 0);
    return;
  }
  switch (match(tokens, subject, connection)) {
    case Match::Yes:
      sqlite3_result_int(context, 1);
      break;
    case Match::No:
      sqlite3_result_int(context, 0);
      break;
    case Match::Stopped:
      sqlite3_result_error_code(context, SQLITE_INTERRUPT);
      break;
  }
}

// Where `found` next occurs in `text` from `from`, or the end of `text`.
// glibc's memmem takes linear time.
std::size_t next_at(std::string_view text, std::size_t from, std::string_view found) {
  const void* at = ::memmem(text.data() + from, text.size() - from, found.data(), found.size());
  return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : text.size();
}

// replace(text, found, put): every occurrence from the left, none overlapping.
void replace(sqlite3_context* context, int, sqlite3_value** values) {
  bool isNull = false;
  const std::string_view text = text_of(values[0], isNull);
  if (isNull) return;
  const std::string_view found = text_of(values[1], isNull);
  if (isNull) return;
  if (found.empty()) {
    sqlite3_result_value(context, values[0]);
    return;
  }
  const std::string_view put = text_of(values[2], isNull);
  if (isNull) return;
  // The length first, so nothing is held of a result that is too long.
  const auto limit =
      static_cast<std::uint64_t>(sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
  std::uint64_t length = text.size();
  for (std::size_t at = next_at(text, 0, found); at < text.size(); at = next_at(text, at + found.size(), found)) {
    length = length - found.size() + put.size();
    if (length > limit) {
      sqlite3_result_error_toobig(context);
      return;
    }
  }
  auto* result = static_cast<char*>(sqlite3_malloc64(length + 1));
  if (!result) {
    sqlite3_result_error_nomem(context);
    return;
  }
  char* out = result;
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t at = next_at(text, from, found);
    out = static_cast<char*>(::mempcpy(out, text.data() + from, at - from));
    if (at == text.size()) break;
    out = static_cast<char*>(::mempcpy(out, put.data(), put.size()));
    from = at + found.size();
  }
  sqlite3_result_text64(context, result, length, sqlite3_free, SQLITE_UTF8);
}

}  // namespace

int register_bounded_functions(Connection& connection) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3* db = connection.handle();
  int rc = sqlite3_create_function_v2(db, "like", 2, kFlags, &connection, &like, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "like", 3, kFlags, &connection, &like, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "replace", 3, kFlags, nullptr, &replace, nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace quillory
