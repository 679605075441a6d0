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
  const Case cases[] = {
      {Response::value(Json::array({1, "a"})), 200, "application/json", R"([1,"a"])"},
      {Response::value(nullptr), 200, "application/json", "null"},
      {Response::json_text(R"([{"n":1}])"), 200, "application/json", R"([{"n":1}])"},
      {Response::raw(Bytes{0, 255}), 200, "application/octet-stream", std::string("\0\xff", 2)},
      {Response::fail("forbidden path: /x"), 400, "text/plain; charset=utf-8", "forbidden path: /x"},
  };
  for (const auto& c : cases) {
    WireAnswer answer = wire_answer(c.response);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_EQ(std::string(answer.contentType), c.contentType) << c.body;
    EXPECT_EQ(body_text(answer), c.body);
  }
}

}  // namespace
}  // namespace quillory
