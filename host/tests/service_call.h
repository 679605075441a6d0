#pragma once
// Commands run as the bridge runs them once a call has passed its checks:
// by their rows of the host's command table.
#include <functional>
#include <memory>
#include <string>

#include "lib/command_table.h"
#include "lib/commands.h"

namespace quillory {

inline void call_command(Service& service, const std::string& command, Request request, const CallContext& context,
                         Reply reply) {
  host_command_table().call(service, "plugin:" + service.name() + "|" + command, std::move(request), context,
                            std::move(reply));
}

// The host's own commands over `env` as a call from the application's pages
// reaches them; false for a name none of them is.
using OwnCommandCall = std::function<bool(const Request& request, const Reply& reply)>;

inline OwnCommandCall own_commands_of(HostEnvironment& env) {
  auto commands = std::make_shared<OwnCommands>(env);
  return [commands](const Request& request, const Reply& reply) {
    const HostCommand* row = host_command_table().find(request.command);
    if (!row || row->grant != CommandGrant::OwnCommand) return false;
    host_command_table().call(*commands, request.command, request, CallContext{}, reply);
    return true;
  };
}

}  // namespace quillory
