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
  void call(const std::string& command, Request request, const CallContext& context, Reply reply) override;

 private:
  TaskPool pool_;
};

}  // namespace quillory
