#include "core/updater/self_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quillory {

namespace {

// More than any version line; a program printing more is not answering the check.
constexpr std::size_t kMaxAnswer = 256;
constexpr int kPollMs = 100;

std::string status_text(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was ended by signal ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace

std::optional<std::string> run_self_check(const std::string& program, const std::string& version,
                                          const std::atomic<bool>& stop, std::chrono::milliseconds deadline) {
  const std::string refused = "the new version does not start on this computer, so it was not installed: ";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return refused + "no pipe: " + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kSelfCheckArgument), nullptr};
  pid_t child = -1;
  int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return refused + "it could not be started: " + std::strerror(spawned);
  }

  std::string answer;
  bool open = true, exited = false, tooLong = false, gaveUp = false;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (open || !exited) {
    if (stop || std::chrono::steady_clock::now() >= end) {
      gaveUp = true;
      break;
    }
    if (!exited) {
      pid_t done = ::waitpid(child, &status, WNOHANG);
      exited = done == child || (done < 0 && errno != EINTR);
    }
    if (!open) {
      if (!exited) ::poll(nullptr, 0, kPollMs);
      continue;
    }
    pollfd ready{out[0], POLLIN, 0};
    int rc = ::poll(&ready, 1, kPollMs);
    if (rc <= 0) continue;
    char buffer[kMaxAnswer];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      open = false;  // the program closed its output
      continue;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > kMaxAnswer) {
      tooLong = true;
      break;
    }
  }
  ::close(out[0]);
  if (!exited) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (gaveUp && stop) return std::string("the install was stopped");
  if (gaveUp) return refused + "it did not answer its self-check";
  const std::string wrongAnswer = refused + "its self-check did not answer the version " + version;
  if (tooLong) return wrongAnswer;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return refused + "its self-check " + status_text(status);
  if (answer != version + "\n") return wrongAnswer;
  return std::nullopt;
}

}  // namespace quillory
