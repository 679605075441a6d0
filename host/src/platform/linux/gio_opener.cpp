/*
 * Opens paths and URIs in the desktop's default handler through GIO, answering nothing on success
 * or a failure text.
 */
#include "platform/linux/gio_opener.h"

#include <gio/gio.h>

namespace quillory {

namespace {

// `shown` names the target in the failure text as the caller gave it.
std::optional<std::string> launch(const std::string& uri, const std::string& shown) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  // GIO may fail without setting an error, hence the fallback text.
  std::string text = "failed to open " + shown + ": " + (error ? error->message : "unknown error");
  g_clear_error(&error);
  return text;
}

}  // namespace

std::optional<std::string> GioOpener::open_file(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* fileUri = g_file_get_uri(file);
  std::string uri = fileUri;
  g_free(fileUri);
  g_object_unref(file);
  return launch(uri, path);
}

std::optional<std::string> GioOpener::open_uri(const std::string& uri) { return launch(uri, uri); }

}  // namespace quillory
