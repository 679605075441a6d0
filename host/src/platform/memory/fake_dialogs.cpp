/*
 * Answers file choosers from queues filled by script_open and script_save. Each open or save
 * records its options and takes the oldest queued answer of its kind, or nullopt when none is
 * queued, then calls done at once.
 */
#include "platform/memory/fake_dialogs.h"

namespace quillory {

template <typename T>
std::optional<T> FakeDialogs::take(const DialogOptions& options, std::deque<std::optional<T>>& answers) {
  std::lock_guard lock(mutex_);
  shown_.push_back(options);
  std::optional<T> answer;
  if (!answers.empty()) {
    answer.swap(answers.front());
    answers.pop_front();
  }
  return answer;
}

void FakeDialogs::script_open(std::optional<std::vector<std::string>> answer) {
  std::lock_guard lock(mutex_);
  openAnswers_.push_back(std::move(answer));
}

void FakeDialogs::script_save(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  saveAnswers_.push_back(std::move(answer));
}

void FakeDialogs::open(const DialogOptions& options,
                       std::function<void(std::optional<std::vector<std::string>>)> done) {
  // done runs only after take has returned and released the mutex, so a callback that scripts more
  // answers or opens another dialog does not deadlock.
  done(take(options, openAnswers_));
}

void FakeDialogs::save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  done(take(options, saveAnswers_));
}

std::vector<DialogOptions> FakeDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace quillory
