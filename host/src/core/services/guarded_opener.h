#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "core/services/opener_backend.h"

namespace quillory {

// A mail address without the parameters that ask a mail program to attach
// files ("attach", "attachment", ...): a page must not mail the user's files.
// Any other address comes back as it was.
std::string without_attachments(const std::string& address);

// The opener that the services and the window's links share. Every address
// starts a program, so addresses are handed on at a bounded rate (a burst,
// then one per interval); files pass as they are.
class GuardedOpener : public OpenerBackend {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kBurst = 4;
  static constexpr std::chrono::milliseconds kInterval{1000};

  explicit GuardedOpener(std::shared_ptr<OpenerBackend> inner, Clock clock = &std::chrono::steady_clock::now);
  std::optional<std::string> open_file(const std::string& path) override;
  std::optional<std::string> open_uri(const std::string& uri) override;

 private:
  bool take_turn();

  std::shared_ptr<OpenerBackend> inner_;
  Clock clock_;
  std::mutex mutex_;
  double turns_ = kBurst;
  std::chrono::steady_clock::time_point filled_;
};

}  // namespace quillory
