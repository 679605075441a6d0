#pragma once
#include <optional>
#include <string>

namespace quillory {

// Hands a file or an address to the system's default application.
class OpenerBackend {
 public:
  virtual ~OpenerBackend() = default;
  // An absolute path (starting with "/") is opened as a file, anything else as
  // an address. Returns the failure text, or nullopt once launched.
  virtual std::optional<std::string> open(const std::string& uriOrPath) = 0;
};

}  // namespace quillory
