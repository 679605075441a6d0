#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "bridge_types.h"
#include "capabilities.h"
#include "in_flight.h"
#include "service.h"

namespace quillory {

inline constexpr std::size_t kMaxJsonBody = 16u << 20;   // arguments of one JSON call
inline constexpr std::size_t kMaxRawBody = 512u << 20;   // one raw file write
// All header names and values of one call together: held to this before any
// of them is copied or parsed, wherever the call came from.
inline constexpr std::size_t kMaxHeaderBytes = 64u << 10;
inline std::string headers_too_large() {
  return "a call carries " + std::to_string(kMaxHeaderBytes >> 10) + " KiB of headers at most";
}
// Deepest nesting of arrays and objects in a request's JSON; the interface
// sends three levels at most.
inline constexpr std::size_t kMaxJsonDepth = 32;

// The largest body a request with these headers may carry: a raw file write
// (with "x-path") or JSON arguments. Readers stop past it.
std::size_t body_limit(const std::map<std::string, std::string>& headers);

// True when JSON text nests arrays and objects at most `limit` deep. Counted
// on the text, before parsing: copying and writing a parsed value recurse, so
// deeper values could end the process.
bool json_depth_within(const char* text, std::size_t size, std::size_t limit);

// What parsing JSON text takes at most in memory, with the text: a few
// bytes of text can make a value of many times their size ("[{},{},…]").
std::size_t parsed_json_bytes(const char* text, std::size_t size);

// Turns one call (a command name, its headers and its body) into a Request,
// or a refusal text: the one decoder of the window's calls and the test
// host's. Raw writes carry "x-path" (URI-encoded) and "x-options" (JSON)
// headers; header names are matched case-insensitively. Headers past
// kMaxHeaderBytes are refused first. The request holds its body, the parsed
// arguments and what the "x-options" header parses to of `budget` (taken
// before they are parsed) until it is answered; one that does not fit is
// refused. A raw body (a file write) may come as a held file instead of
// `body`, held to the same limit and budget.
std::variant<Request, std::string> decode_call(std::string command, const std::map<std::string, std::string>& headers,
                                               Bytes body, InFlightBudget& budget = InFlightBudget::process(),
                                               std::shared_ptr<const HeldFile> bodyFile = nullptr);

// Whether a call with these headers is a raw file write, its body the file's bytes.
bool is_raw_call(const std::map<std::string, std::string>& headers);

std::string percent_decode(const std::string& text, bool* ok);

// An answer as it goes back over the wire: status, content type and body.
// The window and the test host both send exactly this.
struct WireAnswer {
  int status;
  const char* reason;
  const char* contentType;
  std::variant<std::string, Bytes> body;  // moved out of the Response, never copied
};

WireAnswer wire_answer(Response response);

// Answers calls by the command table's rows, each on the service its key
// names; `grants` and `commands` must outlive the bridge.
class CommandBridge {
 public:
  CommandBridge(const CapabilityGrants& grants, const CommandTable& commands, BaseFolders folders);

  // Serves the table's rows whose keys name this service (bare names: the own
  // commands' service); one may come after the first calls, as the updater does.
  void register_service(std::unique_ptr<Service> service);

  // Checks and runs one call; reply is called exactly once, perhaps on another
  // thread, and the request's hold of the in-flight budget ends right after
  // it. Never throws: a command's failure of any kind is answered as a text.
  void dispatch(Request request, bool fromAppOrigin, Reply reply);

  PickedFiles& picked_files() { return picked_; }
  const ScopePolicy& policy() const { return policy_; }

 private:
  void route(Request request, bool fromAppOrigin, const Reply& reply);
  Service* service(const std::string& name) const;

  const CapabilityGrants& grants_;
  const CommandTable& commands_;
  PickedFiles picked_;
  ScopePolicy policy_;
  std::map<std::string, std::unique_ptr<Service>> services_;
};

}  // namespace quillory
