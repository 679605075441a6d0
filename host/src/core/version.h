#pragma once
#include <string>

namespace quillory {

// The version of this program. It lives in the section ".quillory_version"
// of the executable, where packaging reads it without running the program.
std::string running_version();

}  // namespace quillory
