/*
 * Downloads one HTTPS address with libcurl into an HttpSink and turns every failure into an
 * HttpFailure. get() sets up a handle and a Transfer that both callbacks reach through their data
 * pointer. on_body checks status and size limits and feeds the sink, while on_progress applies
 * cancelling and the caller's pace. Afterwards get() picks the message: a callback's own text
 * first, then cancellation, then libcurl's.
 */
#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "core/updater/http_client.h"

namespace quillory {

namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than one byte a second for a minute counts as stalled.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

// Lives on get()'s stack for one curl_easy_perform; failure and failedStatus carry a callback's
// reason back to get().
struct Transfer {
  CURL* curl;
  HttpSink* sink;
  std::uint64_t maxBytes;
  TransferPace pace;
  const std::atomic<bool>* cancel;
  std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
  std::uint64_t received = 0;
  bool started = false;
  std::string failure;
  long failedStatus = 0;
};

std::size_t on_body(char* data, std::size_t, std::size_t size, void* p) {
  auto* transfer = static_cast<Transfer*>(p);
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked on each chunk, so an error page never reaches the sink, and its status is kept for
  // get().
  if (status >= 300) {
    transfer->failure = "the update server answered with status " + std::to_string(status);
    transfer->failedStatus = status;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!transfer->started) {
    transfer->started = true;
    curl_off_t length = -1;
    // length is -1 when the server declares none. A declared length over maxBytes fails before any
    // byte is stored, and the sink learns the length once.
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0 && static_cast<std::uint64_t>(length) > transfer->maxBytes) {
      transfer->failure = "the update server sent more than this update may hold";
      return CURL_WRITEFUNC_ERROR;
    }
    transfer->sink->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
  }
  // Counted before storing, so a body with no length or a wrong one is cut as soon as it passes
  // maxBytes: with 1000 allowed, chunks of 600 and 600 stop at the second.
  transfer->received += size;
  if (transfer->received > transfer->maxBytes) {
    transfer->failure = "the update server sent more than this update may hold";
    return CURL_WRITEFUNC_ERROR;
  }
  if (!transfer->sink->received(data, size)) {
    if (transfer->failure.empty()) transfer->failure = "the download could not be stored";
    return CURL_WRITEFUNC_ERROR;
  }
  return size;
}

// Called about once a second even while nothing arrives.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(p);
  // Returning nonzero makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. A cancel leaves failure
  // empty, so get() reports the download as stopped.
  if (transfer->cancel->load()) return 1;
  if (transfer->pace.behind(std::chrono::steady_clock::now() - transfer->begun, transfer->received)) {
    transfer->failure = "the update server sends too slowly: " + std::to_string(transfer->received) +
                        " bytes came in the time allowed";
    return 1;
  }
  return 0;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(std::string userAgent, std::string caFile)
      : userAgent_(std::move(userAgent)), caFile_(std::move(caFile)) {
    // curl_global_init runs once per process, when the first client is built.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::optional<HttpFailure> get(const std::string& url, std::uint64_t maxBytes, const TransferPace& pace,
                                 HttpSink& sink, const std::atomic<bool>& cancel) override {
    CURL* curl = curl_easy_init();
    if (!curl) return HttpFailure("the network library could not start");
    Transfer transfer{curl, &sink, maxBytes, pace, &cancel, std::chrono::steady_clock::now(), 0, false, {}, 0};
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Plain HTTP is never spoken, not even after a redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    // Keeps libcurl from using signals for its timeouts, which a process with several threads
    // needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read before cleanup, which frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    // Reached when an error status came with no body, so on_body never ran to refuse it.
    if (code == CURLE_OK && status >= 300)
      return HttpFailure("the update server answered with status " + std::to_string(status), status);
    // Every successful download calls started exactly once, with 0 for an empty body.
    if (code == CURLE_OK && !transfer.started) sink.started(0);  // an empty body
    if (code == CURLE_OK) return std::nullopt;
    if (!transfer.failure.empty()) return HttpFailure(transfer.failure, transfer.failedStatus);
    if (code == CURLE_ABORTED_BY_CALLBACK) return HttpFailure("the download was stopped");
    return HttpFailure(errorText[0] ? errorText : curl_easy_strerror(code));
  }

 private:
  std::string userAgent_;
  std::string caFile_;
};

}  // namespace

std::shared_ptr<HttpClient> make_curl_http_client(std::string userAgent, std::string caFile) {
  return std::make_shared<CurlHttpClient>(std::move(userAgent), std::move(caFile));
}

}  // namespace quillory
