#include "platform/linux/inherited_children.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

  // The earlier program names its helpers as it restarts (the exec keeps the record).
  const std::vector<int> record = record_helpers_for_restart();
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(std::getenv("QUILLORY_RESTART_HELPERS"), std::to_string(record.front()));
  adopt_inherited_children(std::chrono::milliseconds(0));
  EXPECT_EQ(std::getenv("QUILLORY_RESTART_HELPERS"), nullptr);
  EXPECT_EQ(fcntl(record.front(), F_GETFD), FD_CLOEXEC);
  EXPECT_TRUE(loop_until([&] { return state(helper) == 'g'; })) << "the helper is " << state(helper);
  // Not this process's child: the system waits for it.
  EXPECT_TRUE(loop_until([&] { return state(ran) == 'g' || state(ran) == 'Z'; })) << "what it ran is " << state(ran);
  EXPECT_EQ(state(viewer), 'S');

  kill(viewer, SIGTERM);
  EXPECT_TRUE(loop_until([&] { return state(viewer) == 'g'; })) << "the viewer is " << state(viewer);
  for (pid_t left : {helper, ran})
    if (state(left) != 'g' && state(left) != 'Z') kill(left, SIGKILL);
}

bool alive(pid_t pid) { return state(pid) != 'g' && state(pid) != 'Z'; }

// Runs what the loop has ready (a grace of zero fires at once) and no more.
void run_ready() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// A first start once killed a process its parent had started, for its name.
TEST(InheritedChildren, WithoutARecordNoChildIsEndedWhateverItsName) {
  ASSERT_TRUE(children_of(getpid()).empty()) << "the test needs a process without children of its own";
  TempFolder folder;
  std::vector<pid_t> started;
  for (const char* name : {"WebKitFakeProcess", "WebKitWebProcess", "WebKitNetworkProcess"}) {
    std::filesystem::copy_file("/bin/sleep", folder.file(name));
    started.push_back(start({folder.file(name), "600"}));
  }
  ASSERT_TRUE(loop_until([&] { return std::all_of(started.begin(), started.end(), [](pid_t p) { return state(p) == 'S'; }); }));
  unsetenv("QUILLORY_RESTART_HELPERS");
  adopt_inherited_children(std::chrono::milliseconds(0));
  run_ready();
  for (pid_t child : started) EXPECT_TRUE(alive(child)) << child;
  // Handed over at start, they are not this program's to name at its own restart either.
  EXPECT_TRUE(record_helpers_for_restart().empty());
  EXPECT_EQ(std::getenv("QUILLORY_RESTART_HELPERS"), nullptr);
  for (pid_t child : started) kill(child, SIGKILL);
  EXPECT_TRUE(loop_until([&] { return std::all_of(started.begin(), started.end(), [](pid_t p) { return state(p) == 'g'; }); }));
}

// A record that names anything but a pidfd of this process's own child ends nothing.
TEST(InheritedChildren, ARecordNamesOnlyThisProcesssOwnChildren) {
  ASSERT_TRUE(children_of(getpid()).empty()) << "the test needs a process without children of its own";
  TempFolder folder;
  const std::string helper = folder.file("WebKitWebProcess");
  std::filesystem::copy_file("/bin/sh", helper);
  const pid_t child = start({helper, "-c", "/bin/sleep 600 & wait"});
  ASSERT_TRUE(loop_until([&] { return children_of(child).size() == 1 && state(children_of(child).front()) == 'S'; }));
  const pid_t grandchild = children_of(child).front();
  // A pidfd of a process that is not this one's child, and a plain file.
  const int other = static_cast<int>(syscall(SYS_pidfd_open, grandchild, 0));
  ASSERT_GE(other, 0);
  const int plain = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(plain, 0);
  const std::string record = std::to_string(other) + "," + std::to_string(plain) + ",x,-4,2,," + std::to_string(1 << 22);
  setenv("QUILLORY_RESTART_HELPERS", record.c_str(), 1);
  adopt_inherited_children(std::chrono::milliseconds(0));
  run_ready();
  EXPECT_EQ(std::getenv("QUILLORY_RESTART_HELPERS"), nullptr);
  EXPECT_TRUE(alive(child));
  EXPECT_TRUE(alive(grandchild));
  EXPECT_EQ(fcntl(other, F_GETFD), -1) << "the record's pidfd of a stranger is closed";
  close(plain);
  kill(grandchild, SIGKILL);
  kill(child, SIGKILL);
  EXPECT_TRUE(loop_until([&] { return state(child) == 'g'; }));
}

}  // namespace
}  // namespace quillory
