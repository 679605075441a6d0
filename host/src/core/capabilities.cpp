#include "capabilities.h"

#include <utility>

namespace quillory {

namespace {

using SetList = std::vector<std::optional<std::string>>;

ScopeEntry path(std::string pattern) { return {ScopeEntry::Kind::Path, std::move(pattern)}; }
ScopeEntry url(std::string pattern) { return {ScopeEntry::Kind::Url, std::move(pattern)}; }

CommandScope allow_paths(std::initializer_list<const char*> patterns) {
  CommandScope scope;
  for (const char* pattern : patterns) scope.allow.push_back(path(pattern));
  return scope;
}

// The scope sets a grant may name, each for the commands it is granted to.
// Some allow the same folders: each stays its own row of the grant table,
// so one can change without the others.
std::map<std::string, CommandScope> scope_sets() {
  std::map<std::string, CommandScope> sets;
  sets["web-addresses"].allow = {url("https://*"), url("http://*")};  // open_url
  for (const char* use : {"config-read", "config-write", "config-remove", "config-mkdir", "config-exists"})
    sets[use] = allow_paths({"$APPCONFIG/**"});
  sets["user-files-write"] = allow_paths({"$TEMP/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"});
  sets["user-files-read"] = allow_paths({"$APPDATA/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**"});
  sets["user-files-open"] = allow_paths({"$TEMP/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"});  // open_path
  return sets;
}

std::map<std::string, CommandScope> global_scopes() {
  CommandScope fs;
  for (const char* folder : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    std::string pattern = folder;
    fs.allow.push_back(path(pattern));
    fs.allow.push_back(path(pattern + "/**"));
  }
  // The web view's storage, cookies and caches. The names are the grant
  // format's: on Linux the first guards $XDG_DATA_HOME/com.brevik.quillory/webview
  // (named "webview", not "EBWebView"), the second
  // $XDG_CACHE_HOME/com.brevik.quillory/webview (xdg_folders.cpp).
  fs.deny.push_back(path("$APPLOCALDATA/EBWebView/**"));
  fs.deny.push_back(path("$APPCACHE/webview/**"));

  CommandScope opener;
  opener.allow = {url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")};
  return {{"fs", std::move(fs)}, {"opener", std::move(opener)}};
}

// Commands whose grants differ from the usual single grant without a set.
const std::map<std::string, SetList>& special_grants() {
  static const std::map<std::string, SetList> grants = {
      {"plugin:fs|exists", {std::nullopt, "config-exists"}},
      {"plugin:fs|mkdir", {std::nullopt, "config-mkdir"}},
      {"plugin:fs|open", {"config-write", "user-files-write"}},
      {"plugin:fs|read_file", {std::nullopt, "config-read", "user-files-read"}},
      {"plugin:fs|read_text_file_lines_next", {std::nullopt, std::nullopt}},
      {"plugin:fs|remove", {"config-remove"}},
      {"plugin:fs|write", {"config-write", "user-files-write"}},
      {"plugin:fs|write_file", {"config-write", "user-files-write"}},
      {"plugin:opener|open_path", {"user-files-open"}},
      {"plugin:opener|open_url", {std::nullopt, "web-addresses"}},
  };
  return grants;
}

// Every command the page is granted, by service. This is the main window's
// grant as it was written for the whole framework the interface was made
// with, kept row for row so that it can be read against that grant: most rows
// (menus, trays, windows, events) name a command no service here answers,
// and the host's command table (lib/command_table.cpp) has no row for them.
// Such a call passes the grant and is answered that its service or command
// does not exist; a command outside this table, that it is not allowed.
const std::vector<std::pair<const char*, std::vector<const char*>>>& granted_commands() {
  static const std::vector<std::pair<const char*, std::vector<const char*>>> commands = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "remove", "stat", "write", "write_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"sql", {"batch", "close", "execute", "load", "select"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"cancel", "check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return commands;
}

std::string service_of(const std::string& key) {
  const std::string prefix = "plugin:";
  if (key.compare(0, prefix.size(), prefix) != 0) return {};
  std::size_t bar = key.find('|', prefix.size());
  return bar == std::string::npos ? std::string() : key.substr(prefix.size(), bar - prefix.size());
}

void append(CommandScope& into, const CommandScope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

CapabilityGrants build_capability_grants() {
  CapabilityGrants grants;
  for (const auto& [service, names] : granted_commands()) {
    for (const char* name : names) {
      std::string key = std::string("plugin:") + service + "|" + name;
      auto special = special_grants().find(key);
      SetList sets = special == special_grants().end() ? SetList{std::nullopt} : special->second;
      auto& list = grants.allowed[key];
      for (const auto& set : sets) list.push_back(Grant{"main", set, true});
    }
  }
  grants.scopeSets = scope_sets();
  grants.globalScopes = global_scopes();
  return grants;
}

std::variant<CallScope, std::string> authorize(const CapabilityGrants& grants, const std::string& key,
                                               const std::string& window, bool fromAppOrigin) {
  const std::string refusal = "Command " + key + " not allowed by ACL";
  auto found = grants.allowed.find(key);
  if (found == grants.allowed.end()) return refusal;

  std::set<std::string> sets;
  bool kept = false;
  for (const Grant& grant : found->second) {
    if (grant.windowPattern != window || (grant.appPagesOnly && !fromAppOrigin)) continue;
    kept = true;
    if (grant.scopeSet) sets.insert(*grant.scopeSet);
  }
  if (!kept) return refusal;

  CallScope scope;
  for (const std::string& set : sets) append(scope.command, grants.scopeSets.at(set));
  std::string service = service_of(key);
  if (auto global = grants.globalScopes.find(service); global != grants.globalScopes.end())
    scope.global = global->second;
  scope.acceptsPicked = service == "fs";
  return scope;
}

}  // namespace quillory
