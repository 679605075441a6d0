#pragma once
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capabilities.h"
#include "embedded.h"

namespace quillory {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Quillory";
  int width = 1200;
  int height = 800;
  int minWidth = 960;
  int minHeight = 640;
  bool centered = false;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // exactly one HTTPS feed address
  std::string pubkey;                  // minisign public key, Base64 of the key file
  std::string windowsInstallMode = "passive";
};

struct ApplicationConfig {
  std::string productName = "Quillory";
  std::string version = "2.0.2";
  std::string identifier = "com.brevik.quillory";
  std::vector<WindowConfig> windows;
  std::vector<std::string> bundleIcons;  // packaging only
  UpdaterSettings updater;
};

struct PackageInfo {
  std::string name = "Quillory";
  int major = 2, minor = 0, patch = 2;
  std::string description = "Quillory - local check printing and register";
  std::vector<std::string> authors;
  std::string crateName = "quillory";
  std::string version() const;
};

// A window icon as RGBA pixels, row by row.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageInfo package;
  std::optional<Icon> defaultWindowIcon;
  std::span<const EmbeddedFile> assets;
  CapabilityGrants grants;
};

ApplicationConfig build_app_config();

// Decodes the platform's default window icon; nullopt on any failure.
using IconLoader = std::optional<Icon> (*)();

ApplicationContext build_app_context(std::span<const EmbeddedFile> assets, IconLoader loadIcon);

}  // namespace quillory
