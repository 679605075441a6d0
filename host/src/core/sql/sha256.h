#pragma once
#include <string>
#include <string_view>

namespace quillory {

// SHA-256 of `data` (computed by GLib) as 64 lower-case hexadecimal
// characters, the form the migration history stores.
std::string sha256_hex(std::string_view data);

}  // namespace quillory
