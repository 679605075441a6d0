#pragma once
// Rows keep their column order (audit details depend on it), so the whole
// host uses the insertion-ordered JSON type.
#include <nlohmann/json.hpp>

namespace quillory {
using Json = nlohmann::ordered_json;
}
