#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory {

// A few threads running posted tasks in arrival order, several at a time, so
// file, launcher and SQL work never blocks the thread that dispatches
// requests. The destructor runs what is still queued before joining, so every
// queued reply is still sent.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads);  // 0 means 1
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // The task must not throw: nothing could answer for it.
  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillory
