/*
 * Builds the application's fixed configuration and the context the rest of the host starts from:
 * one main window, the update feed and its key from build-time values, package details, the
 * embedded assets and the capability grants.
 */
#include "config.h"

#include "version.h"

namespace quillory {

std::string PackageInfo::version() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

ApplicationConfig build_app_config() {
  ApplicationConfig config;
  config.version = running_version();
  config.windows.push_back(WindowConfig{});
  config.bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
  config.updater.endpoints = {QUILLORY_UPDATE_ENDPOINT};
  config.updater.pubkey = QUILLORY_UPDATE_PUBKEY;
  return config;
}

ApplicationContext build_app_context(std::span<const EmbeddedFile> assets, IconLoader loadIcon) {
  ApplicationContext context;
  context.config = build_app_config();
  // A null loader leaves the window without an icon, the same as a loader that fails.
  context.defaultWindowIcon = loadIcon ? loadIcon() : std::nullopt;
  context.package = PackageInfo{};
  context.assets = assets;
  context.grants = build_capability_grants();
  return context;
}

}  // namespace quillory
