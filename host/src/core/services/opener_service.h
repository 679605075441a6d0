#pragma once
#include <memory>

#include "core/service.h"
#include "core/services/opener_backend.h"
#include "core/task_pool.h"

namespace quillory {

// "opener": a file or web address in the default application, within the
// call's scopes. Launching runs on its own thread, off the GUI thread.
class OpenerService : public Service {
 public:
  explicit OpenerService(std::shared_ptr<OpenerBackend> backend);
  std::string name() const override { return "opener"; }
  void call(const std::string& command, Request request, const CallContext& context, Reply reply) override;

 private:
  std::shared_ptr<OpenerBackend> backend_;
  TaskPool pool_;
};

}  // namespace quillory
