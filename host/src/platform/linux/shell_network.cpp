#include "platform/linux/shell_network.h"

#include <webkit2/webkit2.h>

namespace quillory {

void close_network(WebKitWebsiteDataManager* data) {
  // No host is left out of the proxy: the interface's own scheme is served by
  // the program and never reaches the network process.
  WebKitNetworkProxySettings* nowhere = webkit_network_proxy_settings_new("http://127.0.0.1:0", nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, nowhere);
  webkit_network_proxy_settings_free(nowhere);
}

}  // namespace quillory
