#pragma once
#include <deque>
#include <mutex>

#include "core/services/dialog_backend.h"

namespace quillory {

// Answers file choosers from a script, at once; a dialog with nothing
// scripted is cancelled. Keeps the options of every dialog shown.
class FakeDialogs : public DialogBackend {
 public:
  void script_open(std::optional<std::vector<std::string>> answer);
  void script_save(std::optional<std::string> answer);

  void open(const DialogOptions& options, std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) override;

  std::vector<DialogOptions> shown() const;

 private:
  // Records the dialog and hands back its scripted answer (cancel when none).
  template <typename T>
  std::optional<T> take(const DialogOptions& options, std::deque<std::optional<T>>& answers);

  mutable std::mutex mutex_;
  std::deque<std::optional<std::vector<std::string>>> openAnswers_;
  std::deque<std::optional<std::string>> saveAnswers_;
  std::vector<DialogOptions> shown_;
};

}  // namespace quillory
