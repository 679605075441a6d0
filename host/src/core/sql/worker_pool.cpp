/*
 * Worker threads take the front task of a shared queue under the mutex and run it outside the
 * lock. At least one thread starts, even when 0 are asked for.
 */
#include "core/sql/worker_pool.h"

namespace quillory {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Once stopping, a thread leaves only when the queue is empty, so queued tasks still run.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace quillory
