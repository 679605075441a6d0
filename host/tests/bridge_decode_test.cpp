#include <gtest/gtest.h>

#include "core/bridge.h"

namespace quillory {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DecodeRequest, JsonArguments) {
  auto r = decode_request("POST", "/ipc/plugin%3Asql%7Cselect", {}, bytes(R"({"db":"sqlite:quillory.db"})"));
  ASSERT_TRUE(std::holds_alternative<Request>(r));
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.command, "plugin:sql|select");
  EXPECT_EQ(req.args["db"], "sqlite:quillory.db");
}

TEST(DecodeRequest, RawWriteTakesPathAndOptionsFromHeaders) {
  auto r = decode_request("POST", "/ipc/plugin:fs|write_file",
                          {{"X-Path", "%2Ftmp%2Fa%20b.pdf"}, {"x-options", R"({"baseDir":null})"}}, bytes("%PDF"));
  ASSERT_TRUE(std::holds_alternative<Request>(r));
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.args["path"], "/tmp/a b.pdf");
  EXPECT_TRUE(req.args["options"].is_object());
  EXPECT_EQ(req.body, bytes("%PDF"));
}

TEST(DecodeRequest, Refusals) {
  struct Case {
    std::string method, path, body;
    std::map<std::string, std::string> headers;
    std::string text;
  };
  const Case cases[] = {
      {"GET", "/ipc/x", "", {}, "the command bridge accepts only POST requests"},
      {"POST", "/index.html", "", {}, "not a command address"},
      {"POST", "/ipc/", "", {}, "the command name is not valid URI encoding"},
      {"POST", "/ipc/a%2", "", {}, "the command name is not valid URI encoding"},
      {"POST", "/ipc/a%zz", "", {}, "the command name is not valid URI encoding"},
      {"POST", "/ipc/a", "{", {}, "the command arguments are not valid JSON"},
      {"POST", "/ipc/a", "[1]", {}, "the command arguments must be a JSON object"},
      {"POST", "/ipc/a", "x", {{"x-path", "%"}}, "the x-path header is not valid URI encoding"},
      {"POST", "/ipc/a", "x", {{"x-path", "/a"}, {"x-options", "[]"}}, "the x-options header is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto r = decode_request(c.method, c.path, c.headers, bytes(c.body));
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.path << " " << c.body;
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
}

TEST(DecodeRequest, OversizedJsonBodyIsRefused) {
  Bytes big(kMaxJsonBody + 1, ' ');
  auto r = decode_request("POST", "/ipc/a", {}, std::move(big));
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "request body too large");
}

}  // namespace
}  // namespace quillory
