#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace quillory {

// How long WebKit's processes of an earlier program may outlive it. They lose
// their program's connection at the exec and end within moments, or after
// WebKit's own ten-second watchdog when busy; past this they are stuck.
inline constexpr std::chrono::milliseconds kInheritedHelperGrace{15'000};

// A restart replaces the program in its own process, which keeps the previous
// program's children. Each is waited for by the new program's loop once it
// ends, so none stays a zombie. Those the previous program named as its own
// helpers when it restarted (record_helpers_for_restart) and that still run
// after `grace` are killed with what they run, so no earlier program's
// helpers stay, however they are confined. Anything else (a program the user
// opened, or any child at a first start) is left to end when it will.
void adopt_inherited_children(std::chrono::milliseconds grace = kInheritedHelperGrace);

// Just before a restart's exec: names the helpers this program started (its
// children that are WebKit's processes, is_web_helper, not counting those it
// was itself handed at start) to the program that follows, as pidfds kept
// open across the exec and listed in the environment. Answers the
// descriptors the exec must keep.
std::vector<int> record_helpers_for_restart();

// Whether a process running `executable` with `arguments` (its command line,
// the program's name first) is one WebKit started: its web, network or GPU
// process, or the bubblewrap it confines one of them or its D-Bus proxy in.
bool is_web_helper(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace quillory
