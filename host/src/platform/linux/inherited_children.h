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
// ends, so none stays a zombie; those that are WebKit's processes
// (is_web_helper) and still run after `grace` are killed with what they run,
// so no earlier program's helpers stay, however they are confined. Anything
// else, such as a program the user opened, is left to end when it will.
void adopt_inherited_children(std::chrono::milliseconds grace = kInheritedHelperGrace);

// Whether a process running `executable` with `arguments` (its command line,
// the program's name first) is one WebKit started: its web, network or GPU
// process, or the bubblewrap it confines one of them or its D-Bus proxy in.
bool is_web_helper(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace quillory
