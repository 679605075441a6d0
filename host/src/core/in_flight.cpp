/*
 * Keeps one process-wide count of request bytes in flight: take makes a hold, grow adds to it, and
 * the hold's destructor gives everything back however the request ends.
 */
#include "core/in_flight.h"

namespace quillory {

InFlightHold::~InFlightHold() {
  if (bytes_ > 0) budget_->give_back(bytes_);
}

bool InFlightHold::grow(std::size_t more) {
  if (!budget_->add(more)) return false;
  bytes_ += more;
  return true;
}

InFlightBudget& InFlightBudget::process() {
  static InFlightBudget budget(kMaxInFlightBytes);
  return budget;
}

bool InFlightBudget::add(std::size_t bytes) {
  std::size_t now = held_.load();
  do {
    // Compared by subtraction so the sum never wraps: with the 768 MiB limit and 700 MiB held, 100
    // MiB more fails as 700 > 668. A failed exchange reloads now and tests again.
    if (bytes > limit_ || now > limit_ - bytes) return false;
  } while (!held_.compare_exchange_weak(now, now + bytes));
  return true;
}

std::optional<InFlightHold> InFlightBudget::take(std::size_t bytes) {
  if (!add(bytes)) return std::nullopt;
  return InFlightHold(*this, bytes);
}

std::string InFlightBudget::refusal() const {
  return "the host is busy with other large requests (at most " + std::to_string(limit_ >> 20) +
         " MiB in flight); try again when they have finished";
}

}  // namespace quillory
