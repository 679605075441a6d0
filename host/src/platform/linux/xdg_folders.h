#pragma once
#include <string>

#include "core/folders.h"

namespace quillory {

// The base folders on Linux, from the XDG base and user directories of the
// current environment, for the application named by `identifier`.
BaseFolders linux_base_folders(const std::string& identifier);

}  // namespace quillory
