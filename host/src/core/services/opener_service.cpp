#include "core/services/opener_service.h"

#include "core/services/service_support.h"

namespace quillory {

namespace {

// Only the default application is offered: naming a program would let a page
// run any executable on the machine.
void refuse_chosen_program(const Json& args) {
  if (args.contains("with") && !args.at("with").is_null())
    throw ArgumentError("invalid argument `with`: only the default application can be used");
}

}  // namespace

OpenerService::OpenerService(std::shared_ptr<OpenerBackend> backend) : backend_(std::move(backend)), pool_(1) {}

void OpenerService::call(const std::string& command, Request request, const CallContext& context, Reply reply) {
  bool isPath = command == "open_path";
  if (!isPath && command != "open_url") return reply(Response::fail(unsupported_command(name(), command)));
  std::string target = arg_string(request.args, isPath ? "path" : "url");
  refuse_chosen_program(request.args);

  reply_in_background(pool_, std::move(reply), [backend = backend_, context, target, isPath] {
    std::string launched = target;
    if (isPath) {
      auto checked = context.policy ? context.policy->checked_path(context.scope, target) : std::nullopt;
      if (!checked) return Response::fail("Not allowed to open path " + target);
      launched = *checked;
    } else if (!context.policy || !context.policy->allows_url(context.scope, target)) {
      return Response::fail("Not allowed to open url " + target);
    }
    if (auto failure = backend->open(launched)) return Response::fail(*failure);
    return Response::value(nullptr);
  });
}

}  // namespace quillory
