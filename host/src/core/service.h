#pragma once
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bridge_types.h"
#include "capabilities.h"
#include "task_pool.h"

namespace quillory {

// What a command may consult while it runs.
struct CallContext {
  CallScope scope;
  const ScopePolicy* policy = nullptr;
  PickedFiles* picked = nullptr;
};

// A host service ("fs", "sql", ...): the state its commands share. Its
// commands are rows of the command table, each naming its handler here.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Where the service's pool rows run.
  virtual TaskPool* pool() { return nullptr; }
  // The refusal of a command the table has no row for.
  virtual std::string unknown_command(const std::string& command) const;
};

// The service that answers the host's own commands (bare names, no "plugin:").
inline constexpr const char* kOwnCommandsService = "host";

// A command answered on the thread that dispatches the call (the window's
// main thread): quick work, or work that answers later by itself (a dialog).
using RunsOnDispatcher = std::function<void(Service& service, Request request, const CallContext& context, Reply reply)>;
// A command whose arguments are read on the dispatching thread and whose work
// then runs on the service's task pool; the work's answer is the reply.
using RunsOnPool = std::function<std::function<Response()>(Service& service, Request request, const CallContext& context)>;

// Who may call a command: a page of a window the grant table grants its key
// to, within the scopes it names; or, for the host's own commands, only the
// application's own pages, with no grant.
enum class CommandGrant { Granted, OwnCommand };

// One row of the command table.
struct HostCommand {
  std::string key;  // as the page sends it: "plugin:fs|read_file", or an own command's bare name
  CommandGrant grant;
  std::variant<RunsOnDispatcher, RunsOnPool> handler;
};

// The service a key names ("fs" of "plugin:fs|read_file"; the own commands' for a bare name) and its command.
std::string service_of_key(const std::string& key);
std::string command_of_key(const std::string& key);

// A service as the class its table rows name; a row run on another service
// (a test's stand-in of that name) fails as a command does.
template <class S>
S& service_as(Service& service) {
  auto* typed = dynamic_cast<S*>(&service);
  if (!typed) throw std::logic_error("the " + service.name() + " service registered is not the one its commands need");
  return *typed;
}

// The handler of a row: a member function of the service that the row's key names.
template <class S>
RunsOnDispatcher on_dispatcher(void (S::*method)(Request, const CallContext&, Reply)) {
  return [method](Service& service, Request request, const CallContext& context, Reply reply) {
    (service_as<S>(service).*method)(std::move(request), context, std::move(reply));
  };
}
template <class S>
RunsOnPool on_pool(std::function<Response()> (S::*method)(Request, const CallContext&)) {
  return [method](Service& service, Request request, const CallContext& context) {
    return (service_as<S>(service).*method)(std::move(request), context);
  };
}

// The rows by key. Rows of a granted key are "plugin:{service}|{command}",
// own commands bare names: std::invalid_argument otherwise, or for a key twice.
class CommandTable {
 public:
  explicit CommandTable(std::vector<HostCommand> rows);
  const std::vector<HostCommand>& rows() const { return rows_; }
  const HostCommand* find(const std::string& key) const;
  // Runs the row of `key` on `service`, or answers that the service has no
  // such command; reply is called exactly once, from any thread.
  // ArgumentError thrown before the command starts goes to the caller.
  void call(Service& service, const std::string& key, Request request, const CallContext& context,
            Reply reply) const;

 private:
  std::vector<HostCommand> rows_;
  std::map<std::string, std::size_t> byKey_;  // the row's place in rows_
};

}  // namespace quillory
