/*
 * Turns one incoming call into a Request and answers it. decode_call checks header size, command
 * name and body size, then reserves the in-flight budget from estimates made before parsing. It
 * then builds the arguments, from the x-path and x-options headers of a raw write or from a JSON
 * body, checking nesting depth on the text before parsing. CommandBridge::dispatch wraps the reply
 * so that it fires once and frees the budget hold, and route sends own commands and service
 * commands down separate checks. wire_answer turns the resulting Response into status, content
 * type and body.
 */
#include "bridge.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>

#include "args.h"
#include "held_file.h"

namespace quillory {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The incoming map keeps the caller's case, so each key is lowered for the test; `name` must
// already be lower-case, and of keys differing only in case the first in map order wins.
const std::string* header(const std::map<std::string, std::string>& headers, const std::string& name) {
  for (const auto& [key, value] : headers)
    if (lower(key) == name) return &value;
  return nullptr;
}

// Appended to a subject such as "the x-options header is" to form the depth refusal.
const std::string kTooDeep = " nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

}  // namespace

// Brackets inside strings are skipped by tracking quotes. A closer at depth 0 is ignored instead
// of driving the count below zero, leaving malformed text to the parser. Example: with limit 32,
// the 33rd unclosed "[" returns false.
bool json_depth_within(const char* text, std::size_t size, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (inString) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// A parsed value of the JSON library is 16 bytes, and an object or array
// adds its container and the allocator's share: a few dozen bytes for each
// value and member, which each open a bracket or follow a comma or colon.
constexpr std::size_t kParsedBytesPerValue = 32;

// Counts each bracket, comma or colon outside strings as one more value, plus one for the top
// value. Example: "[{},{}]" is 7 bytes with 4 such characters, so 7 + 5 × 32 = 167.
std::size_t parsed_json_bytes(const char* text, std::size_t size) {
  std::size_t values = 0;
  bool inString = false;
  for (std::size_t i = 0; i < size; ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{' || c == ',' || c == ':') {
      ++values;
    }
  }
  return size + (values + 1) * kParsedBytesPerValue;
}

std::size_t body_limit(const std::map<std::string, std::string>& headers) {
  // Any x-path header, whatever its case or value, makes the call a raw write with the larger
  // limit.
  return header(headers, "x-path") ? kMaxRawBody : kMaxJsonBody;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(const std::string& text, bool* ok) {
  // A broken escape and a NUL, escaped or not, are refused.
  std::string out;
  out.reserve(text.size());
  *ok = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" needs two hex digits after it; a "%4" at the end or a "%zz" sets low to -1 and
      // refuses the whole text. Example: "a%2Fb" decodes to "a/b".
      const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
      if (low < 0) return {};
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return {};
    out.push_back(c);
  }
  *ok = true;
  return out;
}

bool is_raw_call(const std::map<std::string, std::string>& headers) { return header(headers, "x-path") != nullptr; }

std::variant<Request, std::string> decode_call(std::string command, const std::map<std::string, std::string>& headers,
                                               Bytes body, InFlightBudget& budget,
                                               std::shared_ptr<const HeldFile> bodyFile) {
  std::size_t headerBytes = 0;
  for (const auto& [key, value] : headers) headerBytes += key.size() + value.size();
  // Header size is judged first, before any header is lowered, copied or decoded.
  if (headerBytes > kMaxHeaderBytes) return headers_too_large();
  if (command.empty() || command.find('\0') != std::string::npos) return "the command name is not valid";
  bool ok = false;
  Request request;
  request.command = std::move(command);

  const std::string* rawPath = header(headers, "x-path");
  // Only a raw body is kept as a file: JSON arguments are parsed from memory.
  if (bodyFile && !rawPath) return "only a file write carries its body as a file";
  if (bodyFile && !body.empty()) return "a call carries its body inline or as a file, not both";
  // When the body came as a file, the file's size is what is held to the limit.
  const std::size_t size = bodyFile ? bodyFile->size() : body.size();
  if (size > body_limit(headers)) return "request body too large";
  const std::string* options = rawPath ? header(headers, "x-options") : nullptr;
  // The headers are copied into the request and the options parsed beside the body.
  const std::size_t parsed = options ? parsed_json_bytes(options->data(), options->size()) : 0;
  // The budget is taken before any parsing, from estimates: the headers as copied, what the
  // options parse to, and the body size itself for a raw write or its parsed estimate for JSON.
  // Example: a 1 MiB raw write with 200 header bytes and no options takes 1 MiB + 200.
  auto held = budget.take(headerBytes + parsed +
                          (rawPath ? size : parsed_json_bytes(reinterpret_cast<const char*>(body.data()), body.size())));
  if (!held) return budget.refusal();
  // Once held, every later refusal frees the hold as `request` goes out of scope; a reply releases
  // it through dispatch.
  request.held = std::make_shared<InFlightHold>(std::move(*held));
  if (rawPath) {
    std::string path = percent_decode(*rawPath, &ok);
    if (!ok) return "the x-path header is not valid URI encoding";
    // The arguments of a raw write are only the decoded path and, if the header is present, the
    // options.
    request.args = Json::object();
    request.args["path"] = path;
    if (options) {
      if (!json_depth_within(options->data(), options->size(), kMaxJsonDepth))
        return "the x-options header is" + kTooDeep;
      Json parsed = Json::parse(*options, nullptr, false);
      if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_null()))
        return "the x-options header is not a JSON object";
      // A JSON null in the options header counts as an empty object.
      request.args["options"] = parsed.is_null() ? Json::object() : std::move(parsed);
    }
    request.body = std::move(body);
    request.bodyFile = std::move(bodyFile);
  } else {
    // An empty body reads as no arguments, not as invalid JSON.
    if (body.empty()) {
      request.args = Json::object();
    } else {
      if (!json_depth_within(reinterpret_cast<const char*>(body.data()), body.size(), kMaxJsonDepth))
        return "the command arguments are" + kTooDeep;
      // Parsed without exceptions: bad text comes back discarded and is refused with a text.
      Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
      if (parsed.is_discarded()) return "the command arguments are not valid JSON";
      if (!parsed.is_object()) return "the command arguments must be a JSON object";
      request.args = std::move(parsed);
    }
  }
  // Names are lowered only once every check has passed; two names that lower alike keep the value
  // later in map order.
  for (const auto& [key, value] : headers) request.headers[lower(key)] = value;
  return request;
}

WireAnswer wire_answer(Response response) {
  switch (response.kind) {
    case Response::Kind::Json:
      // Invalid UTF-8 in a string is replaced instead of throwing, so such a value still
      // serialises.
      return {200, "OK", "application/json", response.json.dump(-1, ' ', false, Json::error_handler_t::replace)};
    case Response::Kind::JsonText:
      return {200, "OK", "application/json", std::move(response.text)};
    case Response::Kind::Bytes:
      return {200, "OK", "application/octet-stream", std::move(response.bytes)};
    case Response::Kind::File:
      return {200, "OK", "application/octet-stream", response.file->bytes()};
    case Response::Kind::Error:
      break;
  }
  // An error with a code goes out as a JSON object of code and message, one without as plain text;
  // both carry status 400.
  if (!response.errorCode.empty()) {
    Json failure = {{"code", std::move(response.errorCode)}, {"message", std::move(response.error)}};
    return {400, "Bad Request", "application/json", failure.dump(-1, ' ', false, Json::error_handler_t::replace)};
  }
  return {400, "Bad Request", "text/plain; charset=utf-8", std::move(response.error)};
}

CommandBridge::CommandBridge(const CapabilityGrants& grants, const CommandTable& commands, BaseFolders folders)
    : grants_(grants), commands_(commands), policy_(std::move(folders), picked_) {}

void CommandBridge::register_service(std::unique_ptr<Service> service) {
  std::string name = service->name();
  // A service with a name already registered replaces the earlier one.
  services_[name] = std::move(service);
}

Service* CommandBridge::service(const std::string& name) const {
  auto found = services_.find(name);
  return found == services_.end() ? nullptr : found->second.get();
}

void CommandBridge::dispatch(Request request, bool fromAppOrigin, Reply reply) {
  // The shell calls this straight from its event loop, where an exception
  // would end the program: whatever a command throws becomes its refusal.
  // A command that answered before it threw keeps its answer.
  struct Answer {
    std::atomic<bool> given{false};
    std::shared_ptr<InFlightHold> held;
  };
  auto answer = std::make_shared<Answer>();
  answer->held = std::move(request.held);
  // Only the first response goes through; a later one, such as a catch after a command already
  // replied, is dropped. The budget hold is freed only after the reply has run.
  Reply once = [answer, reply = std::move(reply)](Response response) {
    if (answer->given.exchange(true)) return;
    reply(std::move(response));
    answer->held.reset();
  };
  // Copied because the request is moved into route and the catch texts still need the name.
  const std::string key = request.command;
  try {
    route(std::move(request), fromAppOrigin, once);
  } catch (const ArgumentError& e) {
    once(Response::fail("invalid args for command " + key + ": " + e.what()));
  } catch (const std::exception& e) {
    once(Response::fail("command " + key + " failed: " + e.what()));
  } catch (...) {
    once(Response::fail("command " + key + " failed"));
  }
}

// A key the table has no row for is judged as its form says: a service's
// command by the grant table (granted but unanswered: the service or command
// is not found), a bare name as an own command none answers.
void CommandBridge::route(Request request, bool fromAppOrigin, const Reply& reply) {
  const std::string key = request.command;
  const HostCommand* row = commands_.find(key);
  // With a row, its grant decides; without one, any key not starting with "plugin:" counts as own.
  // Example: an unknown "save" is own and answered not found, while an unknown "plugin:x|y" goes
  // to the grant check.
  const bool own = row ? row->grant == CommandGrant::OwnCommand : key.rfind("plugin:", 0) != 0;
  if (own) {
    if (!fromAppOrigin) return reply(Response::fail("command " + key + " not allowed from this page"));
    Service* host = row ? service(kOwnCommandsService) : nullptr;
    if (!host) return reply(Response::fail("command " + key + " not found"));
    // Own commands run with an empty CallContext: no scope, policy or picked files.
    return commands_.call(*host, key, std::move(request), CallContext{}, reply);
  }

  auto scope = authorize(grants_, key, request.window, fromAppOrigin);
  if (auto* refusal = std::get_if<std::string>(&scope)) return reply(Response::fail(*refusal));

  const std::string serviceName = service_of_key(key);
  Service* found = service(serviceName);
  if (!found) return reply(Response::fail("plugin " + serviceName + " not found"));

  // The context points at the bridge's own policy and picked files, so they live as long as the
  // bridge.
  CallContext context{std::get<CallScope>(std::move(scope)), &policy_, &picked_};
  // An ArgumentError here is answered naming the command by command_of_key, not the full key;
  // other exceptions go up to dispatch.
  try {
    commands_.call(*found, key, std::move(request), context, reply);
  } catch (const ArgumentError& e) {
    reply(Response::fail("invalid args for command " + command_of_key(key) + ": " + e.what()));
  }
}

}  // namespace quillory
