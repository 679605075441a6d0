#pragma once
#include <string>
#include <vector>

namespace quillory {

// Removes ".", empty components and "name/.." pairs by text alone ("/"
// separators); ".." above the root stays at the root. The empty path is ".".
std::string normalise_lexically(const std::string& path);

// Joins the parts with "/" and normalises the result; an absolute part drops
// everything before it, empty parts are skipped.
std::string join_paths(const std::vector<std::string>& parts);

}  // namespace quillory
