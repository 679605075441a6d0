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
  const std::vector<ServiceCommand>& commands() const override { return commands_; }

 private:
  TaskPool* pool() override { return &pool_; }
  RunsOnPool open(bool isPath) const;

  std::shared_ptr<OpenerBackend> backend_;
  std::vector<ServiceCommand> commands_;
  TaskPool pool_;
};

}  // namespace quillory
