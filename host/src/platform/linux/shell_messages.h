#pragma once
#include "core/bridge.h"

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace quillory {

// Loads the web process extension from web-extensions/ in `resourceFolder`:
// it gives the program's own page its way to the host.
void load_web_extension(WebKitWebContext* context, const std::string& resourceFolder);

// Answers the calls the page sends through the web process extension, with
// the same bridge, checks and limits as every other call of the page. Each
// call is decoded off the main thread and dispatched on it in arrival order.
void serve_user_messages(WebKitWebView* view, CommandBridge& bridge);

}  // namespace quillory
