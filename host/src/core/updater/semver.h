#pragma once
// Semantic versions ("2.0.2", "2.1.0-rc.1+build.5") compared by their
// numbers, so 2.0.10 is newer than 2.0.9.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillory {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // empty for a release
};

// Nothing for text that is not a semantic version; a leading "v" is allowed.
std::optional<SemVer> parse_semver(const std::string& text);

// Negative, zero or positive as `a` is older than, as old as or newer than `b`
// (the build part is ignored; a pre-release is older than its release).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace quillory
