#include "platform/linux/web_sandbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "host_command_support.h"

namespace quillory {
namespace {

using hosttest::TempFolder;

// A stand-in for bubblewrap that answers as the real one does on a system
// without user namespaces (a container), or runs the program it is given.
std::string script(const TempFolder& folder, const std::string& name, const std::string& body) {
  folder.write(name, "#!/bin/sh\n" + body + "\n");
  chmod(folder.file(name).c_str(), 0755);
  return folder.file(name);
}

TEST(WebSandbox, RefusedWhereNamespacesCannotBeMadeWithBubblewrapsOwnWords) {
  TempFolder folder;
  const std::string proxy = script(folder, "proxy", "exit 0");
  const std::string refusing =
      script(folder, "bwrap", "echo 'bwrap: No permissions to creating new namespace, likely because the kernel does "
                              "not allow non-privileged user namespaces.' >&2\nexit 1");
  EXPECT_EQ(web_sandbox_refusal(refusing, proxy),
            "this system does not let " + refusing +
                " make namespaces (bwrap: No permissions to creating new namespace, likely because the kernel does not "
                "allow non-privileged user namespaces.)");
}

TEST(WebSandbox, RefusedWhenAProgramItNeedsIsMissing) {
  TempFolder folder;
  const std::string fine = script(folder, "bwrap", "shift 6; exec \"$@\"");
  EXPECT_EQ(web_sandbox_refusal(folder.file("none"), fine), folder.file("none") + " is not installed");
  EXPECT_EQ(web_sandbox_refusal(fine, folder.file("none")), folder.file("none") + " is not installed");
  EXPECT_EQ(web_sandbox_refusal(fine, fine), std::nullopt);
}

// The window starts its network process while the probe runs, and that
// process may hold what bubblewrap writes to for as long as it runs: the
// answer comes once bubblewrap has ended, whoever else still holds its output.
TEST(WebSandbox, AnswersOnceBubblewrapEndsWhileAnotherProcessHoldsItsOutput) {
  struct Case {
    std::string body;
    std::optional<std::string> answer;
  };
  TempFolder folder;
  const std::string proxy = script(folder, "proxy", "exit 0");
  const std::string holder = folder.file("holder.pid");
  for (const Case& c : {Case{"echo 'bwrap: refused' >&2\nexit 1", std::string(" make namespaces (bwrap: refused)")},
                        Case{"exit 0", std::nullopt}}) {
    const std::string bwrap = script(folder, "bwrap", "sleep 600 &\necho $! > '" + holder + "'\n" + c.body);
    const auto answer = web_sandbox_refusal(bwrap, proxy);
    std::ifstream pid(holder);
    int held = 0;
    ASSERT_TRUE(pid >> held);
    kill(held, SIGKILL);
    EXPECT_EQ(answer, c.answer ? std::optional("this system does not let " + bwrap + *c.answer) : std::nullopt);
  }
}

}  // namespace
}  // namespace quillory
