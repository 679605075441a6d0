#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace quillory {

// Which file a path names, so that another file put in its place is told
// apart: its device and its number there.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names (links followed), or errno.
std::variant<FileIdentity, int> file_identity(const std::string& path);

}  // namespace quillory
