#pragma once
#include <filesystem>
#include <mutex>

#include "core/json.h"
#include "core/services/dialog_backend.h"

namespace quillory {

// Answers file choosers from a folder an end-to-end test writes, so the test
// can drive "pick a file" and "save as" without a native chooser on screen.
// answers.json holds a JSON array; each dialog takes its first element (a
// path, an array of paths, or null for cancel) and nothing queued cancels.
// Every dialog is appended to shown.jsonl. Only the automation build has it.
class ScriptedDialogs : public DialogBackend {
 public:
  explicit ScriptedDialogs(std::filesystem::path folder);
  void open(const DialogOptions& options, std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) override;

 private:
  // Records the dialog and takes the next queued answer (null when none).
  Json next_answer(const char* kind, const DialogOptions& options);

  std::filesystem::path folder_;
  std::mutex mutex_;
};

}  // namespace quillory
