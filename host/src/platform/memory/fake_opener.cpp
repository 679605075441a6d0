/*
 * open_file and open_uri share one check, so a target given to fail_on fails with that text
 * whether it comes as a path or an address, and is not recorded. Any other target is added to
 * opened() and succeeds with nullopt.
 */
#include "platform/memory/fake_opener.h"

namespace quillory {

void FakeOpener::fail_on(const std::string& uriOrPath, std::string failure) {
  std::lock_guard lock(mutex_);
  // A later fail_on for the same target replaces the text. Failures are never used up, so every
  // open of that target fails.
  failures_[uriOrPath] = std::move(failure);
}

std::optional<std::string> FakeOpener::open(const std::string& target) {
  std::lock_guard lock(mutex_);
  if (auto found = failures_.find(target); found != failures_.end()) return found->second;
  opened_.push_back(target);
  return std::nullopt;
}

std::optional<std::string> FakeOpener::open_file(const std::string& path) { return open(path); }

std::optional<std::string> FakeOpener::open_uri(const std::string& uri) { return open(uri); }

std::vector<std::string> FakeOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace quillory
