#include "platform/linux/web_sandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace quillory
