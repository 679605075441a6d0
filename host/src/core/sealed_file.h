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

// The bytes of a descriptor another process handed over, if it is a sealed
// memory file of at most `limit` bytes: anything else (a pipe, a device, a
// plain file, a memory file that can still change) is refused with a text
// before a byte is read, so it can neither block nor change under the read.
// Does not close `fd`.
std::variant<Bytes, std::string> read_sealed_file(int fd, std::size_t limit);

// Reads `size` bytes from offset 0 of `fd` into `into`; false when fewer came.
bool read_whole(int fd, void* into, std::size_t size);

}  // namespace quillory
