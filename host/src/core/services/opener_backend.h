#pragma once
#include <optional>
#include <string>

namespace quillory {

// Hands a file or an address to the system's default application.
class OpenerBackend {
 public:
  virtual ~OpenerBackend() = default;
  // Each returns the failure text, or nullopt once launched.
  // `path` is absolute and already checked against the granted scopes.
  virtual std::optional<std::string> open_file(const std::string& path) = 0;
  virtual std::optional<std::string> open_uri(const std::string& uri) = 0;
};

}  // namespace quillory
