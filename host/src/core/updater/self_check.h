#pragma once
// Runs a new program's own self-check before it replaces the installed one:
// started as "{program} --version" it prints its version and a line feed and
// ends with status 0. A program that cannot start (not a program for this
// computer, a library the system lacks) or that answers anything else is
// refused, so it never takes the installed program's place.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace quillory {

inline constexpr const char* kSelfCheckArgument = "--version";

// Nothing when the program answered `version`; else the failure's text.
// Gives up (ending the program) after `deadline`, or soon after `stop` turns true.
std::optional<std::string> run_self_check(const std::string& program, const std::string& version,
                                          const std::atomic<bool>& stop,
                                          std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace quillory
