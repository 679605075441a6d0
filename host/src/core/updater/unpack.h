#pragma once
// Unpacks an update package (a compressed tar of the install tree) into an
// empty folder, refusing anything that could reach outside it.
#include <cstdint>
#include <optional>
#include <string>

namespace quillory {

struct UnpackLimits {
  std::size_t maxEntries = 20000;
  std::uint64_t maxBytes = 2ull << 30;  // all files together
  std::size_t maxPath = 1024;
};

// Entries must be relative paths without "..": regular files, folders, and
// symbolic links that stay inside the tree. Hard links, devices, pipes and
// sockets are refused.
// Nothing on success; on a failure the folder may hold a part of the tree.
std::optional<std::string> unpack_package(const std::string& archivePath, const std::string& folder,
                                          const UnpackLimits& limits = {});

}  // namespace quillory
