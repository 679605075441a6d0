#include "platform/memory/fake_dialogs.h"

namespace quillory {

namespace {

template <typename T>
std::optional<T> next(std::deque<std::optional<T>>& answers) {
  if (answers.empty()) return std::nullopt;
  auto answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

}  // namespace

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
  std::optional<std::vector<std::string>> answer;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(options);
    answer = next(openAnswers_);
  }
  done(std::move(answer));
}

void FakeDialogs::save(const DialogOptions& options, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back(options);
    answer = next(saveAnswers_);
  }
  done(std::move(answer));
}

std::vector<DialogOptions> FakeDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace quillory
