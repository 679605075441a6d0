#pragma once
// Runs a short-lived helper program (an update's self-check, the package
// manager's query) and collects what it prints, bounded in time and size.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace quillory {

struct ProgramRun {
  enum class End { Exited, Signalled, NotStarted, TimedOut, Stopped, TooMuchOutput };
  End end = End::NotStarted;
  int code = 0;  // the exit status, the signal, or the reason it could not be started (errno)
  std::string output;
};

// Starts argv[0] (searched in PATH when it has no slash) with no input and
// its errors discarded. It is killed once it prints more than `maxOutput`
// bytes, after `deadline`, or soon after `stop` turns true.
ProgramRun run_program(const std::vector<std::string>& argv, std::size_t maxOutput, const std::atomic<bool>& stop,
                       std::chrono::milliseconds deadline);

}  // namespace quillory
