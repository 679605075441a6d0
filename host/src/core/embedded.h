#pragma once
#include <cstddef>
#include <span>

namespace quillory {

// A file stored inside the executable under its URL path.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t size;      // stored size (Brotli for the interface files)
  std::size_t rawSize;   // size once decompressed
};

// The interface's files, Brotli-compressed.
std::span<const EmbeddedFile> embedded_assets();
// The schema migrations as plain SQL, "/0001_....sql" in version order.
std::span<const EmbeddedFile> embedded_migrations();

}  // namespace quillory

namespace quillory {
// The window icon in several sizes, "/{n}x{n}.png".
std::span<const EmbeddedFile> embedded_icons();
}  // namespace quillory
