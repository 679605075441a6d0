/*
 * Tests how decode_call turns a command name, headers and a body into a Request or a refusal text.
 * They also cover how wire_answer gives each Response a status, a content type and a body, and the
 * bounds on JSON depth, header size and memory. The last two tests run in child processes through
 * gtest's death-test machinery. A crash or a memory peak then shows as an exit code instead of
 * ending or skewing the whole run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/bridge.h"
#include "core/config.h"
#include "lib/command_table.h"
#include "lib/host_services.h"
#include "platform/memory/fake_dialogs.h"
#include "platform/memory/fake_opener.h"
#include "refused_calls.h"

namespace quillory {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DecodeCall, JsonArguments) {
  // The arguments come parsed from the JSON body.
  auto r = decode_call("plugin:sql|select", {}, bytes(R"({"db":"sqlite:quillory.db"})"));
  ASSERT_TRUE(std::holds_alternative<Request>(r));
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.command, "plugin:sql|select");
  EXPECT_EQ(req.args["db"], "sqlite:quillory.db");
}

TEST(DecodeCall, RawWriteTakesPathAndOptionsFromHeaders) {
  auto r = decode_call("plugin:fs|write_file",
                       {{"X-Path", "%2Ftmp%2Fa%20b.pdf"}, {"x-options", R"({"baseDir":null})"}}, bytes("%PDF"));
  ASSERT_TRUE(std::holds_alternative<Request>(r));
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.args["path"], "/tmp/a b.pdf");
  EXPECT_TRUE(req.args["options"].is_object());
  EXPECT_EQ(req.body, bytes("%PDF"));
}

TEST(DecodeCall, Refusals) {
  std::vector<RefusedCall> cases = refused_calls();
  // Three characters with a NUL in the middle; a plain C string would stop at "a".
  cases.push_back({std::string("a\0b", 3), "", {}, "the command name is not valid"});
  for (const auto& c : cases) {
    auto r = decode_call(c.command, c.headers, bytes(c.body));
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.command << " " << c.body;
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
}

TEST(DecodeCall, OversizedJsonBodyIsRefused) {
  // One byte over kMaxJsonBody, all spaces, is refused for its size.
  Bytes big(kMaxJsonBody + 1, ' ');
  auto r = decode_call("a", {}, std::move(big));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "request body too large");
}

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

std::string body_text(const WireAnswer& answer) {
  return std::visit([](const auto& body) { return std::string(body.begin(), body.end()); }, answer.body);
}

TEST(WireAnswer, EachKindHasItsStatusContentTypeAndBody) {
  struct Case {
    Response response;
    int status;
    std::string contentType, body;
  };
  // A failure with a code becomes a JSON object of code and message; a failure without one is
  // plain text. Both answer 400.
  const Case cases[] = {
      {Response::value(Json::array({1, "a"})), 200, "application/json", R"([1,"a"])"},
      {Response::value(nullptr), 200, "application/json", "null"},
      {Response::json_text(R"({"columns":["n"],"rows":[[1]]})"), 200, "application/json",
       R"({"columns":["n"],"rows":[[1]]})"},
      {Response::raw(Bytes{0, 255}), 200, "application/octet-stream", std::string("\0\xff", 2)},
      {Response::fail("forbidden path: /x"), 400, "text/plain; charset=utf-8", "forbidden path: /x"},
      {Response::fail("the update's \"signature\" does not match", "unverified"), 400, "application/json",
       R"({"code":"unverified","message":"the update's \"signature\" does not match"})"},
  };
  for (const auto& c : cases) {
    WireAnswer answer = wire_answer(c.response);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(std::string(answer.contentType), c.contentType) << c.body;
    EXPECT_EQ(body_text(answer), c.body);
  }
}

TEST(DecodeCall, NestingIsCountedOutsideStrings) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // json_depth_within takes the text, its length and the deepest nesting allowed; "{}" counts as
  // one level.
  EXPECT_TRUE(json_depth_within("{}", 2, 1));
  EXPECT_FALSE(json_depth_within("{\"a\":[]}", 8, 1));
  // Brackets inside the string, the escaped quote included, are not counted: the object and [[1]]
  // make three levels.
  const std::string quoted = R"({"a":"[[[[\"[[[[","b":[[1]]})";
  EXPECT_TRUE(json_depth_within(quoted.data(), quoted.size(), 3));
  EXPECT_FALSE(json_depth_within(quoted.data(), quoted.size(), 2));

  // The object adds one level to kMaxJsonDepth - 1 arrays, which is exactly the limit. One array
  // more is refused, both in a body and in the x-options header.
  const std::string deepest = "{\"v\":" + nested(kMaxJsonDepth - 1) + "}";
  auto accepted = decode_call("a", {}, bytes(deepest));
  EXPECT_TRUE(std::holds_alternative<Request>(accepted));
  const std::string deeper = "{\"v\":" + nested(kMaxJsonDepth) + "}";
  auto refused = decode_call("a", {}, bytes(deeper));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "the command arguments are nested deeper than 32 levels");
  refused = decode_call("plugin:fs|write_file", {{"x-path", "/a"}, {"x-options", deeper}}, bytes("x"));
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "the x-options header is nested deeper than 32 levels");
}

// All headers of a call are bounded together, before any is copied or parsed.
TEST(DecodeCall, HeadersAreBoundedTogether) {
  // The names "x-path" and "x-options" take 15 bytes, and "%2Fa" plus the braces take 6. The first
  // case below therefore adds up to exactly kMaxHeaderBytes, and the second, with one space more,
  // goes over.
  const std::string at = std::string(kMaxHeaderBytes - std::string("x-pathx-options").size() - 6, ' ');
  struct Case {
    std::map<std::string, std::string> headers;
    bool accepted;
  };
  std::map<std::string, std::string> spread;  // many small headers, one byte over together
  // The names h100 to h163 are four letters each and each value is 1020 bytes, so the 64 headers
  // add up to 64 KiB, the bound the refusal text names. The header "h" takes the total past it.
  for (int i = 0; i < 64; ++i) spread["h" + std::to_string(100 + i)] = std::string(1024 - 4, 'v');
  spread["h"] = "v";
  const Case cases[] = {
      {{{"x-path", "%2Fa"}, {"x-options", "{" + at + "}"}}, true},
      {{{"x-path", "%2Fa"}, {"x-options", "{ " + at + "}"}}, false},
      {{{"x-path", "%2Fa"}, {"x-other", std::string(kMaxHeaderBytes, 'v')}}, false},
      {{{std::string(kMaxHeaderBytes + 1, 'n'), ""}}, false},
      {spread, false},
  };
  for (const Case& c : cases) {
    auto r = decode_call("plugin:fs|write_file", c.headers, bytes("x"));
    if (c.accepted) {
      // The streamed text is read only when the expectation fails, and then r holds the refusal.
      EXPECT_TRUE(std::holds_alternative<Request>(r)) << std::get<std::string>(r);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), "a call carries 64 KiB of headers at most");
    }
  }
}

// What the kernel says this process held at most, in MiB.
long peak_mib() {
  // VmHWM reads like "VmHWM:   20480 kB": std::stol skips the blanks and stops at the unit, so
  // this example gives 20. The result is -1 when the line is absent.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// Options of 48 MiB ("{"a":[{},{},…]}") once grew the process by 1.4 GiB while
// they were parsed. Refused now before they are copied: the peak stays put.
void send_huge_options() {
  std::string options = "{\"a\":[{}";
  // The options are built before the peak is read, so only what decode_call adds counts against
  // the 4 MiB allowed.
  options.reserve(48u << 20);
  while (options.size() + 4 < (48u << 20)) options += ",{}";
  options += "]}";
  const std::map<std::string, std::string> headers = {{"x-path", "%2Fa"}, {"x-options", options}};
  const long before = peak_mib();
  auto r = decode_call("plugin:fs|write_file", headers, bytes("x"));
  // Exit 3 means the options were accepted and exit 4 that memory grew too much; the death test
  // expects 0.
  if (!std::holds_alternative<std::string>(r)) std::_Exit(3);
  if (peak_mib() - before > 4) std::_Exit(4);
  std::exit(0);
}

TEST(DecodeCallDeathTest, HugeOptionsAreRefusedBeforeTheyAreParsed) {
  // The threadsafe style runs the test again in a fresh process, whose high-water mark holds
  // nothing from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(send_huge_options(), ::testing::ExitedWithCode(0), "");
}

// Deeply nested requests once ran out of stack while their values were copied
// and written; the whole process ended. Run in a child that must end normally.
void send_deep_requests() {
  char pattern[] = "/tmp/quillory-deep-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  BaseFolders folders;
  folders.appConfig = root + "/config";
  folders.temp = root + "/temp";
  std::filesystem::create_directories(folders.temp);
  const CapabilityGrants grants = build_capability_grants();
  CommandBridge bridge(grants, host_command_table(), folders);
  ServiceBackends backends{std::make_shared<FakeOpener>(), std::make_shared<FakeDialogs>()};
  for (auto& service : host_services(backends, folders, quillory_migrations()))
    bridge.register_service(std::move(service));

  const std::size_t depth = 200000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // The deepest options the headers' bound leaves room for.
  const std::size_t optionsDepth = kMaxHeaderBytes / 2 - 64;
  const std::string deepOptions = std::string(optionsDepth, '[') + std::string(optionsDepth, ']');
  struct Sent {
    std::string command;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  const Sent requests[] = {
      {"plugin:sql|load", {}, R"({"db":"sqlite:quillory.db"})"},
      {"plugin:fs|write_file",
       {{"x-path", folders.temp + "/a.pdf"}, {"x-options", "{\"a\":" + deepOptions + "}"}},
       "%PDF"},
      {"plugin:sql|select", {}, R"({"db":"sqlite:quillory.db","query":"SELECT $1 AS v","values":[)" + deep + "]}"},
      {"plugin:sql|execute", {}, R"({"db":"sqlite:quillory.db","query":"SELECT 1","values":)" + deep + "}"},
  };
  for (const Sent& sent : requests) {
    auto decoded = decode_call(sent.command, sent.headers, bytes(sent.body));
    // A refusal must be the depth refusal; any other text exits 3.
    if (auto* refusal = std::get_if<std::string>(&decoded)) {
      if (refusal->find("nested deeper than") == std::string::npos) std::_Exit(3);
      continue;
    }
    std::promise<Response> answered;
    bridge.dispatch(std::get<Request>(std::move(decoded)), true,
                    [&answered](Response response) { answered.set_value(std::move(response)); });
    // Waits for the reply before sending the next call, so the calls run one at a time.
    Response response = answered.get_future().get();
    // Serialising a successful answer also exercises writing its value out.
    if (response.ok()) wire_answer(std::move(response));
  }
  std::filesystem::remove_all(root);
  std::exit(0);
}

TEST(DecodeRequestDeathTest, DeeplyNestedRequestsAreRefusedNotFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(send_deep_requests(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillory
