#include "platform/linux/inherited_children.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>

#include "platform/linux/web_sandbox.h"

namespace quillory {

namespace {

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

struct Helper {
  pid_t pid;
  int pidfd;
};

bool has_ended(int pidfd) {
  pollfd ended{pidfd, POLLIN, 0};
  return poll(&ended, 1, 0) == 1;
}

// Kills the helpers, named by pidfds so that a number reused since cannot be
// hit, that have not ended by now.
gboolean end_stragglers(gpointer data) {
  auto* helpers = static_cast<std::vector<Helper>*>(data);
  for (const Helper& helper : *helpers) {
    if (!has_ended(helper.pidfd)) {
      if (kill_by_pidfd(helper.pidfd) == 0)
        std::cerr << "Quillory: ended process " << helper.pid << " of the previous run, which had not ended with it"
                  << std::endl;
      else if (errno != ESRCH)
        std::cerr << "Quillory: cannot end process " << helper.pid << " of the previous run: " << std::strerror(errno)
                  << std::endl;
    }
    close(helper.pidfd);
  }
  delete helpers;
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
  // At start only the main thread runs, so its children are all the process has.
  const std::string pid = std::to_string(getpid());
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  auto* helpers = new std::vector<Helper>();
  pid_t child = 0;
  while (children >> child) {
    if (waitpid(child, nullptr, WNOHANG) != 0) continue;  // ended already, or not ours
    // Named before the watch can reap it; an unreaped child keeps its number.
    if (is_web_helper(executable_of(child), arguments_of(child))) {
      const int pidfd = open_pidfd(child);
      if (pidfd >= 0)
        helpers->push_back({child, pidfd});
      else
        std::cerr << "Quillory: cannot watch process " << child << " of the previous run: " << std::strerror(errno)
                  << std::endl;
    }
    g_child_watch_add(child, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  }
  if (helpers->empty()) {
    delete helpers;
    return;
  }
  g_timeout_add(static_cast<guint>(grace.count()), end_stragglers, helpers);
}

}  // namespace quillory
