#pragma once
#include "core/service.h"

namespace quillory {

// "path": the base folders by name ("AppConfig", "Temp", ...) and joining
// path parts. Pure text work on the folders of the call's policy; touches no file.
class PathService : public Service {
 public:
  std::string name() const override { return "path"; }
  void resolve_directory(Request request, const CallContext& context, Reply reply);
  void join(Request request, const CallContext& context, Reply reply);
};

}  // namespace quillory
