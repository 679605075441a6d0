// The bridge is called straight from the shell's event loop: whatever a
// command throws must come back as a refusal text, never end the program.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "core/bridge.h"

namespace quillory {
namespace {

class Throwing : public Service {
 public:
  explicit Throwing(std::function<void(const Reply&)> body)
      : commands_{{"select", RunsOnDispatcher([body](Request, const CallContext&, Reply reply) { body(reply); })}} {}
  std::string name() const override { return "sql"; }
  const std::vector<ServiceCommand>& commands() const override { return commands_; }

 private:
  std::vector<ServiceCommand> commands_;
};

std::vector<Response> dispatched(CommandBridge& bridge, const std::string& command) {
  std::vector<Response> answers;
  Request request;
  request.command = command;
  bridge.dispatch(std::move(request), true, [&answers](Response response) { answers.push_back(std::move(response)); });
  return answers;
}

TEST(BridgeDispatch, AnythingACommandThrowsIsAnsweredOnceAsAText) {
  struct Case {
    std::function<void(const Reply&)> body;
    std::string text;
  };
  const Case cases[] = {
      {[](const Reply&) { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {[](const Reply&) { (void)Json(42).get<std::string>(); }, "type must be string, but is number"},
      {[](const Reply&) { throw std::out_of_range("no such index"); }, "no such index"},
      {[](const Reply&) { throw 7; }, ""},
  };
  const CapabilityGrants grants = build_capability_grants();
  for (const Case& c : cases) {
    for (const std::string command : {"plugin:sql|select", "own_command"}) {
      SCOPED_TRACE(command + " " + c.text);
      CommandBridge bridge(grants, BaseFolders{});
      bridge.register_service(std::make_unique<Throwing>(c.body));
      bridge.set_invoke_handler([&c](const Request&, const Reply& reply) {
        c.body(reply);
        return true;
      });
      std::vector<Response> answers;
      ASSERT_NO_THROW(answers = dispatched(bridge, command));
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_FALSE(answers[0].ok());
      EXPECT_EQ(answers[0].error.rfind("command " + command + " failed", 0), 0u) << answers[0].error;
      EXPECT_NE(answers[0].error.find(c.text), std::string::npos) << answers[0].error;
    }
  }
}

TEST(BridgeDispatch, AnAnswerGivenBeforeTheThrowStands) {
  const CapabilityGrants grants = build_capability_grants();
  CommandBridge bridge(grants, BaseFolders{});
  bridge.set_invoke_handler([](const Request&, const Reply& reply) -> bool {
    reply(Response::value(1));
    throw std::runtime_error("after the answer");
  });
  std::vector<Response> answers = dispatched(bridge, "own_command");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok());
  EXPECT_EQ(answers[0].json, 1);
}

}  // namespace
}  // namespace quillory
