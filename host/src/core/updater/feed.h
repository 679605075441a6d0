#pragma once
// The update feed: one JSON object naming the newest version, its notes and
// date, and per platform the package's HTTPS address and minisign signature.
//
//   {"version": "2.1.0", "notes": "...", "date": "2026-05-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"}}}
#include <optional>
#include <string>
#include <variant>

#include "core/json.h"

namespace quillory {

inline constexpr std::size_t kMaxFeedBytes = 1u << 20;

struct FeedEntry {
  std::string version;
  std::string notes;  // empty when the feed gives none
  std::string date;   // empty when the feed gives none
  std::string url;
  std::string signature;  // the signature file's text
  Json raw;               // the feed as received
};

// The feed's entry for `platform`, or an error text.
std::variant<FeedEntry, std::string> parse_feed(const std::string& text, const std::string& platform);

// True when `offered` is a newer version than `running`.
bool is_newer_version(const std::string& offered, const std::string& running);

bool is_https_address(const std::string& url);

}  // namespace quillory
