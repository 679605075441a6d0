#pragma once
#include <optional>
#include <string>

namespace quillory {

// The programs WebKitGTK confines its web processes with, at the paths the
// system's WebKitGTK looks for them.
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Why the web content cannot run in its sandbox here (a program missing, or a
// system that refuses to make namespaces, as some containers do), or nothing
// when it can: `bubblewrap` is asked to make the namespaces the sandbox uses.
std::optional<std::string> web_sandbox_refusal(const std::string& bubblewrap = kBubblewrap,
                                               const std::string& dbusProxy = kDbusProxy);

}  // namespace quillory
