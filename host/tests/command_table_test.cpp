// The grant table and the command tables of the services must agree: a
// command answered by a service but not granted could never be called, and a
// granted command its service answers must reach it through the bridge.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "core/updater/updater_service.h"
#include "lib/commands.h"
#include "lib/host_services.h"
#include "platform/memory/fake_dialogs.h"
#include "platform/memory/fake_opener.h"
#include "platform/memory/memory_credentials.h"

namespace quillory {
namespace {

class NoServer : public HttpClient {
 public:
  std::optional<HttpFailure> get(const std::string&, std::uint64_t, const TransferPace&, HttpSink&,
                                 const std::atomic<bool>&) override {
    return HttpFailure("no server in this test");
  }
};

// The refusals of a call that never reached a command's handler.
bool refused_before_the_handler(const std::string& error) {
  for (const char* routing : {"not allowed by ACL", "not allowed from this page", " not found", "is not offered by"})
    if (error.find(routing) != std::string::npos) return true;
  return false;
}

class CommandTable : public ::testing::Test {
 protected:
  CommandTable() : bridge(grants, folders) {
    auto services = host_services({std::make_shared<FakeOpener>(), std::make_shared<FakeDialogs>()}, folders,
                                  quillory_migrations());
    UpdaterOptions options;
    options.endpoint = "https://updates.example/latest.json";
    services.push_back(std::make_unique<UpdaterService>(options, std::make_shared<NoServer>(),
                                                        [](std::uint32_t, Json) {}));
    for (auto& service : services) {
      served.push_back(service.get());
      bridge.register_service(std::move(service));
    }
    bridge.set_invoke_handler(make_invoke_handler(env));
  }
  ~CommandTable() override { std::filesystem::remove_all(root); }

  // The call's answer, or that it restarted the program (which answers nothing).
  Response call(const std::string& command) {
    auto promise = std::make_shared<std::promise<Response>>();
    auto future = promise->get_future();
    Request request;
    request.command = command;
    request.window = "main";
    const int before = restarts;
    bridge.dispatch(std::move(request), true, [promise](Response r) { promise->set_value(std::move(r)); });
    if (restarts > before) return Response::value("restarted");
    // Only a hang fails here, never a slow machine.
    EXPECT_EQ(future.wait_for(std::chrono::minutes(2)), std::future_status::ready) << command;
    return future.get();
  }

  const CapabilityGrants grants = build_capability_grants();
  const std::string root = std::filesystem::temp_directory_path() / ("quillory-table-" + std::to_string(getpid()));
  const BaseFolders folders = [this] {
    BaseFolders base;
    base.appConfig = root + "/config";
    std::filesystem::create_directories(base.appConfig);
    return base;
  }();
  MemoryCredentialStore credentials;
  int restarts = 0;
  HostEnvironment env{credentials, folders, [this] { ++restarts; }};
  CommandBridge bridge;
  std::vector<const Service*> served;
  std::unique_ptr<Service> own = host_commands(env);
};

TEST_F(CommandTable, EveryCommandAServiceAnswersIsGranted) {
  for (const Service* service : served)
    for (const ServiceCommand& row : service->commands()) {
      const std::string key = "plugin:" + service->name() + "|" + row.name;
      EXPECT_TRUE(grants.allowed.count(key)) << key << " is answered but never granted";
    }
}

TEST_F(CommandTable, EveryGrantedCommandWithAHandlerReachesIt) {
  std::size_t reached = 0;
  for (const Service* service : served)
    for (const ServiceCommand& row : service->commands()) {
      const std::string key = "plugin:" + service->name() + "|" + row.name;
      if (!grants.allowed.count(key)) continue;
      const Response answer = call(key);
      EXPECT_FALSE(!answer.ok() && refused_before_the_handler(answer.error)) << key << ": " << answer.error;
      ++reached;
    }
  EXPECT_GE(reached, 19u);
}

// The host's own commands pass no grant: they are answered only to the
// application's own pages, and each of them is.
TEST_F(CommandTable, EveryOwnCommandIsReachedAndNoneIsInTheGrantTable) {
  ASSERT_EQ(own->commands().size(), 6u);
  for (const ServiceCommand& row : own->commands()) {
    EXPECT_FALSE(grants.allowed.count(row.name)) << row.name;
    const Response answer = call(row.name);
    EXPECT_FALSE(!answer.ok() && refused_before_the_handler(answer.error)) << row.name << ": " << answer.error;
  }
  EXPECT_EQ(restarts, 1);
}

}  // namespace
}  // namespace quillory
