// Feeds the bridge's call decoding. The input is split into lines: the
// command name, then "name: value" headers up to an empty line; the rest is
// the body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/bridge.h"

namespace {

bool next_line(const std::string& input, std::size_t& at, std::string& line) {
  if (at >= input.size()) return false;
  std::size_t end = input.find('\n', at);
  if (end == std::string::npos) end = input.size();
  line = input.substr(at, end - at);
  at = end + 1;
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  std::string command, line;
  next_line(input, at, command);
  std::map<std::string, std::string> headers;
  while (next_line(input, at, line) && !line.empty()) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = line.find_first_not_of(' ', colon + 1);
    headers[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
  }
  quillory::Bytes body(input.begin() + static_cast<std::ptrdiff_t>(std::min(at, input.size())), input.end());

  auto result = quillory::decode_call(command, headers, body);
  if (auto* refusal = std::get_if<std::string>(&result)) {
    check(!refusal->empty());
    return 0;
  }
  // What was accepted can be copied and written (both recurse) within the
  // stack. The x-options object sits one level inside the arguments.
  const auto& request = std::get<quillory::Request>(result);
  quillory::Json copy = request.args;
  const std::string text = copy.dump(-1, ' ', false, quillory::Json::error_handler_t::replace);
  const bool headerOptions = request.headers.count("x-path") && request.headers.count("x-options");
  const std::size_t depth = quillory::kMaxJsonDepth + (headerOptions ? 1 : 0);
  check(quillory::json_depth_within(text.data(), text.size(), depth));
  check(request.command == command);
  check(!request.command.empty() && request.command.find('\0') == std::string::npos);
  check(request.args.is_object());
  bool raw = request.args.contains("path") && request.headers.count("x-path");
  if (raw) {
    check(request.args["path"].is_string());
    check(request.body == body);
  } else {
    check(request.body.empty());
  }
  for (const auto& [name, value] : request.headers)
    for (char c : name) check(!(c >= 'A' && c <= 'Z'));
  return 0;
}
