#pragma once
#include "core/services/opener_backend.h"

namespace quillory {

// The desktop's default application through GIO; a path becomes a file:// URI.
class GioOpener : public OpenerBackend {
 public:
  std::optional<std::string> open_file(const std::string& path) override;
  std::optional<std::string> open_uri(const std::string& uri) override;
};

}  // namespace quillory
