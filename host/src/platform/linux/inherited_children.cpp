#include "platform/linux/inherited_children.h"

#include <glib.h>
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
  // At start only the main thread runs, so its children are all the process has.
  auto* helpers = new std::vector<Tree>();
  for (pid_t child : children_of("/proc/" + std::to_string(getpid()) + "/task/" + std::to_string(getpid()))) {
    if (waitpid(child, nullptr, WNOHANG) != 0) continue;  // ended already, or not ours
    // Named before the watch can reap it; an unreaped child keeps its number.
    if (is_web_helper(executable_of(child), arguments_of(child))) {
      const int pidfd = open_pidfd(child);
      if (pidfd >= 0) {
        helpers->push_back({{child, pidfd}});
        add_descendants(child, helpers->back());
      } else {
        std::cerr << "Quillory: cannot watch process " << child << " of the previous run: " << std::strerror(errno)
                  << std::endl;
      }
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
