/*
 * Base64 encoding of raw bytes, and a decoding that is empty on refused text.
 */
#pragma once
#include <optional>
#include <string>

#include "core/bridge_types.h"

namespace quillory {
std::string base64_encode(const void* data, std::size_t size);
std::optional<Bytes> base64_decode(const std::string& text);
}  // namespace quillory
