/*
 * Paths are normalised by text alone, without touching the file system, and joins go through that
 * same normalisation.
 */
#include "core/services/lexical_path.h"

#include <utility>

#include "core/path_components.h"

namespace quillory {

std::string normalise_lexically(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> kept;
  for (std::string& part : path_components(path)) {
    if (part == ".") continue;
    // A ".." removes the last kept name. With nothing to remove, it is kept in a relative path and
    // dropped at the root, so "a/../../b" gives "../b".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    kept.push_back(std::move(part));
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (part.front() == '/' || joined.empty())
      joined = part;
    else
      joined += "/" + part;
  }
  return normalise_lexically(joined);
}

}  // namespace quillory
