/*
 * Tests the download pace rule and the HTTPS client against a real local server. TransferPace is
 * checked on its own as a function of elapsed time and bytes received. TlsServer makes a throwaway
 * certificate with the openssl command, listens on a loopback port and answers one connection on a
 * background thread, sending the body either all at once or one byte every 20 ms. Each client test
 * passes the server's certificate file as the CA path, and Collected gathers what the client's
 * sink receives, running an optional hook on each piece.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/updater/http_client.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;

// The cases require: no bytes are needed up to the 30 s grace, and after it at least 1000 bytes
// for each second past it. At 131 s that is 101000 bytes, so 100000 is behind, while at 130 s it
// is exactly enough.
TEST(TransferPace, AllowsTheGraceAndThenTheMinimumRateForWhatCameIn) {
  const TransferPace pace{30s, 1000};
  const struct {
    std::chrono::milliseconds elapsed;
    std::uint64_t received;
    bool behind;
  } cases[] = {
      {29s, 0, false},       {30s, 0, false},        {31s, 0, true}, {31s, 999, true},
      {31s, 1000, false},    {130s, 100000, false},  {131s, 100000, true},   {3600s, 2, true},
  };
  for (const auto& c : cases) EXPECT_EQ(pace.behind(c.elapsed, c.received), c.behind) << c.elapsed.count();
}

// A local HTTPS server with a certificate of its own, for the real client.
class TlsServer {
 public:
  enum class Body { Whole, Trickle };

  explicit TlsServer(Body body) : body_(body) {
    // Without this, writing to a client that has already gone would kill the test process;
    // SSL_write fails instead and the trickle loop stops.
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/quillory-tls-XXXXXX";
    folder_ = mkdtemp(pattern);
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                folder_ + "/key.pem -out " + folder_ + "/cert.pem 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(context_, (folder_ + "/cert.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(context_, (folder_ + "/key.pem").c_str(), SSL_FILETYPE_PEM);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address's port is zero, so the kernel picks a free one, read back with getsockname.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this] { serve(); });
  }

  // Setting stop_ ends a trickle, and shutting down the listener wakes a serve() still waiting in
  // accept4, so the join can finish.
  ~TlsServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    SSL_CTX_free(context_);
    std::filesystem::remove_all(folder_);
  }

  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/package"; }
  std::string ca() const { return folder_ + "/cert.pem"; }
  static constexpr std::size_t kSize = 100000;

 private:
  // Serves exactly one connection, reading only up to the blank line that ends the request head
  // and ignoring its content, then answers 200 with a fixed Content-Length.
  void serve() {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kSize) + "\r\n\r\n";
      SSL_write(ssl, head.data(), static_cast<int>(head.size()));
      const std::string whole(kSize, 'q');
      if (body_ == Body::Whole) {
        SSL_write(ssl, whole.data(), static_cast<int>(whole.size()));
      } else {
        // One byte every 20 ms until the client goes away.
        for (std::size_t sent = 0; sent < kSize && !stop_; ++sent) {
          if (SSL_write(ssl, "q", 1) <= 0) break;
          std::this_thread::sleep_for(20ms);
        }
      }
    }
    SSL_free(ssl);
    close(connection);
  }

  Body body_;
  std::string folder_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The sink's lambda captures this, so a Collected must stay where it was built: a copy's sink
// would still append to the original's body.
struct Collected {
  std::string body;
  std::function<void()> onPiece = [] {};
  HttpSink sink{[](std::optional<std::uint64_t>) {},
                [this](const char* data, std::size_t size) {
                  body.append(data, size);
                  onPiece();
                  return true;
                }};
};

TEST(CurlClient, FetchesABodyOverHttps) {
  TlsServer server(TlsServer::Body::Whole);
  auto client = make_curl_http_client("Quillory/test", server.ca());
  Collected got;
  std::atomic<bool> cancel{false};
  EXPECT_EQ(client->get(server.url(), 1 << 20, TransferPace{60s, 1}, got.sink, cancel), std::nullopt);
  EXPECT_EQ(got.body, std::string(TlsServer::kSize, 'q'));
}

TEST(CurlClient, CutsATransferThatFallsBehindItsPace) {
  TlsServer server(TlsServer::Body::Trickle);
  auto client = make_curl_http_client("Quillory/test", server.ca());
  Collected got;
  std::atomic<bool> cancel{false};
  // The trickle gives about 50 bytes a second, far under 1000 a second after the 1 s grace: at 2 s
  // about 100 bytes have come against 1000 needed.
  auto failure = client->get(server.url(), 1 << 20, TransferPace{1s, 1000}, got.sink, cancel);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text.rfind("the update server sends too slowly: ", 0), 0u) << failure->text;
  EXPECT_EQ(failure->status, 0);
  EXPECT_LT(got.body.size(), TlsServer::kSize);
}

TEST(CurlClient, StopsSoonAfterTheTransferIsCancelled) {
  TlsServer server(TlsServer::Body::Trickle);
  auto client = make_curl_http_client("Quillory/test", server.ca());
  Collected got;
  std::atomic<bool> cancel{false};
  // The first piece raises the cancel flag from inside the sink; with an hour of grace the pace
  // cannot end the transfer first.
  got.onPiece = [&] { cancel = true; };
  auto failure = client->get(server.url(), 1 << 20, TransferPace{3600s, 1}, got.sink, cancel);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text, "the download was stopped");
  EXPECT_LT(got.body.size(), TlsServer::kSize);
}

}  // namespace
}  // namespace quillory
