#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "core/services/dialog_backend.h"

namespace quillory {

// File choosers through GtkFileChooserNative (the desktop portal where there
// is one). Non-blocking: the chooser runs on the GTK main loop and answers
// from its "response" signal. Calls from other threads are moved onto it.
class GtkDialogs : public DialogBackend {
 public:
  // `parent` gives the window the chooser stays on top of; it may return nullptr.
  explicit GtkDialogs(std::function<GtkWindow*()> parent);
  void open(const DialogOptions& options, std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) override;

  // "csv" -> "*.[cC][sS][vV]": the chooser matches patterns case-sensitively.
  static std::string extension_pattern(const std::string& extension);

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace quillory
