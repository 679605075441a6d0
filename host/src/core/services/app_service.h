#pragma once
#include "core/service.h"

namespace quillory {

// "app": what the interface may ask about the running application (its version).
class AppService : public Service {
 public:
  std::string name() const override { return "app"; }
  const std::vector<ServiceCommand>& commands() const override;
};

}  // namespace quillory
