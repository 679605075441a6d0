#pragma once
// Runs host services directly, the way the bridge does, over a tree of
// temporary base folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "platform/linux/sealed_file.h"
#include "core/capabilities.h"
#include "core/service.h"
#include "service_call.h"

namespace quillory::testing {

inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh root with one folder per base-folder variable and one outside them all.
class ServiceHarness : public ::testing::Test {
 protected:
  ServiceHarness() {
    char pattern[] = "/tmp/quillory-services-XXXXXX";
    root = mkdtemp(pattern);
    for (const char* name : {"config", "data", "local", "local/EBWebView", "cache", "log", "temp", "download",
                             "document", "desktop", "resource", "outside"})
      std::filesystem::create_directories(root + "/" + name);
    folders.appConfig = root + "/config";
    folders.appData = root + "/data";
    folders.appLocalData = root + "/local";
    folders.appCache = root + "/cache";
    folders.appLog = root + "/log";
    folders.temp = root + "/temp";
    folders.download = root + "/download";
    folders.document = root + "/document";
    folders.desktop = root + "/desktop";
    folders.resource = root + "/resource";
    folders.webviewData = root + "/local/EBWebView";
    folders.webviewCache = root + "/cache/webview";
    policy = std::make_unique<ScopePolicy>(folders, picked);
  }
  ~ServiceHarness() override { std::filesystem::remove_all(root); }

  std::string at(const std::string& relative) const { return root + "/" + relative; }

  CallContext context_for(const std::string& key) {
    auto scope = authorize(grants, key, "main", true);
    EXPECT_TRUE(std::holds_alternative<CallScope>(scope)) << key;
    return CallContext{std::get<CallScope>(scope), policy.get(), &picked};
  }

  // Starts a call and hands back its pending answer. ArgumentError from the
  // service propagates, as the bridge expects.
  std::future<Response> start(Service& service, const std::string& key, Json args, Bytes body = {}) {
    auto promise = std::make_shared<std::promise<Response>>();
    auto answer = promise->get_future();
    Request request;
    request.command = key;
    request.args = std::move(args);
    request.body = std::move(body);
    CallContext context = context_for(key);
    call_command(service, key.substr(key.find('|') + 1), std::move(request), context,
                 [promise](Response response) { promise->set_value(std::move(response)); });
    return answer;
  }

  Response call(Service& service, const std::string& key, Json args, Bytes body = {}) {
    auto answer = start(service, key, std::move(args), std::move(body));
    // Only a guard against a hung call; no speed is measured here.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << key << " never answered";
      return Response::fail("no answer");
    }
    return answer.get();
  }

  std::string root;
  BaseFolders folders;
  PickedFiles picked;
  CapabilityGrants grants = build_capability_grants();
  std::unique_ptr<ScopePolicy> policy;
};

inline std::string error_of(const Response& response) { return response.ok() ? "<ok>" : response.error; }

// The bytes of an answer, held in memory or in its sealed file.
inline Bytes answered_bytes(const Response& response) {
  return response.kind == Response::Kind::File ? response.file->bytes() : response.bytes;
}

}  // namespace quillory::testing
