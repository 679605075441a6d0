#include "platform/linux/inherited_children.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quillory {

void reap_inherited_children() {
  // At start only the main thread runs, so its children are all the process has.
  const std::string pid = std::to_string(getpid());
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  pid_t child = 0;
  while (children >> child) {
    if (waitpid(child, nullptr, WNOHANG) != 0) continue;  // ended already, or not ours
    g_child_watch_add(child, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
  }
}

}  // namespace quillory
