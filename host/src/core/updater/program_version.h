#pragma once
// Reads the version a program carries in its ".quillory_version" section
// (see core/version.h) from the file, without running it.
#include <string>
#include <variant>

namespace quillory {

struct ProgramVersion {
  std::string version;
};

// The section's text up to its first NUL, or a failure text for a file that
// is not a 64-bit little-endian ELF program or carries no such section.
std::variant<ProgramVersion, std::string> read_program_version(const std::string& path);

}  // namespace quillory
