#include "platform/linux/gio_opener.h"

#include <gio/gio.h>

namespace quillory {

std::optional<std::string> GioOpener::open(const std::string& uriOrPath) {
  std::string uri = uriOrPath;
  if (!uriOrPath.empty() && uriOrPath.front() == '/') {
    GFile* file = g_file_new_for_path(uriOrPath.c_str());
    gchar* fileUri = g_file_get_uri(file);
    uri = fileUri;
    g_free(fileUri);
    g_object_unref(file);
  }
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = "failed to open " + uriOrPath + ": " + (error ? error->message : "unknown error");
  g_clear_error(&error);
  return text;
}

}  // namespace quillory
