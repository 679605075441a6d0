#pragma once

typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;

namespace quillory {

// The interface needs no network at all. Below the page's content security
// policy, whose connect-src does not cover every way out (a preconnect opens a
// connection anyway), WebKit's network process is given a proxy that no
// program can be: every connection it would open goes to port 0, which nothing
// can listen on, and host names are left to that proxy, so none is looked up.
void close_network(WebKitWebsiteDataManager* data);

}  // namespace quillory
