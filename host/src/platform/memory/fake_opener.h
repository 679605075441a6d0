#pragma once
#include <map>
#include <mutex>
#include <vector>

#include "core/services/opener_backend.h"

namespace quillory {

// Records what would have been opened, files and addresses in one list; a
// target can be scripted to fail.
class FakeOpener : public OpenerBackend {
 public:
  void fail_on(const std::string& uriOrPath, std::string failure);
  std::optional<std::string> open_file(const std::string& path) override;
  std::optional<std::string> open_uri(const std::string& uri) override;
  std::vector<std::string> opened() const;

 private:
  std::optional<std::string> open(const std::string& target);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> failures_;
  std::vector<std::string> opened_;
};

}  // namespace quillory
