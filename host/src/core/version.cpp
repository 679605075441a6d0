#include "core/version.h"

namespace quillory {

namespace {

// Not const, so no use of it is folded into the code: the section's bytes
// are the one place the version is read from.
__attribute__((section(".quillory_version"), used)) char g_version[32] = QUILLORY_VERSION;

}  // namespace

std::string running_version() {
  // A stamped section always ends in NUL; the bound keeps a damaged one readable.
  std::size_t length = 0;
  while (length + 1 < sizeof g_version && g_version[length] != '\0') ++length;
  return std::string(g_version, length);
}

}  // namespace quillory
