#pragma once
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "bridge_types.h"
#include "capabilities.h"
#include "task_pool.h"

namespace quillory {

// What a service command may consult while it runs.
struct CallContext {
  CallScope scope;
  const ScopePolicy* policy = nullptr;
  PickedFiles* picked = nullptr;
};

// A command answered on the thread that dispatches the call (the window's
// main thread): quick work, or work that answers later by itself (a dialog).
using RunsOnDispatcher = std::function<void(Request request, const CallContext& context, Reply reply)>;
// A command whose arguments are read on the dispatching thread and whose work
// then runs on the service's task pool; the work's answer is the reply.
using RunsOnPool = std::function<std::function<Response()>(Request request, const CallContext& context)>;

// One row of a service's command table: the command, where it runs, its handler.
struct ServiceCommand {
  std::string name;
  std::variant<RunsOnDispatcher, RunsOnPool> handler;
};

// A host service ("fs", "sql", ...) answering "plugin:{name}|{command}" by its table.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Every command the service answers.
  virtual const std::vector<ServiceCommand>& commands() const = 0;
  bool answers(const std::string& command) const;
  // Runs `command`; reply is called exactly once, from any thread.
  // ArgumentError thrown before the command starts is turned into a refusal by the bridge.
  void call(const std::string& command, Request request, const CallContext& context, Reply reply);

 protected:
  // Where the table's RunsOnPool rows run.
  virtual TaskPool* pool() { return nullptr; }
  // The refusal of a command not in the table.
  virtual std::string unknown_command(const std::string& command) const;
};

}  // namespace quillory
