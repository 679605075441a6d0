#pragma once
#include <optional>

#include "core/config.h"

namespace quillory {
// The default window icon from the executable's embedded icon group, at the
// standard icon size; nullopt (silently) when it cannot be decoded.
std::optional<Icon> load_default_window_icon();
}  // namespace quillory
