/*
 * Parses semantic version text into its three numbers and its pre-release identifiers, and orders
 * two versions. The build part after '+' is split off and checked for empty identifiers, then
 * dropped, so it plays no part in comparing.
 */
#include "core/updater/semver.h"

#include <cctype>

namespace quillory {

namespace {

// Text longer than this is refused before any splitting.
constexpr std::size_t kMaxVersionText = 128;

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return false;
  return true;
}

// A numeric part: digits without a leading zero, small enough for 64 bits.
std::optional<std::uint64_t> number(const std::string& text) {
  // At most 18 digits keeps the value below 10^18, well under 2^64, so stoull cannot overflow; "0"
  // passes but "01" does not.
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0') || text.size() > 18) return std::nullopt;
  return std::stoull(text);
}

// Keeps empty parts: "1..2" splits into {"1","","2"}, which the callers then refuse.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool identifier_ok(const std::string& part) {
  if (part.empty()) return false;
  for (unsigned char c : part)
    if (!std::isalnum(c) && c != '-') return false;
  // Letters, digits and '-' are allowed, but a numeric identifier with a leading zero such as "01"
  // is refused.
  return !(all_digits(part) && part.size() > 1 && part[0] == '0');
}

}  // namespace

std::optional<SemVer> parse_semver(const std::string& input) {
  if (input.empty() || input.size() > kMaxVersionText) return std::nullopt;
  // Exactly the semantic form: a "v" before it is not one (nor is it what the signature's comment names).
  std::string text = input;
  std::string build;
  if (std::size_t plus = text.find('+'); plus != std::string::npos) {
    build = text.substr(plus + 1);
    text.resize(plus);
    for (const auto& part : split(build, '.'))
      if (part.empty()) return std::nullopt;
  }
  std::optional<std::string> pre;
  // Only the first '-' separates the pre-release, so "1.0.0-rc-1" has the single identifier
  // "rc-1". An empty pre-release such as "1.0.0-" becomes {""} and fails identifier_ok.
  if (std::size_t dash = text.find('-'); dash != std::string::npos) {
    pre = text.substr(dash + 1);
    text.resize(dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  SemVer version{*major, *minor, *patch, {}};
  if (pre) {
    version.preRelease = split(*pre, '.');
    for (const auto& part : version.preRelease)
      if (!identifier_ok(part)) return std::nullopt;
  }
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto order = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A version with no pre-release is newer than one with: 1.0.0 is newer than 1.0.0-rc.1.
  if (a.preRelease.empty() || b.preRelease.empty())
    return a.preRelease.empty() == b.preRelease.empty() ? 0 : a.preRelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.preRelease.size() && i < b.preRelease.size(); ++i) {
    const std::string &x = a.preRelease[i], &y = b.preRelease[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger.
      if (int c = x.size() != y.size() ? order(x.size(), y.size()) : x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      // 1.0.0-1 is older than 1.0.0-alpha.
      return xn ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When every shared identifier is equal, the longer list is newer: 1.0.0-alpha is older than
  // 1.0.0-alpha.1.
  return order(a.preRelease.size(), b.preRelease.size());
}

}  // namespace quillory
