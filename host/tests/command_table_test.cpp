// The grant table and the command table must agree: a command with a handler
// but not granted could never be called, a granted command with a handler
// must reach it through the bridge, and a granted command without one must be
// answered that it does not exist, not that it is not allowed.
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
#include "lib/command_table.h"
#include "lib/commands.h"
#include "lib/host_services.h"
#include "platform/memory/fake_dialogs.h"
#include "platform/memory/fake_opener.h"
#include "platform/memory/memory_credentials.h"
#include "stand_in_commands.h"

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

class HostCommandTable : public ::testing::Test {
 protected:
  HostCommandTable() : bridge(grants, host_command_table(), folders) {
    auto services = host_services({std::make_shared<FakeOpener>(), std::make_shared<FakeDialogs>()}, folders,
                                  quillory_migrations());
    UpdaterOptions options;
    options.endpoint = "https://updates.example/latest.json";
    services.push_back(std::make_unique<UpdaterService>(options, std::make_shared<NoServer>(),
                                                        [](std::uint32_t, Json) {}));
    services.push_back(std::make_unique<OwnCommands>(env));
    for (auto& service : services) bridge.register_service(std::move(service));
  }
  ~HostCommandTable() override { std::filesystem::remove_all(root); }

  // The call's answer, or that it restarted the program (which answers nothing).
  Response call(const std::string& command, bool fromApp = true) {
    auto promise = std::make_shared<std::promise<Response>>();
    auto future = promise->get_future();
    Request request;
    request.command = command;
    request.window = "main";
    const int before = restarts;
    bridge.dispatch(std::move(request), fromApp, [promise](Response r) { promise->set_value(std::move(r)); });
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
};

const std::vector<HostCommand>& rows() { return host_command_table().rows(); }

TEST_F(HostCommandTable, EveryServiceCommandWithAHandlerIsGrantedAndNoOwnCommandIs) {
  std::size_t own = 0;
  for (const HostCommand& row : rows()) {
    if (row.grant == CommandGrant::OwnCommand) {
      ++own;
      EXPECT_FALSE(grants.allowed.count(row.key)) << row.key << " is an own command in the grant table";
    } else {
      EXPECT_TRUE(grants.allowed.count(row.key)) << row.key << " has a handler but is never granted";
    }
  }
  EXPECT_EQ(own, 6u);
}

TEST_F(HostCommandTable, EveryGrantedCommandWithAHandlerReachesIt) {
  std::size_t reached = 0;
  for (const HostCommand& row : rows()) {
    if (row.grant != CommandGrant::Granted || !grants.allowed.count(row.key)) continue;
    const Response answer = call(row.key);
    EXPECT_FALSE(!answer.ok() && refused_before_the_handler(answer.error)) << row.key << ": " << answer.error;
    ++reached;
  }
  EXPECT_GE(reached, 21u);
}

// The grant table's rows that no handler answers pass the grant, and the call
// learns that the command does not exist here.
TEST_F(HostCommandTable, AGrantedCommandWithoutAHandlerIsAnsweredAsUnknown) {
  std::size_t unanswered = 0;
  for (const auto& [key, list] : grants.allowed) {
    if (host_command_table().find(key)) continue;
    ++unanswered;
    const Response answer = call(key);
    ASSERT_FALSE(answer.ok()) << key;
    EXPECT_EQ(answer.error.find("not allowed"), std::string::npos) << key << ": " << answer.error;
    EXPECT_TRUE(answer.error.find(" not found") != std::string::npos ||
                answer.error.find("is not offered by") != std::string::npos ||
                answer.error.find("has no command") != std::string::npos)
        << key << ": " << answer.error;
  }
  EXPECT_EQ(unanswered, grants.allowed.size() - 21u);
}

// The host's own commands pass no grant: they are answered only to the
// application's own pages, and each of them is.
TEST_F(HostCommandTable, EveryOwnCommandIsReachedFromTheApplicationsPagesOnly) {
  for (const HostCommand& row : rows()) {
    if (row.grant != CommandGrant::OwnCommand) continue;
    EXPECT_EQ(call(row.key, false).error, "command " + row.key + " not allowed from this page");
    const Response answer = call(row.key);
    EXPECT_FALSE(!answer.ok() && refused_before_the_handler(answer.error)) << row.key << ": " << answer.error;
  }
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(call("own_command_of_nobody").error, "command own_command_of_nobody not found");
}

TEST(CommandTableRows, AKeyMustFitItsGrantAndComeOnce) {
  const RunsOnDispatcher none = [](Service&, Request, const CallContext&, Reply) {};
  for (const HostCommand& row : std::vector<HostCommand>{{"master_key", CommandGrant::Granted, none},
                                                         {"plugin:fs|read_file", CommandGrant::OwnCommand, none},
                                                         {"plugin:fs|", CommandGrant::Granted, none},
                                                         {"plugin:fs", CommandGrant::Granted, none}})
    EXPECT_THROW(CommandTable({row}), std::invalid_argument) << row.key;
  EXPECT_THROW(CommandTable({{"a", CommandGrant::OwnCommand, none}, {"a", CommandGrant::OwnCommand, none}}),
               std::invalid_argument);
  EXPECT_NO_THROW(CommandTable({{"plugin:fs|x", CommandGrant::Granted, none}}));
}

// A stand-in registered under a service's name holds none of its state: the
// call fails as a command does, and nothing reads the wrong object.
TEST(CommandTableRows, ARowRunOnAServiceOfAnotherClassFailsAsACommandDoes) {
  const CapabilityGrants grants = build_capability_grants();
  CommandBridge bridge(grants, host_command_table(), BaseFolders{});
  for (const char* name : {"fs", "dialog", kOwnCommandsService}) bridge.register_service(std::make_unique<StandInService>(name));
  for (const char* key : {"plugin:fs|read_file", "plugin:dialog|open", "master_key"}) {
    Request request;
    request.command = key;
    request.window = "main";
    std::optional<Response> answer;
    bridge.dispatch(std::move(request), true, [&](Response r) { answer = std::move(r); });
    ASSERT_TRUE(answer.has_value()) << key;
    EXPECT_EQ(answer->error, std::string("command ") + key + " failed: the " + service_of_key(key) +
                                 " service registered is not the one its commands need");
  }
}

}  // namespace
}  // namespace quillory
