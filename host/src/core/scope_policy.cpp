/*
 * Decides whether a page's file or address request falls inside its call scope. A file pattern
 * expands against the base folders into a root folder, matched either exactly or as everything
 * below it. A path must match an allow entry, or be a picked file, and hit no deny entry of the
 * command or global scope. Addresses compare their scheme without regard to case and the rest with
 * * wildcards.
 */
#include <algorithm>
#include <cctype>
#include <string_view>

#include "capabilities.h"
#include "folder_lock.h"

namespace quillory {

namespace {

// Ties a pattern prefix to the BaseFolders member holding its folder, read through a member
// pointer.
struct Variable {
  std::string_view name;
  std::string BaseFolders::*folder;
};

// Longest name first. The web view keeps its own data and caches in folders
// of its platform's choosing; the deny patterns name them
// "$APPLOCALDATA/EBWebView" and "$APPCACHE/webview".
constexpr Variable kVariables[] = {
    {"$APPLOCALDATA/EBWebView", &BaseFolders::webviewData},
    {"$APPCACHE/webview", &BaseFolders::webviewCache},
    {"$APPCONFIG", &BaseFolders::appConfig},
    {"$APPDATA", &BaseFolders::appData},
    {"$APPLOCALDATA", &BaseFolders::appLocalData},
    {"$APPCACHE", &BaseFolders::appCache},
    {"$APPLOG", &BaseFolders::appLog},
    {"$TEMP", &BaseFolders::temp},
    {"$DOWNLOAD", &BaseFolders::download},
    {"$DOCUMENT", &BaseFolders::document},
    {"$DESKTOP", &BaseFolders::desktop},
};

// A file pattern with its folder filled in: the folder itself, or (below)
// everything under it.
struct Root {
  std::string folder;
  bool below = false;
};

std::optional<Root> expand(const BaseFolders& folders, const std::string& pattern) {
  for (const Variable& variable : kVariables) {
    if (pattern.compare(0, variable.name.size(), variable.name) != 0) continue;
    std::string rest = pattern.substr(variable.name.size());
    if (!rest.empty() && rest.front() != '/') continue;  // "$APPDATAX" is not "$APPDATA"
    const std::string& folder = folders.*variable.folder;
    // A folder the platform lacks makes the pattern match nothing, rather than fall through to a
    // shorter name.
    if (folder.empty()) return std::nullopt;
    Root root;
    if (rest.size() >= 3 && rest.compare(rest.size() - 3, 3, "/**") == 0) {
      root.below = true;
      rest.resize(rest.size() - 3);
    }
    auto normal = normalise_path(folder + rest);
    // A folder that resolves to the root would open the whole file system.
    if (!normal || *normal == "/") return std::nullopt;
    root.folder = std::move(*normal);
    return root;
  }
  return std::nullopt;
}

// Whole components only: /a/b is inside /a, /a-b is not.
bool inside(const std::string& folder, const std::string& path) {
  // Example: /a/b is inside /a, while /a itself and /a-b are not.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

bool allowed_by(const BaseFolders& folders, const CommandScope& scope, const std::string& path) {
  return std::any_of(scope.allow.begin(), scope.allow.end(), [&](const ScopeEntry& entry) {
    if (entry.kind != ScopeEntry::Kind::Path) return false;
    auto root = expand(folders, entry.pattern);
    return root && (root->below ? inside(root->folder, path) : path == root->folder);
  });
}

// A denied folder is refused together with its contents, so it cannot be
// removed or replaced as a whole; for a tree, a denied folder inside it
// refuses the tree as well.
bool denied_by(const BaseFolders& folders, const CommandScope& scope, const std::string& path, bool tree) {
  return std::any_of(scope.deny.begin(), scope.deny.end(), [&](const ScopeEntry& entry) {
    if (entry.kind != ScopeEntry::Kind::Path) return false;
    auto root = expand(folders, entry.pattern);
    if (!root) return false;
    if (path == root->folder || (root->below && inside(root->folder, path))) return true;
    return tree && inside(path, root->folder);
  });
}

// "*" stands for any run of characters, "/" included.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // A greedy match with one backtrack point: after a mismatch past a *, the star takes one more
  // character and matching resumes. Example: "a*c" against "abbc" fails c at each b, then matches
  // the final c.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match an empty rest; any other leftover pattern fails.
  return p == pattern.size();
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme compares without regard to case, the rest exactly.
bool url_matches(const std::string& pattern, const std::string& url) {
  std::size_t patternColon = pattern.find(':');
  std::size_t urlColon = url.find(':');
  if (patternColon == std::string::npos || urlColon == std::string::npos) return false;
  return wildcard_match(lower(std::string_view(pattern).substr(0, patternColon)),
                        lower(std::string_view(url).substr(0, urlColon))) &&
         wildcard_match(std::string_view(pattern).substr(patternColon + 1),
                        std::string_view(url).substr(urlColon + 1));
}

bool url_listed(const std::vector<ScopeEntry>& entries, const std::string& url) {
  return std::any_of(entries.begin(), entries.end(), [&](const ScopeEntry& entry) {
    return entry.kind == ScopeEntry::Kind::Url && url_matches(entry.pattern, url);
  });
}

}  // namespace

// Both forms are made before the lock, so file-system lookups do not hold it. The followed form
// serves checked_path and checked_look; the form with the final name as given serves
// checked_entry. A path neither can normalise adds nothing.
void PickedFiles::add(const std::string& path) {
  auto followed = normalise_path(path);
  auto entry = normalise_entry(path);
  std::lock_guard lock(mutex_);
  for (auto* normal : {&followed, &entry})
    if (*normal) paths_.insert(std::move(**normal));
}

bool PickedFiles::contains(const std::string& normalisedPath) const {
  std::lock_guard lock(mutex_);
  return paths_.count(normalisedPath) > 0;
}

void PickedFiles::add_seen(const std::string& path) {
  auto normal = normalise_path(path);
  if (!normal) return;
  std::lock_guard lock(mutex_);
  seen_.insert(std::move(*normal));
}

// A picked file counts as seen too, so any picked path may be looked at.
bool PickedFiles::seen(const std::string& normalisedPath) const {
  std::lock_guard lock(mutex_);
  return seen_.count(normalisedPath) > 0 || paths_.count(normalisedPath) > 0;
}

ScopePolicy::ScopePolicy(BaseFolders folders, const PickedFiles& picked)
    : folders_(std::move(folders)), picked_(picked) {}

std::optional<std::string> ScopePolicy::check(const CallScope& scope, const std::optional<std::string>& normal,
                                              bool tree, bool look) const {
  if (!normal) return std::nullopt;
  // Only a look consults the wider seen set, so a picked pipe or folder passes stat checks alone.
  const bool picked = look ? picked_.seen(*normal) : picked_.contains(*normal);
  // A picked file is allowed only when the scope accepts picked files, and the deny checks below
  // still apply to it.
  bool allowed = (scope.acceptsPicked && picked) || allowed_by(folders_, scope.command, *normal) ||
                 allowed_by(folders_, scope.global, *normal);
  if (!allowed || denied_by(folders_, scope.command, *normal, tree) || denied_by(folders_, scope.global, *normal, tree))
    return std::nullopt;
  return normal;
}

bool ScopePolicy::allows_path(const CallScope& scope, const std::string& path) const {
  return checked_path(scope, path).has_value();
}

std::optional<std::string> ScopePolicy::checked_path(const CallScope& scope, const std::string& path) const {
  return check(scope, normalise_path(path), false);
}

std::optional<std::string> ScopePolicy::checked_tree(const CallScope& scope, const std::string& path) const {
  return check(scope, normalise_path(path), true);
}

std::optional<std::string> ScopePolicy::checked_look(const CallScope& scope, const std::string& path) const {
  return check(scope, normalise_path(path), false, true);
}

std::optional<std::string> ScopePolicy::checked_entry(const CallScope& scope, const std::string& path,
                                                      bool tree) const {
  // normalise_entry leaves a link in the final name unresolved, so the link itself is matched and
  // answered, not its target.
  return check(scope, normalise_entry(path), tree);
}

namespace {

template <typename Matches>
bool any_application_folder(const BaseFolders& folders, Matches matches) {
  // An empty folder is skipped. Each folder is normalised anew on every call, and one that cannot
  // be normalised matches nothing.
  for (const std::string* folder : {&folders.appConfig, &folders.appData, &folders.appLocalData, &folders.appCache,
                                    &folders.appLog}) {
    if (folder->empty()) continue;
    auto normal = normalise_path(*folder);
    if (normal && matches(*normal)) return true;
  }
  return false;
}

}  // namespace

bool ScopePolicy::is_application_folder(const std::string& normalisedPath) const {
  return any_application_folder(folders_, [&](const std::string& folder) { return folder == normalisedPath; });
}

bool ScopePolicy::is_in_application_folder(const std::string& normalisedPath) const {
  return any_application_folder(folders_, [&](const std::string& folder) {
    // The folder itself or anything below it, by whole components; the folder.back() test lets a
    // folder ending in a separator contain what follows it.
    return normalisedPath == folder ||
           (normalisedPath.size() > folder.size() && normalisedPath.compare(0, folder.size(), folder) == 0 &&
            (folder.back() == '/' || normalisedPath[folder.size()] == '/'));
  });
}

bool ScopePolicy::is_live_database_file(const std::string& normalisedPath) const {
  if (folders_.appConfig.empty()) return false;
  auto folder = normalise_path(folders_.appConfig);
  if (!folder) return false;
  // Example: appConfig /home/u/c gives /home/u/c/quillory.db, its -wal and -shm, and
  // /home/u/c/quillory.lock; comparison is exact, so the argument must already be normalised.
  const std::string base = *folder + "/";
  const std::string database = base + kLiveDatabaseFile;
  return normalisedPath == database || normalisedPath == database + "-wal" || normalisedPath == database + "-shm" ||
         normalisedPath == base + kFolderLockFile;
}

bool ScopePolicy::allows_url(const CallScope& scope, const std::string& url) const {
  // Control characters and NUL never belong in an address; a C-string consumer
  // would cut the text at the NUL and open something other than what was matched.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
  // An allow entry of either scope admits the address, and a deny entry of either refuses it; only
  // URL entries take part.
  bool allowed = url_listed(scope.command.allow, url) || url_listed(scope.global.allow, url);
  return allowed && !url_listed(scope.command.deny, url) && !url_listed(scope.global.deny, url);
}

}  // namespace quillory
