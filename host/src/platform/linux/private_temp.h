#pragma once
#include <string>

namespace quillory {

// The program's private folder for its own temporary files, made (mode 0700)
// inside `systemTemp`: "quillory-{uid}" when that is a real folder of this
// user (narrowed to 0700) or can be made, otherwise a fresh folder of a
// unique name, since someone else holds the per-user one. Empty when neither
// can be made.
std::string make_private_temp_folder(const std::string& systemTemp);

}  // namespace quillory
