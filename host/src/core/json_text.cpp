/*
 * Writes JSON strings and numbers straight into a std::string. One writer template runs either on
 * the real string or on a Counter, so the size measured beforehand is exactly what is later
 * appended. Strings are scanned for runs that need no change, each copied in one piece. Control
 * characters, quotes and backslashes are escaped, and U+FFFD replaces each byte that starts no
 * valid UTF-8 sequence. Numbers are formatted by to_chars into a fixed buffer.
 */
#include "core/json_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace quillory {
namespace {

constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// Length of the valid UTF-8 sequence at `data` (lead byte >= 0x80), or 0.
std::size_t sequence_length(const unsigned char* data, std::size_t left) {
  unsigned char c = data[0];
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx give 2, 3 and 4; a continuation byte, or 0xf8 and
  // above, gives 0.
  std::size_t length = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (length == 0 || length > left) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((data[k] >> 6) != 0x2) return 0;
  // Refuse overlong forms, surrogates and code points above U+10FFFF.
  unsigned char c1 = data[1];
  // data[1] exists here, since length is at least 2 and fits in left. Example: ED A0 80, a
  // surrogate, fails. The writer then replaces ED, and A0 and 80 each as a lone continuation byte,
  // giving three U+FFFD.
  bool ok = !(c < 0xc2 && length == 2) && !(c == 0xe0 && c1 < 0xa0) && !(c == 0xed && c1 >= 0xa0) &&
            !(c == 0xf0 && c1 < 0x90) && !(c == 0xf4 && c1 >= 0x90) && c <= 0xf4;
  return ok ? length : 0;
}

// Counts what the writer would append, so an answer can be measured first.
struct Counter {
  std::size_t size = 0;
  // Has the same append and += members the writer calls on a std::string, so the one template
  // serves both.
  void append(const char*, std::size_t n) { size += n; }
  Counter& operator+=(char) {
    ++size;
    return *this;
  }
  Counter& operator+=(std::string_view text) {
    size += text.size();
    return *this;
  }
};

// The escape of an ASCII byte that cannot stand in a JSON string as it is.
template <typename Out>
void append_escape(Out& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      constexpr char hex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
      out.append(escape, sizeof escape);
    }
  }
}

template <typename Out>
void write_json_string(Out& out, const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  out += '"';
  std::size_t plain = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < size) {
    unsigned char c = bytes[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (std::size_t length = sequence_length(bytes + i, size - i)) {
        i += length;
        continue;
      }
    }
    // Flushes the run of unchanged bytes before the escape or replacement; plain then moves past
    // the byte just handled.
    out.append(data + plain, i - plain);
    if (c >= 0x80)
      out += kReplacement;
    else
      append_escape(out, c);
    plain = ++i;
  }
  // The final run, possibly the whole input when nothing needed a change.
  out.append(data + plain, size - plain);
  out += '"';
}

}  // namespace

void append_json_string(std::string& out, const char* data, std::size_t size) { write_json_string(out, data, size); }

std::size_t json_string_size(const char* data, std::size_t size) {
  Counter counter;
  write_json_string(counter, data, size);
  return counter.size;
}

NumberText json_integer_text(std::int64_t value) {
  NumberText text;
  text.size = std::to_chars(text.data, text.data + sizeof text.data, value).ptr - text.data;
  return text;
}

void append_json_integer(std::string& out, std::int64_t value) { out.append(json_integer_text(value).view()); }

NumberText json_real_text(double value) {
  NumberText text;
  if (!std::isfinite(value)) {
    text.size = std::string_view("null").copy(text.data, sizeof text.data);
    return text;
  }
  text.size = std::to_chars(text.data, text.data + sizeof text.data, value).ptr - text.data;
  // to_chars writes 3.0 as "3", which gets ".0"; 1e20 comes out as "1e+20" and is left alone. The
  // 32-byte buffer has room, since the shortest double text is under 30 characters.
  if (text.view().find_first_of(".e") == std::string_view::npos) {
    text.data[text.size++] = '.';
    text.data[text.size++] = '0';
  }
  return text;
}

void append_json_real(std::string& out, double value) { out.append(json_real_text(value).view()); }

}  // namespace quillory
