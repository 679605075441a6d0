#include "core/services/app_service.h"

#include "core/services/service_support.h"
#include "core/version.h"

namespace quillory {

void AppService::call(const std::string& command, Request, const CallContext&, Reply reply) {
  if (command == "version") return reply(Response::value(running_version()));
  reply(Response::fail(unsupported_command(name(), command)));
}

}  // namespace quillory
