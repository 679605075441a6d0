/*
 * One process-wide thread interrupts SQLite connections whose watched statement has passed its
 * deadline or had its stop flag set. A Watch joins the shared list under the mutex and wakes the
 * thread. run() scans that list under the same mutex, records a reason, interrupts, and sleeps
 * until the nearest deadline or the next repeat.
 */
#include "core/sql/watchdog.h"

#include <sqlite3.h>

#include <algorithm>

namespace quillory {
namespace {

// How soon a stopped statement that has not ended yet is interrupted again.
constexpr auto kRepeat = std::chrono::milliseconds(50);

}  // namespace

StatementWatchdog& StatementWatchdog::instance() {
  static StatementWatchdog watchdog;
  return watchdog;
}

// thread_ is the last member, so the mutex, the list and the quit flag exist before run() starts.
StatementWatchdog::StatementWatchdog() : thread_([this] { run(); }) {}

StatementWatchdog::~StatementWatchdog() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

StatementWatchdog::Watch::Watch(sqlite3* db, Clock::time_point deadline, std::shared_ptr<const std::atomic<bool>> stop)
    : db_(db), deadline_(deadline), stop_(std::move(stop)) {
  StatementWatchdog& watchdog = instance();
  {
    std::lock_guard lock(watchdog.mutex_);
    watchdog.watched_.push_back(this);
  }
  watchdog.changed_.notify_all();
}

// Under the lock, so no interrupt reaches `db` once the statement has ended.
StatementWatchdog::Watch::~Watch() {
  StatementWatchdog& watchdog = instance();
  std::lock_guard lock(watchdog.mutex_);
  watchdog.watched_.erase(std::find(watchdog.watched_.begin(), watchdog.watched_.end(), this));
}

void StatementWatchdog::wake() { changed_.notify_all(); }

void StatementWatchdog::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (Watch* watch : watched_) {
      Reason reason = watch->reason_.load();
      // A recorded reason is kept, and a set stop flag wins over a passed deadline.
      if (reason == Reason::None) {
        if (watch->stop_ && watch->stop_->load())
          reason = Reason::Ending;
        else if (now >= watch->deadline_)
          reason = Reason::Deadline;
      }
      if (reason == Reason::None) {
        next = std::min(next, watch->deadline_);
        continue;
      }
      watch->reason_.store(reason);
      sqlite3_interrupt(watch->db_);
      // A stopped watch is interrupted again every 50 ms until its destructor takes it off the
      // list.
      next = std::min(next, now + kRepeat);
    }
    if (next == Clock::time_point::max())
      changed_.wait(lock);
    else
      changed_.wait_until(lock, next);
  }
}

}  // namespace quillory
