#include "core/updater/trial.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/descriptors.h"

namespace quillory {

namespace {

constexpr char kUp[] = "up";

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

[[noreturn]] void exec_program(const std::string& program) {
  char* const argv[] = {const_cast<char*>("quillory"), nullptr};
  execv(program.c_str(), argv);
  _exit(1);
}

}  // namespace

void TrialHandoff::set(PendingTrial trial) {
  std::lock_guard lock(mutex_);
  if (pending_ && pending_->hold >= 0) ::close(pending_->hold);
  pending_ = std::move(trial);
}

std::optional<PendingTrial> TrialHandoff::take() {
  std::lock_guard lock(mutex_);
  std::optional<PendingTrial> trial;
  trial.swap(pending_);
  return trial;
}

bool settle_trial(int word, const PendingTrial& trial, TreeOps& ops,
                  const std::function<void(const std::string& program)>& startPrevious) {
  std::string said;
  char buffer[sizeof kUp];
  while (said.size() < sizeof kUp - 1) {
    ssize_t n = ::read(word, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(word);
  if (said.compare(0, sizeof kUp - 1, kUp) == 0) {
    ops.remove_tree(trial.staging);
    return true;
  }
  // The new program did not come up: the previous tree goes back in one step.
  if (!ops.exchange(trial.previous, trial.installFolder)) return false;
  ops.sync_folder(parent_of(trial.installFolder));
  ops.sync_folder(parent_of(trial.previous));
  ops.remove_tree(trial.staging);
  startPrevious(trial.installFolder + "/" + trial.executableName);
  return false;
}

void start_trial(const PendingTrial& trial, TreeOps& ops, const std::vector<int>& keep) {
  const std::string program = trial.installFolder + "/" + trial.executableName;
  char* const argv[] = {const_cast<char*>("quillory"), nullptr};
  int word[2];
  // Without a channel or a process for the watch, the new program (which
  // passed its self-check) starts unwatched.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, word) != 0) return void(execv(program.c_str(), argv));
  pid_t first = fork();
  if (first == 0) {
    // The watch keeps its channel and the staging folder, nothing of the
    // program's (the data folder's lock would refuse the new program). Closed
    // before the second fork, so they are gone once this child is waited for.
    close_descriptors_except({word[0], trial.hold});
    // Forked twice, so the watch is nobody's child to wait for once the new program runs.
    if (fork() == 0) {
      setsid();
      settle_trial(word[0], trial, ops, [](const std::string& previous) { exec_program(previous); });
      _exit(0);
    }
    _exit(0);
  }
  ::close(word[0]);
  int inherited = -1;
  if (first > 0) {
    while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The writing end is the one descriptor the new program inherits.
    inherited = fcntl(word[1], F_DUPFD, 3);
  }
  ::close(word[1]);
  if (inherited >= 0) setenv(kTrialVariable, std::to_string(inherited).c_str(), 1);
  std::vector<int> kept = keep;
  kept.push_back(inherited);
  close_descriptors_except(kept);
  execv(program.c_str(), argv);
  // Closing the channel tells the watch, which puts the previous tree back and starts it.
  unsetenv(kTrialVariable);
  if (inherited >= 0) ::close(inherited);
}

TrialWord TrialWord::from_environment() {
  const char* value = std::getenv(kTrialVariable);
  int fd = -1;
  if (value) {
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && number > 2 && number < 1 << 20) fd = static_cast<int>(number);
    unsetenv(kTrialVariable);
  }
  if (fd >= 0 && fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) fd = -1;
  return TrialWord(fd);
}

TrialWord::~TrialWord() {
  if (fd_ >= 0) ::close(fd_);
}

void TrialWord::came_up() {
  if (fd_ < 0) return;
  // A watch that is gone must not end this program with SIGPIPE.
  ssize_t ignored = ::send(fd_, kUp, sizeof kUp - 1, MSG_NOSIGNAL);
  (void)ignored;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quillory
