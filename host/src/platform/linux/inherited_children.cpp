#include "platform/linux/inherited_children.h"

#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/linux/web_sandbox.h"

namespace quillory {

namespace {

// The environment variable that carries the record across the exec.
constexpr const char* kRestartHelpersVariable = "QUILLORY_RESTART_HELPERS";

// WebKit names its helper programs WebKit{Web,Network,GPU}Process, wherever
// the system keeps them.
bool is_webkit_program(const std::string& path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  constexpr std::string_view prefix = "WebKit", suffix = "Process";
  return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

std::string executable_of(pid_t pid) {
  char path[4096];
  const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::string> arguments_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// Through the system calls: glibc's own wrappers are missing from C++ in some versions.
int open_pidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int kill_by_pidfd(int pidfd) { return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0)); }

// A process named by a pidfd, so that a number reused since cannot be hit.
struct Named {
  pid_t pid;
  int pidfd;
};

// A helper of the previous run and what it started, such as the program a
// bubblewrap runs (which its --die-with-parent does not always end with it).
using Tree = std::vector<Named>;

std::vector<pid_t> children_of(const std::string& task) {
  std::ifstream file(task + "/children");
  return {std::istream_iterator<pid_t>(file), std::istream_iterator<pid_t>()};
}

pid_t parent_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(") ");
  return close == std::string::npos ? 0 : std::atoi(text.c_str() + close + 4);
}

void add_descendants(pid_t pid, Tree& tree) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    for (pid_t child : children_of(task.path().string())) {
      const int pidfd = open_pidfd(child);
      if (pidfd < 0) continue;  // ended since it was listed
      if (parent_of(child) != pid) {  // and its number taken by another since
        close(pidfd);
        continue;
      }
      tree.push_back({child, pidfd});
      add_descendants(child, tree);
    }
}

// When the process started, in clock ticks since boot: with its number it names one process for good.
unsigned long long start_time_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(") ");
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The state is the third field of the line and the start time the twenty-second.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::strtoull(field.c_str(), nullptr, 10);
}

// The children this program had at its start that no record named: another
// program's, which the next restart must not count as this one's.
struct Identity {
  pid_t pid;
  unsigned long long started;
};
std::vector<Identity> g_foreignChildren;

bool is_foreign(pid_t pid) {
  const unsigned long long started = start_time_of(pid);
  return std::any_of(g_foreignChildren.begin(), g_foreignChildren.end(),
                     [&](const Identity& foreign) { return foreign.pid == pid && foreign.started == started; });
}

// The process a descriptor named in the record stands for, if it is a pidfd.
std::optional<pid_t> pid_of_pidfd(int fd) {
  char target[64];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  if (length <= 0 || std::string_view(target, static_cast<std::size_t>(length)) != "anon_inode:[pidfd]") return std::nullopt;
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  for (std::string line; std::getline(info, line);)
    if (line.rfind("Pid:", 0) == 0) {
      const long pid = std::strtol(line.c_str() + 4, nullptr, 10);
      if (pid > 0) return static_cast<pid_t>(pid);
    }
  return std::nullopt;
}

// The helpers the previous program named as it restarted into this one, and
// the record gone from the environment, so nothing started from here sees it.
std::vector<Named> take_restart_record() {
  std::vector<Named> named;
  const char* value = std::getenv(kRestartHelpersVariable);
  std::string record = value ? value : "";
  unsetenv(kRestartHelpersVariable);
  std::istringstream numbers(record);
  for (std::string number; std::getline(numbers, number, ',');) {
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str() || *end != '\0' || fd <= 2 || fd >= 1 << 20) continue;
    auto pid = pid_of_pidfd(static_cast<int>(fd));
    if (!pid) continue;
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    named.push_back({*pid, static_cast<int>(fd)});
  }
  return named;
}

std::vector<pid_t> own_children() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(getpid()) + "/task", error))
    for (pid_t child : children_of(task.path().string())) children.push_back(child);
  return children;
}

bool has_ended(int pidfd) {
  pollfd ended{pidfd, POLLIN, 0};
  return poll(&ended, 1, 0) == 1;
}

// Kills what of each helper's tree has not ended by now.
gboolean end_stragglers(gpointer data) {
  auto* trees = static_cast<std::vector<Tree>*>(data);
  for (const Tree& tree : *trees) {
    bool killed = false;
    for (const Named& process : tree) {
      if (!has_ended(process.pidfd)) {
        if (kill_by_pidfd(process.pidfd) == 0)
          killed = true;
        else if (errno != ESRCH)
          std::cerr << "Quillory: cannot end process " << process.pid << " of the previous run: "
                    << std::strerror(errno) << std::endl;
      }
      close(process.pidfd);
    }
    if (killed)
      std::cerr << "Quillory: ended process " << tree.front().pid << " of the previous run, which had not ended with it"
                << std::endl;
  }
  delete trees;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool is_web_helper(const std::string& executable, const std::vector<std::string>& arguments) {
  if (is_webkit_program(executable)) return true;
  if (executable != kBubblewrap) return false;
  // bubblewrap runs the program named after its options' end.
  auto end = std::find(arguments.begin(), arguments.end(), "--");
  if (end == arguments.end() || std::next(end) == arguments.end()) return false;
  const std::string& program = *std::next(end);
  return is_webkit_program(program) || program == kDbusProxy;
}

void adopt_inherited_children(std::chrono::milliseconds grace) {
  std::vector<Named> recorded = take_restart_record();
  // At start only the main thread runs, so its children are all the process has.
  auto* helpers = new std::vector<Tree>();
  for (pid_t child : children_of("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()))) {
    if (waitpid(child, nullptr, WNOHANG) != 0) continue;  // ended already, or not ours
    // Named before the watch can reap it; an unreaped child keeps its number.
    auto mine = std::find_if(recorded.begin(), recorded.end(), [&](const Named& named) { return named.pid == child; });
    if (mine != recorded.end()) {
      helpers->push_back({*mine});
      add_descendants(child, helpers->back());
      recorded.erase(mine);
    } else {
      g_foreignChildren.push_back({child, start_time_of(child)});
    }
    g_child_watch_add(child, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  }
  // Named but not a child of this process: none of the previous run's.
  for (const Named& other : recorded) close(other.pidfd);
  if (helpers->empty()) {
    delete helpers;
    return;
  }
  g_timeout_add(static_cast<guint>(grace.count()), end_stragglers, helpers);
}

std::vector<int> record_helpers_for_restart() {
  std::vector<int> kept;
  std::string record;
  for (pid_t child : own_children()) {
    if (is_foreign(child) || !is_web_helper(executable_of(child), arguments_of(child))) continue;
    const int pidfd = open_pidfd(child);
    if (pidfd < 0) continue;  // ended since it was listed
    if (parent_of(child) != getpid() || fcntl(pidfd, F_SETFD, 0) != 0) {
      close(pidfd);
      continue;
    }
    kept.push_back(pidfd);
    record += (record.empty() ? "" : ",") + std::to_string(pidfd);
  }
  if (record.empty())
    unsetenv(kRestartHelpersVariable);
  else
    setenv(kRestartHelpersVariable, record.c_str(), 1);
  return kept;
}

}  // namespace quillory
