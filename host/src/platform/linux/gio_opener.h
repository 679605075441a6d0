#pragma once
#include "core/services/opener_backend.h"

namespace quillory {

// The desktop's default application through GIO; a path becomes a file:// URI.
class GioOpener : public OpenerBackend {
 public:
  std::optional<std::string> open(const std::string& uriOrPath) override;
};

}  // namespace quillory
