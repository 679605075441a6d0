/*
 * Checks the update feed's JSON, pulls out one platform's entry and compares version texts with
 * the semver helpers. parse_feed returns either a filled FeedEntry or the first problem found, as
 * text. It checks, in order, the size, the JSON shape, a parseable version and the optional notes
 * and date. Then it checks the platform's HTTPS address and Base64 signature.
 */
#include "core/updater/feed.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include "core/updater/minisign.h"
#include "core/updater/semver.h"

namespace quillory {

namespace {

// Absent and non-text values both give nothing, so a number counts as missing.
std::optional<std::string> text_field(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

bool is_https_address(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "https://" && url.size() > 8 && url.find_first_of(" \t\r\n") == std::string::npos;
}

bool is_newer_version(const std::string& offered, const std::string& running) {
  auto a = parse_semver(offered), b = parse_semver(running);
  // An unparseable version on either side is never newer.
  return a && b && compare_semver(*a, *b) > 0;
}

std::variant<FeedEntry, std::string> parse_feed(const std::string& text, const std::string& platform) {
  if (text.size() > kMaxFeedBytes) return std::string("the update feed is too large");
  // Exceptions are off, so bad JSON gives a discarded value instead of throwing.
  Json feed = Json::parse(text, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return std::string("the update feed is not a JSON object");
  FeedEntry entry;
  auto version = text_field(feed, "version");
  if (!version) return std::string("the update feed names no version");
  if (!parse_semver(*version)) return "the update feed's version " + version->substr(0, 64) + " is not a version";
  entry.version = *version;
  // Absent or null notes and date become empty, and any other kind of value is refused.
  for (auto [key, field] : {std::pair{"notes", &entry.notes}, std::pair{"date", &entry.date}}) {
    if (feed.contains(key) && !feed[key].is_null() && !feed[key].is_string())
      return std::string("the update feed's ") + key + " is not text";
    *field = text_field(feed, key).value_or("");
  }
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(platform) ||
      !(*platforms)[platform].is_object())
    return "the update feed offers no package for " + platform;
  const Json& package = (*platforms)[platform];
  auto url = text_field(package, "url");
  if (!url) return "the update feed gives no address for the " + platform + " package";
  if (!is_https_address(*url)) return std::string("the update feed's package address is not an HTTPS address");
  auto signature = text_field(package, "signature");
  if (!signature) return "the update feed gives no signature for the " + platform + " package";
  auto decoded = decode_base64(*signature);
  if (!decoded) return std::string("the update feed's signature is not Base64 text");
  entry.url = *url;
  entry.signature = *decoded;
  entry.raw = std::move(feed);
  return entry;
}

}  // namespace quillory
