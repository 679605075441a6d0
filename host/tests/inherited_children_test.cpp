#include "platform/linux/inherited_children.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_command_support.h"

extern char** environ;

namespace quillory {
namespace {

using hosttest::TempFolder;

struct HelperCase {
  const char* what;
  std::string executable;
  std::vector<std::string> arguments;
  bool helper;
};

TEST(InheritedChildren, WebKitsProcessesAreTheHelpersAndNothingTheUserOpened) {
  const std::string libexec = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/";
  const HelperCase cases[] = {
      {"web process", libexec + "WebKitWebProcess", {libexec + "WebKitWebProcess", "4", "20", "24"}, true},
      {"network process elsewhere", "/usr/libexec/webkit2gtk-4.1/WebKitNetworkProcess", {"WebKitNetworkProcess"}, true},
      {"GPU process", libexec + "WebKitGPUProcess", {}, true},
      {"sandboxed web process",
       "/usr/bin/bwrap",
       {"/usr/bin/bwrap", "--args", "30", "--", libexec + "WebKitWebProcess", "4", "20", "24"},
       true},
      {"sandbox's D-Bus proxy", "/usr/bin/bwrap", {"/usr/bin/bwrap", "--args", "35", "--", "/usr/bin/xdg-dbus-proxy", "--args=31"}, true},
      {"viewer in a flatpak", "/usr/bin/bwrap", {"bwrap", "--args", "40", "--", "evince", "/tmp/check.pdf"}, false},
      {"bubblewrap naming no program", "/usr/bin/bwrap", {"bwrap", "--ro-bind", "/", "/", "--"}, false},
      {"another bubblewrap", "/opt/bwrap", {"/opt/bwrap", "--", libexec + "WebKitWebProcess"}, false},
      {"viewer", "/usr/bin/evince", {"evince", "/tmp/check.pdf"}, false},
      {"a program whose name only begins alike", "/usr/bin/WebKitViewer", {"WebKitViewer"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_web_helper(c.executable, c.arguments), c.helper) << c.what;
}

pid_t start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << arguments[0];
  return pid;
}

// 'gone' once the process has ended and been waited for; its state letter before.
char state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(") ");
  return close == std::string::npos ? 'g' : text[close + 2];
}

// Runs the loop until `done`; the bound only catches a hang.
template <typename Done>
bool loop_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return {std::istream_iterator<pid_t>(file), std::istream_iterator<pid_t>()};
}

TEST(InheritedChildren, AHelperStillRunningAfterTheGraceIsKilledWithWhatItRanAndAViewerIsLeftToEnd) {
  // This process stands for the restarted program: its children are the earlier one's.
  ASSERT_TRUE(children_of(getpid()).empty()) << "the test needs a process without children of its own";

  TempFolder folder;
  // A web process that does not end with its program, as a stopped or stuck
  // one, and runs a program of its own, as bubblewrap does.
  const std::string stuck = folder.file("WebKitWebProcess");
  std::filesystem::copy_file("/bin/sh", stuck);
  const pid_t helper = start({stuck, "-c", "/bin/sleep 600 & wait"});
  const pid_t viewer = start({"/bin/sleep", "600"});
  ASSERT_TRUE(loop_until([&] { return children_of(helper).size() == 1 && state(viewer) == 'S'; }));
  const pid_t ran = children_of(helper).front();

  adopt_inherited_children(std::chrono::milliseconds(0));
  EXPECT_TRUE(loop_until([&] { return state(helper) == 'g'; })) << "the helper is " << state(helper);
  // Not this process's child: the system waits for it.
  EXPECT_TRUE(loop_until([&] { return state(ran) == 'g' || state(ran) == 'Z'; })) << "what it ran is " << state(ran);
  EXPECT_EQ(state(viewer), 'S');

  kill(viewer, SIGTERM);
  EXPECT_TRUE(loop_until([&] { return state(viewer) == 'g'; })) << "the viewer is " << state(viewer);
  for (pid_t left : {helper, ran})
    if (state(left) != 'g' && state(left) != 'Z') kill(left, SIGKILL);
}

}  // namespace
}  // namespace quillory
