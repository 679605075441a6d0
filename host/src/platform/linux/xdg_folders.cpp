/*
 * Works out the program's folders on Linux from the XDG base directory variables, the home folder
 * and xdg-user-dirs' user-dirs.dirs. linux_base_folders derives the config, data and cache bases,
 * adds the identifier to each and reads the download, documents and desktop entries. A folder that
 * cannot be found is left empty rather than guessed, since under() yields nothing for an empty
 * base.
 */
#include "platform/linux/xdg_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace quillory {

namespace {

// Without "." and "..", repeated or trailing separators.
std::string clean(const std::string& path) {
  // "/a/./b//c/" normalizes to "/a/b/c/", and the loop removes the trailing slash to give
  // "/a/b/c"; "/" stays as it is.
  std::string out = std::filesystem::path(path).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The XDG rules: a relative or empty value is ignored.
std::string absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? clean(value) : std::string();
}

std::string home_folder() {
  std::string home = absolute_env("HOME");
  if (!home.empty()) return home;
  // A failed lookup, a missing entry or a relative pw_dir gives an empty home.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return clean(found->pw_dir);
  return {};
}

std::string under(const std::string& folder, const std::string& name) {
  return folder.empty() ? std::string() : folder + "/" + name;
}

std::string base_folder(const char* variable, const std::string& home, const char* fallback) {
  std::string value = absolute_env(variable);
  // With XDG_DATA_HOME unset and home "/home/u", "/home/u/.local/share".
  return value.empty() ? under(home, fallback) : value;
}

// One value of user-dirs.dirs: "$HOME/Name" or "/absolute", in double quotes
// with backslash escapes. Anything else is ignored.
std::string user_dir_value(const std::string& raw, const std::string& home) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return {};
  std::string value;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  const std::string homeVariable = "$HOME";
  // "$HOME" counts only alone or before a slash, so "$HOMEX" stays and then fails the absolute
  // check.
  if (value.compare(0, homeVariable.size(), homeVariable) == 0 &&
      (value.size() == homeVariable.size() || value[homeVariable.size()] == '/')) {
    if (home.empty()) return {};
    value = home + value.substr(homeVariable.size());
  }
  if (value.empty() || value.front() != '/') return {};
  value = clean(value);
  // xdg-user-dirs marks a disabled folder by setting it to the home folder;
  // granting it would open the whole home folder.
  return value == home || value == "/" ? std::string() : value;
}

std::map<std::string, std::string> read_user_dirs(const std::string& file, const std::string& home) {
  std::map<std::string, std::string> dirs;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t equals = line.find('=', start);
    if (equals == std::string::npos) continue;
    std::string key = line.substr(start, equals - start);
    std::string raw = line.substr(equals + 1);
    // A value of only blanks erases fully, since npos plus one is zero.
    raw.erase(raw.find_last_not_of(" \t\r") + 1);
    // A key seen again takes the later value, and a rejected value is stored as empty.
    dirs[key] = user_dir_value(raw, home);
  }
  return dirs;
}

std::string executable_folder() {
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : exe.parent_path().string();
}

}  // namespace

BaseFolders linux_base_folders(const std::string& identifier) {
  const std::string home = home_folder();
  const std::string config = base_folder("XDG_CONFIG_HOME", home, ".config");
  const std::string data = base_folder("XDG_DATA_HOME", home, ".local/share");
  const std::string cache = base_folder("XDG_CACHE_HOME", home, ".cache");

  BaseFolders folders;
  folders.appConfig = under(config, identifier);
  folders.appData = under(data, identifier);
  // Linux has no separate machine-local data folder.
  folders.appLocalData = folders.appData;
  folders.appCache = under(cache, identifier);
  // No XDG folder is meant for logs; desktop shells commonly keep them with the data.
  folders.appLog = under(folders.appData, "logs");
  std::string temp = absolute_env("TMPDIR");
  // An unset or relative TMPDIR falls back to /tmp.
  folders.temp = temp.empty() ? "/tmp" : temp;

  auto userDirs = read_user_dirs(under(config, "user-dirs.dirs"), home);
  // A missing key is inserted as empty, so an absent entry yields "".
  folders.download = userDirs["XDG_DOWNLOAD_DIR"];
  folders.document = userDirs["XDG_DOCUMENTS_DIR"];
  folders.desktop = userDirs["XDG_DESKTOP_DIR"];

  folders.resource = executable_folder();
  folders.webviewData = under(folders.appData, "webview");
  folders.webviewCache = under(folders.appCache, "webview");
  return folders;
}

}  // namespace quillory
