/*
 * Counts the page process's unexpected ends in a sliding one-minute window, and builds the address
 * and the text the window uses when it reloads the page or gives up.
 */
#include "core/window_recovery.h"

#include "core/navigation.h"

namespace quillory {

bool CrashLoop::ended(Clock::time_point now) {
  ends_.push_back(now);
  while (ends_.size() > 1 && now - ends_.front() >= kSpan) ends_.pop_front();
  if (ends_.size() < kLimit) return false;
  // Clearing starts the count over once a loop is reported.
  ends_.clear();
  return true;
}

std::string restarted_address(std::string_view uri, std::string_view start) {
  const std::string_view page = is_app_address(uri) ? uri : start;
  const std::size_t hash = page.find('#');
  std::string_view address = page.substr(0, hash);
  const std::string_view route = hash == std::string_view::npos ? std::string_view() : page.substr(hash);
  // An earlier mark or query goes: the page is told once.
  address = address.substr(0, address.find('?'));
  // For example, "page?x=1#/notes" becomes "page?restarted=crashed#/notes".
  return std::string(address) + "?" + std::string(kRestartedMark) + std::string(route);
}

std::string crash_loop_text() {
  return "The Quillory window stopped unexpectedly " + std::to_string(CrashLoop::kLimit) +
         " times within a minute, so Quillory was closed. Everything saved is kept; what was being typed was not "
         "saved. Start Quillory again; if the window keeps stopping, restart the computer.";
}

}  // namespace quillory
