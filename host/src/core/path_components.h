#pragma once
// Header-only so that every target compiling the scope checks gets it without
// another source file.
#include <string>
#include <vector>

namespace quillory {

// The components of the path between its "/" separators, empty ones left out.
inline std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace quillory
