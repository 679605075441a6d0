#include "platform/linux/web_sandbox.h"

#include <glib.h>
#include <unistd.h>

namespace quillory {

std::optional<std::string> web_sandbox_refusal(const std::string& bubblewrap, const std::string& dbusProxy) {
  for (const std::string& program : {bubblewrap, dbusProxy})
    if (access(program.c_str(), X_OK) != 0) return program + " is not installed";
  const gchar* argv[] = {bubblewrap.c_str(), "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                         "--",               "/bin/true", nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                                nullptr, nullptr, &err, &status, &error);
  std::string said = err ? err : "";
  g_free(err);
  if (!ran) {
    std::string text = error ? error->message : "it could not be started";
    g_clear_error(&error);
    return bubblewrap + " could not be started: " + text;
  }
  if (g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  if (said.size() > 300) said.resize(300);
  return "this system does not let " + bubblewrap + " make namespaces" + (said.empty() ? "" : " (" + said + ")");
}

}  // namespace quillory
