#pragma once
// What the window does when its page's web process ends unexpectedly (a
// crash, an out-of-memory kill): it shows the page again and tells it why;
// several ends within a minute are a loop that reloading will not end.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace quillory {

class CrashLoop {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kLimit = 3;
  static constexpr Clock::duration kSpan = std::chrono::minutes(1);

  // Records an end at `now`; true when it is the kLimit-th within kSpan.
  bool ended(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};

// The mark in the address of a page shown again after its process ended.
inline constexpr std::string_view kRestartedMark = "restarted=crashed";

// The address that shows the page at `uri` again (its route kept) with the
// mark; `start` with the mark when `uri` is none of the program's pages.
std::string restarted_address(std::string_view uri, std::string_view start);

// Why the program ended after a loop of ends.
std::string crash_loop_text();

}  // namespace quillory
