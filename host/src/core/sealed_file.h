#pragma once
#include <cstddef>
#include <string>
#include <variant>

#include "core/bridge_types.h"

namespace quillory {

// The seals that make a memory file's bytes fixed for whoever holds it.
int required_seals();

// A memory file holding `size` bytes of `data`, sealed against any change, or
// why it could not be made. The caller owns the descriptor.
std::variant<int, std::string> sealed_file_of(const void* data, std::size_t size);

// Reads `size` bytes from offset 0 of `fd` into `into`; false when fewer came.
bool read_whole(int fd, void* into, std::size_t size);

}  // namespace quillory
