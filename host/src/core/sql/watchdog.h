#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace quillory {

// Stops statements from outside the thread that runs them. SQLite looks at
// nothing of ours while it compiles, and a compile can take minutes; it does
// look at sqlite3_interrupt, in the parser too. One thread for the process
// interrupts each watched statement at its deadline, and every statement
// watched under a stop flag once that flag is set and the watchdog woken.
class StatementWatchdog {
 public:
  enum class Reason { None, Deadline, Ending };
  using Clock = std::chrono::steady_clock;

  static StatementWatchdog& instance();
  ~StatementWatchdog();

  // Watches one statement of `db` while it lives; `db` stays open that long.
  // SQLite forgets an interrupt that comes before a statement starts
  // stepping, so a stopped statement is interrupted again until it ends.
  class Watch {
   public:
    Watch(sqlite3* db, Clock::time_point deadline, std::shared_ptr<const std::atomic<bool>> stop);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // Why the watchdog stopped the statement, if it did.
    Reason reason() const { return reason_.load(); }

   private:
    friend class StatementWatchdog;
    sqlite3* db_;
    Clock::time_point deadline_;
    std::shared_ptr<const std::atomic<bool>> stop_;
    std::atomic<Reason> reason_{Reason::None};
  };

  // Looks at the stop flags now (one was just set).
  void wake();

 private:
  StatementWatchdog();
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Watch*> watched_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quillory
