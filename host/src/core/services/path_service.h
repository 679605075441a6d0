#pragma once
#include "core/service.h"

namespace quillory {

// "path": the base folders by name ("AppConfig", "Temp", ...) and joining
// path parts. Pure text work on the folders of the call's policy; touches no file.
class PathService : public Service {
 public:
  std::string name() const override { return "path"; }
  const std::vector<ServiceCommand>& commands() const override;
};

}  // namespace quillory
