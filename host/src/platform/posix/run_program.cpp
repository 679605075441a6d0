/*
 * Runs a program found through PATH with stdin and stderr on /dev/null and stdout piped back,
 * collecting its output up to a cap. A loop wakes at least every 100 ms to check the stop flag and
 * the deadline, reap the child and read the pipe, and it ends once the pipe is closed and the
 * child has exited. Stopping, timing out or too much output kills and reaps the child, and end
 * records which of these happened. The exit code or signal is filled in only when the program
 * ended on its own. When the pipe or the spawn fails, code holds the error and end is not set to
 * Exited.
 */
#include "core/updater/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace quillory {

namespace {

constexpr int kPollMs = 100;

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, std::size_t maxOutput, const std::atomic<bool>& stop,
                       std::chrono::milliseconds deadline) {
  ProgramRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.code = errno;
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    run.code = spawned;
    return run;
  }

  bool open = true, exited = false;
  int status = 0;
  run.end = ProgramRun::End::Exited;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (open || !exited) {
    if (stop || std::chrono::steady_clock::now() >= end) {
      run.end = stop ? ProgramRun::End::Stopped : ProgramRun::End::TimedOut;
      break;
    }
    if (!exited) {
      pid_t done = ::waitpid(child, &status, WNOHANG);
      // A waitpid error other than EINTR, such as ECHILD, counts as exited, so the loop does not
      // wait for a child it can never reap.
      exited = done == child || (done < 0 && errno != EINTR);
    }
    if (!open) {
      // Once the output is closed but the child still runs, polling no descriptors only sleeps 100
      // ms between waitpid checks.
      if (!exited) ::poll(nullptr, 0, kPollMs);
      continue;
    }
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, kPollMs) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;  // the program closed its output
      continue;
    }
    run.output.append(buffer, static_cast<std::size_t>(n));
    if (run.output.size() > maxOutput) {
      run.end = ProgramRun::End::TooMuchOutput;
      break;
    }
  }
  ::close(out[0]);
  // A child still running after a stop, a timeout or too much output is killed and reaped, so no
  // zombie is left behind.
  if (!exited) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (run.end != ProgramRun::End::Exited) return run;
  if (WIFSIGNALED(status)) {
    run.end = ProgramRun::End::Signalled;
    run.code = WTERMSIG(status);
  } else {
    // -1 covers a status that is neither a normal exit nor a signal.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return run;
}

}  // namespace quillory
