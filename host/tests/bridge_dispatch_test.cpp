// The bridge is called straight from the shell's event loop: whatever a
// command throws must come back as a refusal text, never end the program.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "core/bridge.h"
#include "stand_in_commands.h"

namespace quillory {
namespace {

// Collects every response the reply callback receives while dispatch runs, so a test can check
// that exactly one answer came back.
std::vector<Response> dispatched(CommandBridge& bridge, const std::string& command) {
  std::vector<Response> answers;
  Request request;
  request.command = command;
  bridge.dispatch(std::move(request), true, [&answers](Response response) { answers.push_back(std::move(response)); });
  return answers;
}

// Each thrown kind (a standard error, a JSON type error, an out-of-range error and a bare int)
// runs once under a plugin-style key and once under a host command name; each must yield one
// failed answer whose text starts with "command <name> failed" and contains the thrown message.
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
      // A fresh table and bridge per run, so no case sees another's registration.
      const CommandTable commands({stand_in_row(command, c.body)});
      CommandBridge bridge(grants, commands, BaseFolders{});
      register_stand_ins(bridge, commands);
      std::vector<Response> answers;
      ASSERT_NO_THROW(answers = dispatched(bridge, command));
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_FALSE(answers[0].ok());
      // rfind with position 0 tests only for a prefix.
      EXPECT_EQ(answers[0].error.rfind("command " + command + " failed", 0), 0u) << answers[0].error;
      EXPECT_NE(answers[0].error.find(c.text), std::string::npos) << answers[0].error;
    }
  }
}

// The command answers and then throws: the throw must neither replace the ok answer nor add a
// second one.
TEST(BridgeDispatch, AnAnswerGivenBeforeTheThrowStands) {
  const CapabilityGrants grants = build_capability_grants();
  const CommandTable commands({stand_in_row("own_command", [](const Reply& reply) {
    reply(Response::value(1));
    throw std::runtime_error("after the answer");
  })});
  CommandBridge bridge(grants, commands, BaseFolders{});
  register_stand_ins(bridge, commands);
  std::vector<Response> answers = dispatched(bridge, "own_command");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok());
  EXPECT_EQ(answers[0].json, 1);
}

}  // namespace
}  // namespace quillory
