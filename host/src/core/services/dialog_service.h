#pragma once
#include <memory>

#include "core/service.h"
#include "core/services/dialog_backend.h"

namespace quillory {

// "dialog": open and save file choosers. Every file the user picks is added to
// the call's picked files, so the fs service accepts it for the rest of the run.
class DialogService : public Service {
 public:
  explicit DialogService(std::shared_ptr<DialogBackend> backend);
  std::string name() const override { return "dialog"; }
  // The chooser answers later, on the dispatching thread's loop.
  void open(Request request, const CallContext& context, Reply reply);
  void save(Request request, const CallContext& context, Reply reply);

 private:
  void ask(const Request& request, const CallContext& context, Reply reply, bool save) const;

  std::shared_ptr<DialogBackend> backend_;
};

// The options object of an open or save call; ArgumentError on a wrong shape.
DialogOptions parse_dialog_options(const Json& options);

}  // namespace quillory
