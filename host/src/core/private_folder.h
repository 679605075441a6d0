#pragma once
#include <optional>
#include <string>

namespace quillory {

// Makes `folder` (and its parents) where missing, the user's alone (0700); a
// folder of the user's that others may enter is narrowed. A failure's text.
std::optional<std::string> make_private_folder(const std::string& folder);

// Makes an empty file at `path` that only the user may read and write, where
// nothing stands yet (not through a link); nothing where something does.
void make_private_file(const std::string& path);

}  // namespace quillory
