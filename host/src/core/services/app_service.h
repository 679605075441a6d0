#pragma once
#include "core/service.h"

namespace quillory {

// "app": what the interface may ask about the running application (its version).
class AppService : public Service {
 public:
  std::string name() const override { return "app"; }
  void version(Request request, const CallContext& context, Reply reply);
};

}  // namespace quillory
