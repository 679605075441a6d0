#pragma once
// The bytes that requests hold while they are in flight (their bodies and
// parsed arguments), bounded for the whole process: a request waiting behind
// busy workers keeps what it holds, so a bound per request alone lets many
// of them together take all memory.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace quillory {

// Enough for the largest raw write (a backup, 512 MiB) with the ordinary
// traffic beside it.
inline constexpr std::size_t kMaxInFlightBytes = std::size_t(768) << 20;

class InFlightBudget;

// Bytes taken from a budget, given back when it ends.
class InFlightHold {
 public:
  InFlightHold(InFlightBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
  ~InFlightHold();
  InFlightHold(InFlightHold&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
  InFlightHold& operator=(InFlightHold&&) = delete;
  InFlightHold(const InFlightHold&) = delete;
  InFlightHold& operator=(const InFlightHold&) = delete;

  // Takes `more`; false (and nothing taken) when that would pass the limit.
  bool grow(std::size_t more);
  std::size_t bytes() const { return bytes_; }

 private:
  InFlightBudget* budget_;
  std::size_t bytes_;
};

class InFlightBudget {
 public:
  explicit InFlightBudget(std::size_t limit) : limit_(limit) {}
  // The one budget of the program's requests.
  static InFlightBudget& process();

  // Holds `bytes`, or nothing when that would pass the limit.
  std::optional<InFlightHold> take(std::size_t bytes);
  std::size_t held() const { return held_.load(); }
  // The refusal of a request that does not fit.
  std::string refusal() const;

 private:
  friend class InFlightHold;
  bool add(std::size_t bytes);
  void give_back(std::size_t bytes) { held_.fetch_sub(bytes); }

  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace quillory
