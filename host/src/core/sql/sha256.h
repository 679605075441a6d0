#pragma once
#include <string>
#include <string_view>

namespace quillory {

// SHA-256 of `data` as 64 lower-case hexadecimal characters (FIPS 180-4).
std::string sha256_hex(std::string_view data);

}  // namespace quillory
