#pragma once
#include <string_view>

namespace quillory {

// The embedded pages are served under this origin; the bridge shares it.
inline constexpr const char* kAppScheme = "quillory";
inline constexpr std::string_view kAppOrigin = "quillory://localhost";

// Sent with every embedded file: the pages load and reach nothing but their
// own origin (the updater is the host's), and images may also be data: URLs
// (a signature, the check's background pattern).
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// An address of the application's own pages.
bool is_app_address(std::string_view uri);

// A web, mail or telephone address, for the default application.
bool is_external_address(std::string_view uri);

enum class Navigation { Show, OpenExternally, Refuse };

// The window shows only the embedded pages; a new window asked for a web,
// mail or telephone address goes to the default application instead.
Navigation decide_navigation(std::string_view uri, bool newWindow);

}  // namespace quillory
