/*
 * Sorts a navigation into show, open externally or refuse. The window shows only pages under the
 * app origin. A new window goes to the default application only for web, mail and telephone
 * addresses.
 */
#include "core/navigation.h"

#include <cctype>

namespace quillory {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool is_app_address(std::string_view uri) {
  return uri.size() > kAppOrigin.size() && uri.substr(0, kAppOrigin.size()) == kAppOrigin &&
         uri[kAppOrigin.size()] == '/';
}

bool is_external_address(std::string_view uri) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "tel:"})
    if (starts_with_ignoring_case(uri, scheme)) return true;
  return false;
}

Navigation decide_navigation(std::string_view uri, bool newWindow) {
  if (newWindow) return is_external_address(uri) ? Navigation::OpenExternally : Navigation::Refuse;
  return is_app_address(uri) ? Navigation::Show : Navigation::Refuse;
}

}  // namespace quillory
