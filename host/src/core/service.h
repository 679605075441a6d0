#pragma once
#include <string>

#include "bridge_types.h"
#include "capabilities.h"

namespace quillory {

// What a service command may consult while it runs.
struct CallContext {
  CallScope scope;
  const ScopePolicy* policy = nullptr;
  PickedFiles* picked = nullptr;
};

// A host service ("fs", "sql", ...) answering "plugin:{name}|{command}".
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Runs `command`; reply is called exactly once, from any thread.
  // ArgumentError thrown before the command starts is turned into a refusal by the bridge.
  virtual void call(const std::string& command, Request request, const CallContext& context, Reply reply) = 0;
};

}  // namespace quillory
