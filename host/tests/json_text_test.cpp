/*
 * Checks the text writers append_json_string, append_json_integer and append_json_real against the
 * Json type. Every written text must parse as JSON, and string texts must dump back byte for byte.
 * Fixed tables pin exact escapes, replacements and number forms. Seeded random rounds compare
 * valid strings with Json's own dump and check that every sampled finite double reads back bit for
 * bit. string_text and real_text wrap the appending calls so each case starts from an empty
 * string.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/json.h"

namespace quillory {
namespace {

std::string string_text(const std::string& value) {
  std::string out;
  append_json_string(out, value.data(), value.size());
  return out;
}

std::string real_text(double value) {
  std::string out;
  append_json_real(out, value);
  return out;
}

// UTF-8 of one code point.
void append_code_point(std::string& out, char32_t c) {
  // Each branch picks the byte count from the size of c and spreads its bits six to a continuation
  // byte. For example, 0xe9 is below 0x800, so it becomes 0xc0|(0xe9>>6) = 0xc3 and then
  // 0x80|(0xe9&0x3f) = 0xa9. No range check is made, so callers must keep c out of the surrogate
  // range and at most 0x10ffff.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

TEST(JsonText, StringsAreEscapedAndBrokenUtf8Replaced) {
  struct Case {
    std::string in;
    std::string text;
  };
  // Broken input is replaced byte by byte, so an entry with n bad bytes expects n replacement
  // sequences: two for the overlong pair, four for the form above the limit. Controls with a short
  // JSON escape use it, and the rest get six-character escapes. A truncated sequence followed by a
  // quote still has its quote escaped.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\" \\ back / slash", R"("say \"hi\" \\ back / slash")"},
      {std::string("\0\x01\b\t\n\x0b\f\r\x1f", 9), R"("\u0000\u0001\b\t\n\u000b\f\r\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL stands as it is
      {"z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80", "\"z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"A\xff" "B\xc3", "\"A\xef\xbf\xbd" "B\xef\xbf\xbd\""},
      {"\x80", "\"\xef\xbf\xbd\""},                                           // lone continuation byte
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                           // overlong '/'
      {"\xe0\x80\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},           // overlong, three bytes
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},           // surrogate
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // above U+10FFFF
      {"\xf5\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"x\xe2\x82", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},                         // cut short at the end
      {"\xe2\x82\"", "\"\xef\xbf\xbd\xef\xbf\xbd\\\"\""},                     // cut short by a quote
      {"\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},                           // U+10FFFF itself
  };
  for (const Case& c : cases) {
    std::string text = string_text(c.in);
    // The failure message shows the expected text as Json dumps it.
    EXPECT_EQ(text, c.text) << Json(c.text).dump();
    // Valid JSON whose value the Json type writes back byte for byte.
    Json parsed = Json::parse(text);
    ASSERT_TRUE(parsed.is_string());
    EXPECT_EQ(parsed.dump(), text);
  }
}

TEST(JsonText, ValidStringsMatchTheJsonTypesDump) {
  // A fixed seed makes every run draw the same strings.
  std::mt19937 random(20240501);
  // Code points from each UTF-8 length, control characters included.
  std::uniform_int_distribution<int> range(0, 3);
  // Each index r selects one UTF-8 length: low[r]..high[r] covers code points that
  // append_code_point writes with r + 1 bytes, and the three-byte band stops at 0xfffd.
  const char32_t low[] = {0x0, 0x80, 0x800, 0x10000}, high[] = {0x7f, 0x7ff, 0xfffd, 0x10ffff};
  for (int round = 0; round < 500; ++round) {
    std::string value;
    // round % 40 gives lengths from 0 to 39 code points, so the empty string is drawn as well.
    for (int i = 0, n = round % 40; i < n; ++i) {
      int r = range(random);
      char32_t c = std::uniform_int_distribution<char32_t>(low[r], high[r])(random);
      // Surrogates cannot be written as valid UTF-8, so any drawn one is swapped for a fixed
      // three-byte code point to keep the string valid.
      if (c >= 0xd800 && c <= 0xdfff) c = 0x20ac;
      append_code_point(value, c);
    }
    // For valid input, the writer and the Json type must agree exactly, escapes included.
    EXPECT_EQ(string_text(value), Json(value).dump());
  }
}

TEST(JsonText, Integers) {
  // Both int64 extremes are included; the minimum is the one value whose magnitude does not fit in
  // int64.
  const std::int64_t values[] = {0, -1, 42, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t value : values) {
    std::string out;
    append_json_integer(out, value);
    EXPECT_EQ(out, std::to_string(value));
    EXPECT_EQ(Json::parse(out), value);
  }
}

TEST(JsonText, RealsTakeTheirShortestFormAndStayReals) {
  struct Case {
    double value;
    const char* text;
  };
  // Integral values keep a trailing .0 and negative zero keeps its sign, so the text parses as a
  // float, not an integer. Infinities and NaN have no JSON form and are written as null.
  const Case cases[] = {
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.25, "-2.25"},
      {1e300, "1e+300"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789.0, "123456789.0"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) {
    std::string text = real_text(c.value);
    EXPECT_EQ(text, c.text);
    Json parsed = Json::parse(text);
    if (std::isfinite(c.value)) {
      ASSERT_TRUE(parsed.is_number_float()) << text;
      // Bits are compared rather than values so that -0.0 cannot pass as 0.0.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.get<double>()), std::bit_cast<std::uint64_t>(c.value)) << text;
    } else {
      EXPECT_TRUE(parsed.is_null());
    }
  }
}

TEST(JsonText, EveryFiniteRealReadsBackExactly) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Raw 64-bit patterns reach every exponent, subnormals included; patterns that are infinity or
    // NaN are skipped.
    double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    std::string text = real_text(value);
    Json parsed = Json::parse(text);
    ASSERT_TRUE(parsed.is_number_float()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(parsed.get<double>()), std::bit_cast<std::uint64_t>(value)) << text;
  }
}

}  // namespace
}  // namespace quillory
