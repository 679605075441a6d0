/*
 * Runs the unpacked program with kSelfCheckArgument through run_program and turns each way the run
 * can end into a refusal text, or nothing when it exits with 0 after printing exactly the expected
 * version and a line feed.
 */
#include "core/updater/self_check.h"

#include <cstring>

#include "core/updater/run_program.h"

namespace quillory {

namespace {

// More than any version line; a program printing more is not answering the check.
constexpr std::size_t kMaxAnswer = 256;

}  // namespace

std::optional<std::string> run_self_check(const std::string& program, const std::string& version,
                                          const std::atomic<bool>& stop, std::chrono::milliseconds deadline) {
  const std::string refused = "the new version does not start on this computer: ";
  const std::string wrongAnswer = refused + "its self-check did not answer the version " + version;
  // A path without a slash would be looked up in PATH.
  const std::string path = program.find('/') == std::string::npos ? "./" + program : program;
  // Output beyond kMaxAnswer ends the run as TooMuchOutput, which counts as a wrong answer.
  ProgramRun run = run_program({path, kSelfCheckArgument}, kMaxAnswer, stop, deadline);
  switch (run.end) {
    case ProgramRun::End::NotStarted:
      return refused + "it could not be started: " + std::strerror(run.code);
    case ProgramRun::End::Stopped:
      return std::string("the install was stopped");
    case ProgramRun::End::TimedOut:
      return refused + "it did not answer its self-check";
    case ProgramRun::End::TooMuchOutput:
      return wrongAnswer;
    case ProgramRun::End::Signalled:
      return refused + "its self-check was ended by signal " + strsignal(run.code);
    case ProgramRun::End::Exited:
      if (run.code != 0) return refused + "its self-check ended with exit code " + std::to_string(run.code);
      // The match is exact: for version "2.1.0" only "2.1.0\n" passes, so a carriage return or
      // extra line fails.
      if (run.output != version + "\n") return wrongAnswer;
      return std::nullopt;
  }
  // Reached only for an End value that none of the cases names.
  return wrongAnswer;
}

}  // namespace quillory
