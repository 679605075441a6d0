/*
 * Converts bytes to Base64 text with '=' padding and back. Encoding packs each group of three
 * bytes into a 24-bit number and reads it out as four 6-bit letters. Decoding shifts six bits per
 * letter into a buffer and emits a byte whenever eight are ready.
 */
#include "testhost/base64.h"

namespace quillory {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string out;
  // Four letters for each started group of three bytes: 4 bytes reserve 8.
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned n = bytes[i] << 16;
    if (i + 1 < size) n |= bytes[i + 1] << 8;
    if (i + 2 < size) n |= bytes[i + 2];
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    // A short last group pads with '=': one byte gives two letters and "==", two bytes give three
    // letters and "=".
    out.push_back(i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < size ? kAlphabet[n & 63] : '=');
  }
  return out;
}

std::optional<Bytes> base64_decode(const std::string& text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') { ++padding; continue; }
    else return std::nullopt;
    // Any letter after an '=' refuses the text. Bits left below eight at the end are dropped, so
    // three letters (18 bits) give two bytes.
    if (padding) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace quillory
