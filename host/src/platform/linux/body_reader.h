#pragma once
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "core/bridge_types.h"

namespace quillory {

// The whole body, or why it could not be had ("request body too large").
using BodyDone = std::function<void(std::variant<Bytes, std::string> body)>;

// Reads `stream` to its end on the main loop, chunk by chunk, and stops as
// soon as more than `limit` bytes came: an oversized body is never held whole.
// Takes its own reference to the stream and closes it when done.
void read_body_async(GInputStream* stream, std::size_t limit, BodyDone done);

}  // namespace quillory
