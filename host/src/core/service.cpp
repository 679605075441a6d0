#include "core/service.h"

#include <exception>

namespace quillory {

void Service::call(const std::string& command, Request request, const CallContext& context, Reply reply) {
  for (const ServiceCommand& row : commands()) {
    if (row.name != command) continue;
    if (auto* here = std::get_if<RunsOnDispatcher>(&row.handler)) return (*here)(std::move(request), context, reply);
    std::function<Response()> work = std::get<RunsOnPool>(row.handler)(std::move(request), context);
    // An exception becomes the rejection text so the reply is always sent exactly once.
    return pool()->post([reply = std::move(reply), work = std::move(work)] {
      Response response;
      try {
        response = work();
      } catch (const std::exception& e) {
        response = Response::fail(e.what());
      }
      reply(std::move(response));
    });
  }
  reply(Response::fail(unknown_command(command)));
}

bool Service::answers(const std::string& command) const {
  for (const ServiceCommand& row : commands())
    if (row.name == command) return true;
  return false;
}

std::string Service::unknown_command(const std::string& command) const {
  return "command " + command + " is not offered by the " + name() + " service";
}

}  // namespace quillory
