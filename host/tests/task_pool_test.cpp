#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace quillory {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsEverythingQueuedBeforeItGoesAway) {
  for (std::size_t threads : {0u, 1u, 3u}) {
    std::atomic<int> ran = 0;
    std::promise<void> queued;
    {
      TaskPool pool(threads);
      // The first task holds its thread until the rest are queued up behind it.
      pool.post([&, all = queued.get_future().share()] {
        all.wait();
        ++ran;
      });
      for (int i = 0; i < 200; ++i) pool.post([&] { ++ran; });
      queued.set_value();
    }
    EXPECT_EQ(ran, 201) << threads << " threads";
  }
}

TEST(TaskPool, RunsSeveralTasksAtOnce) {
  constexpr int kThreads = 4;
  std::mutex mutex;
  std::condition_variable arrived;
  int inside = 0;
  std::atomic<int> metAll = 0;
  auto pool = std::make_unique<TaskPool>(kThreads);
  for (int i = 0; i < kThreads; ++i)
    pool->post([&] {
      std::unique_lock lock(mutex);
      ++inside;
      arrived.notify_all();
      // Each task waits for the others: only possible when all run together.
      if (arrived.wait_for(lock, 10s, [&] { return inside == kThreads; })) ++metAll;
    });
  pool.reset();
  EXPECT_EQ(metAll, kThreads);
}

}  // namespace
}  // namespace quillory
