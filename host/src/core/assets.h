#pragma once
#include <optional>
#include <span>
#include <string>

#include "bridge_types.h"
#include "embedded.h"

namespace quillory {

struct Asset {
  std::string mimeType;
  Bytes body;
};

// Looks a file up by exact URL path ("/" means "/index.html") and
// decompresses it; nullopt for an unknown path or a damaged entry.
std::optional<Asset> load_asset(std::span<const EmbeddedFile> files, const std::string& urlPath);

std::string mime_type_for(const std::string& path);

}  // namespace quillory
