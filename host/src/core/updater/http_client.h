#pragma once
// Fetching the feed and the package: HTTPS only, with the bytes handed to
// the caller as they arrive.
#include <atomic>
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

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GETs `url`, refusing more than `maxBytes` of body; stops soon after
  // `cancel` turns true. Nothing on success, else the failure's text.
  virtual std::optional<std::string> get(const std::string& url, std::uint64_t maxBytes, HttpSink& sink,
                                         const std::atomic<bool>& cancel) = 0;
};

// libcurl with the system's certificate store, or the certificate
// authorities in `caFile` when one is given (test builds only).
std::shared_ptr<HttpClient> make_curl_http_client(std::string userAgent, std::string caFile = {});

}  // namespace quillory
