#pragma once
#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace quillory {

// When the view's web process ends unexpectedly (a crash, an out-of-memory
// kill), a new one shows the page again, told so by its address; a loop of
// such ends calls `giveUp` with the user's text instead. `start` is the
// program's first page.
void restart_ended_web_process(WebKitWebView* view, std::string start, std::function<void(const std::string&)> giveUp);

}  // namespace quillory
