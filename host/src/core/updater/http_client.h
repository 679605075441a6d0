#pragma once
// Fetching the feed and the package: HTTPS only, with the bytes handed to
// the caller as they arrive.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

struct HttpSink {
  // Once, before the first bytes: the size the server announced, if any.
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  // Each piece of the body; false stops the transfer with the text it left in `failure`.
  std::function<bool(const char* data, std::size_t size)> received;
};

// The slowest a transfer may go: once `grace` has passed it is cut as soon as
// its time exceeds grace + received / minBytesPerSecond, so a body of N bytes
// has grace + N / minBytesPerSecond in all, and a trickle is cut soon after
// the grace.
struct TransferPace {
  std::chrono::seconds grace;
  std::uint64_t minBytesPerSecond;

  bool behind(std::chrono::steady_clock::duration elapsed, std::uint64_t received) const {
    const auto allowed = std::chrono::duration<double>(grace).count() +
                         static_cast<double>(received) / static_cast<double>(minBytesPerSecond);
    return std::chrono::duration<double>(elapsed).count() > allowed;
  }
};

// Why a transfer failed; `status` is the server's answer when it was no success, else 0.
struct HttpFailure {
  HttpFailure(std::string text, long status = 0) : text(std::move(text)), status(status) {}
  std::string text;
  long status;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url`, refusing more than `maxBytes` of body and a transfer slower
  // than `pace`; stops soon after `cancel` turns true. Nothing on success,
  // else the failure.
  virtual std::optional<HttpFailure> get(const std::string& url, std::uint64_t maxBytes, const TransferPace& pace,
                                         HttpSink& sink, const std::atomic<bool>& cancel) = 0;
};

// libcurl with the system's certificate store, or the certificate
// authorities in `caFile` when one is given (test builds only).
std::shared_ptr<HttpClient> make_curl_http_client(std::string userAgent, std::string caFile = {});

}  // namespace quillory
