#pragma once
#include <string>

namespace quillory {

// Shows why the program ends (before its window, or in place of it) in a
// native message window, once a display is open, and returns when the user
// has closed it; false when there is no display to show it on. `recordTo`
// (test builds only): the text is appended to that file once the window is
// on the screen, and the window closes by itself.
bool show_failure_message(const std::string& text, const std::string& recordTo = {});

}  // namespace quillory
