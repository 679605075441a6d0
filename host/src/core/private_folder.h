#pragma once
#include <optional>
#include <string>

namespace quillory {

// Makes `folder` (and its parents) where missing, the user's alone (0700); a
// folder of the user's that others may enter is narrowed. A failure's text.
std::optional<std::string> make_private_folder(const std::string& folder);

}  // namespace quillory
