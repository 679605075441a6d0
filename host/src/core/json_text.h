#pragma once
// JSON text written straight into an answer, without building Json values
// first: the same text the Json type's dump gives (no blanks, UTF-8 kept as it
// is, control characters escaped), except that reals take their shortest form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillory {

// `data` as a quoted JSON string; a broken UTF-8 sequence becomes U+FFFD, one
// per byte that starts no valid sequence.
void append_json_string(std::string& out, const char* data, std::size_t size);
// How many bytes append_json_string would add, counted without writing them.
std::size_t json_string_size(const char* data, std::size_t size);

// A number's text made apart from the answer, so that it can be measured
// before it is written.
struct NumberText {
  char data[32];
  std::size_t size = 0;
  std::string_view view() const { return {data, size}; }
};

NumberText json_integer_text(std::int64_t value);
void append_json_integer(std::string& out, std::int64_t value);

// The shortest text that reads back as the same double, with ".0" on a whole
// value so that it still reads as a real; null for infinities and NaN, which
// JSON cannot hold.
NumberText json_real_text(double value);
void append_json_real(std::string& out, double value);

}  // namespace quillory
