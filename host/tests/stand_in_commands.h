#pragma once
// Command table rows of a test's own, on services that hold nothing.
#include <functional>
#include <memory>
#include <string>

#include "core/bridge.h"

namespace quillory {

class StandInService : public Service {
 public:
  explicit StandInService(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

// A row whose handler runs `body` on the dispatching thread; a bare key is an own command.
inline HostCommand stand_in_row(std::string key, std::function<void(const Reply&)> body) {
  const CommandGrant grant = key.rfind("plugin:", 0) == 0 ? CommandGrant::Granted : CommandGrant::OwnCommand;
  return {std::move(key), grant,
          RunsOnDispatcher([body = std::move(body)](Service&, Request, const CallContext&, Reply reply) { body(reply); })};
}

// Registers a stand-in for the service of each row's key.
inline void register_stand_ins(CommandBridge& bridge, const CommandTable& table) {
  for (const HostCommand& row : table.rows()) bridge.register_service(std::make_unique<StandInService>(service_of_key(row.key)));
}

}  // namespace quillory
