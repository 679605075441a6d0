#pragma once
#include "core/service.h"
#include "core/task_pool.h"

namespace quillory {

// "fs": whole-file reads (or a file's start), writes, removal, folders,
// existence checks and a path's kind and size,
// each path checked against the call's scopes. The work runs on a small pool
// so a large write never holds up the dispatching (GUI) thread.
class FsService : public Service {
 public:
  FsService();
  std::string name() const override { return "fs"; }
  const std::vector<ServiceCommand>& commands() const override;

 private:
  TaskPool* pool() override { return &pool_; }

  TaskPool pool_;
};

}  // namespace quillory
