#include "platform/linux/web_sandbox.h"

#include <glib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillory {

std::optional<std::string> web_sandbox_refusal(const std::string& bubblewrap, const std::string& dbusProxy) {
  for (const std::string& program : {bubblewrap, dbusProxy})
    if (access(program.c_str(), X_OK) != 0) return program + " is not installed";
  const gchar* argv[] = {bubblewrap.c_str(), "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                         "--",               "/bin/true", nullptr};
  // What it says goes to a file of its own, read once it has ended: a pipe's
  // end would be waited for, and a process the window starts meanwhile (its
  // network process) may hold the pipe open for as long as it runs.
  const int said_fd = memfd_create("bubblewrap-probe", MFD_CLOEXEC);
  if (said_fd < 0) return bubblewrap + " could not be started: " + std::strerror(errno);
  GPid pid = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_async_with_pipes_and_fds(
      nullptr, const_cast<const gchar* const*>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, -1, -1,
      said_fd, nullptr, nullptr, 0, &pid, nullptr, nullptr, nullptr, &error);
  if (!ran) {
    close(said_fd);
    std::string text = error ? error->message : "it could not be started";
    g_clear_error(&error);
    return bubblewrap + " could not be started: " + text;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  char text[301];
  const ssize_t length = pread(said_fd, text, sizeof text - 1, 0);
  close(said_fd);
  std::string said(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  return "this system does not let " + bubblewrap + " make namespaces" + (said.empty() ? "" : " (" + said + ")");
}

}  // namespace quillory
