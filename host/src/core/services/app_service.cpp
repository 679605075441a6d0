#include "core/services/app_service.h"

#include "core/version.h"

namespace quillory {

const std::vector<ServiceCommand>& AppService::commands() const {
  static const std::vector<ServiceCommand> table = {
      {"version", RunsOnDispatcher([](Request, const CallContext&, Reply reply) {
         reply(Response::value(running_version()));
       })},
  };
  return table;
}

}  // namespace quillory
