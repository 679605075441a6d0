// Requests in flight hold their bodies and parsed arguments: together they
// stay within one budget for the process, however many wait at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"
#include "stand_in_commands.h"

namespace quillory {
namespace {

const std::map<std::string, std::string> kRawWrite = {{"x-path", "%2Ftmp%2Fbackup.qlrbak"}};
const std::size_t kRawWriteHeaderBytes = std::string("x-path%2Ftmp%2Fbackup.qlrbak").size();

std::variant<Request, std::string> raw_write(std::size_t bytes, InFlightBudget& budget) {
  return decode_call("plugin:fs|write_file", kRawWrite, Bytes(bytes, 7), budget);
}

// "{"values":[{},{},…]}": a few bytes of text, dozens parsed.
Bytes many_objects(std::size_t bytes) {
  std::string text = "{\"values\":[{}";
  while (text.size() + 4 < bytes) text += ",{}";
  text += "]}";
  return Bytes(text.begin(), text.end());
}

TEST(InFlight, LargeBodiesBeyondTheBudgetAreRefusedUntilOthersAreAnswered) {
  InFlightBudget budget(64 << 20);
  std::vector<Request> waiting;
  for (int i = 0; i < 2; ++i) {
    auto decoded = raw_write(30 << 20, budget);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << std::get<std::string>(decoded);
    waiting.push_back(std::get<Request>(std::move(decoded)));
  }
  EXPECT_EQ(std::get<std::string>(raw_write(30 << 20, budget)),
            "the host is busy with other large requests (at most 64 MiB in flight); try again when they have finished");
  EXPECT_TRUE(std::holds_alternative<Request>(raw_write(1 << 20, budget)));  // small ones still pass

  // Answered through the bridge: the hold ends with the answer.
  const CapabilityGrants grants = build_capability_grants();
  const CommandTable commands({stand_in_row("own_command", [](const Reply& reply) { reply(Response::value(nullptr)); })});
  CommandBridge bridge(grants, commands, BaseFolders{});
  register_stand_ins(bridge, commands);
  bool answered = false;
  Request first = std::move(waiting.front());
  first.command = "own_command";
  bridge.dispatch(std::move(first), true, [&](Response) { answered = true; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(budget.held(), (std::size_t(30) << 20) + kRawWriteHeaderBytes);
  EXPECT_TRUE(std::holds_alternative<Request>(raw_write(30 << 20, budget)));
}

TEST(InFlight, ParsedArgumentsAreCountedBeforeTheyAreParsed) {
  const Bytes body = many_objects(1 << 20);
  const std::size_t estimate = parsed_json_bytes(reinterpret_cast<const char*>(body.data()), body.size());
  EXPECT_GT(estimate, std::size_t(16) * body.size());
  InFlightBudget budget(estimate + (estimate / 2));
  auto first = decode_call("plugin:sql|select", {}, body, budget);
  ASSERT_TRUE(std::holds_alternative<Request>(first));
  EXPECT_EQ(budget.held(), estimate);
  EXPECT_EQ(std::get<std::string>(decode_call("plugin:sql|select", {}, body, budget)),
            budget.refusal());
  std::get<Request>(first).held.reset();
  EXPECT_EQ(budget.held(), 0u);
}

// The options of a write parse to many times their text: that is held with
// the body before they are parsed, like JSON arguments.
TEST(InFlight, AWritesOptionsAreCountedWithItsBody) {
  std::string options = "{\"a\":[{}";
  while (options.size() + 8 < kMaxHeaderBytes - 64) options += ",{}";
  options += "]}";
  const std::map<std::string, std::string> headers = {{"x-path", "%2Fa"}, {"x-options", options}};
  const std::size_t expected = 4096 + std::string("x-path%2Fax-options").size() + options.size() +
                               parsed_json_bytes(options.data(), options.size());
  EXPECT_GT(expected, std::size_t(16) * options.size());
  InFlightBudget tight(expected - 1);
  EXPECT_EQ(std::get<std::string>(decode_call("plugin:fs|write_file", headers, Bytes(4096, 1), tight)), tight.refusal());
  EXPECT_EQ(tight.held(), 0u);
  InFlightBudget exact(expected);
  auto decoded = decode_call("plugin:fs|write_file", headers, Bytes(4096, 1), exact);
  ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << std::get<std::string>(decoded);
  EXPECT_EQ(exact.held(), expected);
  EXPECT_TRUE(std::get<Request>(decoded).args["options"]["a"].is_array());
}

// What the kernel says this process held at most, in MiB.
long peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// Eight requests of 4 MiB that parse to about 70 MiB each wait at once:
// without the budget the process grew by all of them.
void hold_eight_waiting_requests() {
  const Bytes body = many_objects(4 << 20);
  InFlightBudget budget(std::size_t(192) << 20);
  const long before = peak_mib();
  std::vector<Request> waiting;
  int refused = 0;
  for (int i = 0; i < 8; ++i) {
    auto decoded = decode_call("plugin:sql|select", {}, body, budget);
    if (auto* request = std::get_if<Request>(&decoded))
      waiting.push_back(std::move(*request));
    else
      ++refused;
  }
  if (waiting.empty() || refused == 0) std::_Exit(3);
  if (peak_mib() - before > 192 + 32) std::_Exit(4);
  std::exit(0);
}

TEST(InFlightDeathTest, ManyWaitingRequestsStayWithinTheBudget) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer keeps freed blocks resident (its quarantine, 256 MiB): the
  // child, started afresh, measures without it.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::optional<std::string> before = options ? std::optional<std::string>(options) : std::nullopt;
  ::setenv("ASAN_OPTIONS", (before.value_or("") + ":quarantine_size_mb=0").c_str(), 1);
#endif
  EXPECT_EXIT(hold_eight_waiting_requests(), ::testing::ExitedWithCode(0), "");
#ifdef __SANITIZE_ADDRESS__
  if (before)
    ::setenv("ASAN_OPTIONS", before->c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
#endif
}

}  // namespace
}  // namespace quillory
