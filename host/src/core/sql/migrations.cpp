/*
 * Builds the ordered migration list from the migration scripts embedded in the build. Each script
 * is paired by position with its history title and given version position + 1. A logic_error is
 * thrown when the count of scripts differs from the count of titles, or when a script's file name
 * does not carry its own version number.
 */
#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "core/embedded.h"
#include "core/sql/migration.h"

namespace quillory {
namespace {

// Stored in the migration history; a shipped title is never changed.
constexpr std::array<const char*, 8> kDescriptions = {
    "initial schema",
    "loans",
    "loan escrow",
    "escrow rate history and prepayment credit",
    "contacts",
    "account co-holders and bank website",
    "what the bank block on a check prints",
    "account fingerprint (no duplicate accounts)",
};

// "/0003_loan_escrow.sql" -> 3; 0 when the name has no leading number.
int version_of(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  int version = 0;
  auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), version);
  // The leading digits must be followed directly by an underscore, so "/12x.sql" gives 0; a number
  // too large for int also gives 0.
  if (ec != std::errc() || end == path.data() || *end != '_') return 0;
  return version;
}

}  // namespace

std::vector<Migration> quillory_migrations() {
  auto files = embedded_migrations();
  if (files.size() != kDescriptions.size())
    throw std::logic_error("the build embeds " + std::to_string(files.size()) + " migration scripts, expected " +
                           std::to_string(kDescriptions.size()));
  std::vector<Migration> list;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Version 0 never matches, so a script whose name has no number is always out of sequence, as
    // is a gap such as 0001 then 0003.
    int version = static_cast<int>(i) + 1;
    if (version_of(files[i].path) != version)
      throw std::logic_error(std::string("migration script ") + files[i].path + " is out of sequence");
    // The script is built from its pointer and byte count, so its text need not end in a NUL.
    list.push_back({version, kDescriptions[i],
                    std::string(reinterpret_cast<const char*>(files[i].data), files[i].size), MigrationKind::Up});
  }
  return list;
}

}  // namespace quillory
