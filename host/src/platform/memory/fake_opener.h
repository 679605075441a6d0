#pragma once
#include <map>
#include <mutex>
#include <vector>

#include "core/services/opener_backend.h"

namespace quillory {

// Records what would have been opened; a target can be scripted to fail.
class FakeOpener : public OpenerBackend {
 public:
  void fail_on(const std::string& uriOrPath, std::string failure);
  std::optional<std::string> open(const std::string& uriOrPath) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> opened_;
};

}  // namespace quillory
