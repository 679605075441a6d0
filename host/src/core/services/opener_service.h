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
  TaskPool* pool() override { return &pool_; }
  std::function<Response()> open_path(Request request, const CallContext& context);
  std::function<Response()> open_url(Request request, const CallContext& context);

 private:
  std::function<Response()> open(const Request& request, const CallContext& context, bool isPath) const;

  std::shared_ptr<OpenerBackend> backend_;
  TaskPool pool_;
};

}  // namespace quillory
