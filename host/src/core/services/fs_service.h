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
  TaskPool* pool() override { return &pool_; }
  std::function<Response()> read_file(Request request, const CallContext& context);
  std::function<Response()> write_file(Request request, const CallContext& context);
  std::function<Response()> remove(Request request, const CallContext& context);
  std::function<Response()> mkdir(Request request, const CallContext& context);
  std::function<Response()> stat(Request request, const CallContext& context);
  std::function<Response()> exists(Request request, const CallContext& context);

 private:
  TaskPool pool_;
};

}  // namespace quillory
