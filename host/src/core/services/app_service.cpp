/*
 * Answers the app service's version command with running_version(), ignoring the request's
 * arguments.
 */
#include "core/services/app_service.h"

#include "core/version.h"

namespace quillory {

void AppService::version(Request, const CallContext&, Reply reply) { reply(Response::value(running_version())); }

}  // namespace quillory
