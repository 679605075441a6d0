/*
 * Mail addresses lose their attachment parameters and are handed on at a bounded rate, while files
 * pass straight through. open_uri first takes a turn under the mutex, and only then strips the
 * address and calls the inner backend, so a refused turn returns its failure text without reaching
 * the backend.
 */
#include "core/services/guarded_opener.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace quillory {

namespace {

// Only the text's characters are lowered, so `prefix` must already be lower case, as "mailto:" is.
bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A parameter's name as a mail program reads it: percent-decoded, lower case, without blanks.
std::string parameter_name(const std::string& parameter) {
  std::string name;
  const std::string raw = parameter.substr(0, parameter.find('='));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A '%' is decoded only when two hex digits follow it, and the size test ensures both exist.
    // For example, "%20attach" decodes to a blank, which is then dropped, leaving "attach".
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      c = static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

}  // namespace

std::string without_attachments(const std::string& address) {
  if (!starts_with_ignoring_case(address, "mailto:")) return address;
  const std::size_t query = address.find('?');
  if (query == std::string::npos) return address;
  // Parameters are split at "&", and at a further "?" too, as some mail programs read them.
  std::string kept = address.substr(0, query);
  // Each part runs from its separator ('?' or '&') up to the next one, and substr(1) drops that
  // separator before the name is read. For example, "mailto:a@b?attach=x&subject=y" keeps only
  // "&subject=y", whose '&' is turned back into '?' below.
  std::size_t start = query;
  while (start < address.size()) {
    const std::size_t end = address.find_first_of("&?", start + 1);
    const std::string part = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (parameter_name(part.substr(1)).rfind("attach", 0) != 0) kept += part;
    start = end == std::string::npos ? address.size() : end;
  }
  // The first parameter kept opens the query again.
  if (kept.size() > query && kept[query] == '&') kept[query] = '?';
  return kept;
}

GuardedOpener::GuardedOpener(std::shared_ptr<OpenerBackend> inner, Clock clock)
    : inner_(std::move(inner)), clock_(std::move(clock)), filled_(clock_()) {}

// This is a token bucket: turns earned since the last fill (one per kInterval) are added, capped
// at kBurst, and a call spends one whole turn. For example, 0.4 turns left plus 1.5 s elapsed
// gives 1.9, and the call leaves 0.9.
bool GuardedOpener::take_turn() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // Only a later time refills, so a clock that repeats or goes back earns nothing.
  if (now > filled_) {
    const double earned = std::chrono::duration<double>(now - filled_) / kInterval;
    turns_ = std::min<double>(kBurst, turns_ + earned);
    filled_ = now;
  }
  if (turns_ < 1) return false;
  turns_ -= 1;
  return true;
}

std::optional<std::string> GuardedOpener::open_file(const std::string& path) { return inner_->open_file(path); }

std::optional<std::string> GuardedOpener::open_uri(const std::string& uri) {
  if (!take_turn()) return "too many addresses opened at once: try again in a moment";
  return inner_->open_uri(without_attachments(uri));
}

}  // namespace quillory
