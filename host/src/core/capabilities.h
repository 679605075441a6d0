#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "folders.h"

namespace quillory {

// One scope entry: a file pattern ("$APPCONFIG/**") or an address pattern ("https://*").
struct ScopeEntry {
  enum class Kind { Path, Url };
  Kind kind;
  std::string pattern;
};

struct CommandScope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct Grant {
  std::string windowPattern;       // always "main"
  std::optional<std::string> scopeSet;  // a name of CapabilityGrants::scopeSets; none: adds nothing
  bool appPagesOnly = true;        // only the application's own pages, never a remote one
};

struct CapabilityGrants {
  std::map<std::string, std::vector<Grant>> allowed;  // "plugin:fs|read_file" -> grants
  std::map<std::string, CommandScope> scopeSets;      // "config-read" -> what it allows
  std::map<std::string, CommandScope> globalScopes;   // "fs", "opener"
};

CapabilityGrants build_capability_grants();

// The scope one call runs under: the union of its grants' sets, and the
// service's global scope beside it.
struct CallScope {
  CommandScope command;
  CommandScope global;
  bool acceptsPicked = false;  // the file-system service also takes files picked in a dialog
};

// Checks a service command from a page; the error is the bridge's refusal text.
std::variant<CallScope, std::string> authorize(const CapabilityGrants& grants, const std::string& key,
                                               const std::string& window, bool fromAppOrigin);

// Files picked in an open or save dialog during this run, kept normalised
// both ways (links followed, and the final name as given).
class PickedFiles {
 public:
  // A path that cannot be normalised is not kept: it could never be accepted.
  void add(const std::string& path);
  bool contains(const std::string& normalisedPath) const;
  // A picked path that is no regular file (a pipe, a device, a folder): only
  // looked at (stat), so the page can tell the user what was picked.
  void add_seen(const std::string& path);
  bool seen(const std::string& normalisedPath) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
  std::set<std::string> seen_;
};

// Makes a path normal: ".", "..", repeated separators removed and every
// symbolic link met along the existing part resolved, also one reached again
// through ".." after a missing component. nullopt for an empty or relative
// path (the interface always sends absolute ones), a NUL byte, a link loop,
// or a component that cannot be looked up.
std::optional<std::string> normalise_path(const std::string& path);

// As normalise_path for the folder part, with the final name kept as given
// (a link there is not followed): the place a write or a removal acts on.
// Trailing separators are dropped; nullopt also for a final "." or "..".
std::optional<std::string> normalise_entry(const std::string& path);

// Matches paths and addresses against a call's scope: allowed when an allow
// entry of the command scope or the global scope matches and no deny entry of
// either does. Paths are normalised before matching; patterns match whole
// path components. "$VAR" is the folder itself; "$VAR/**" everything below
// it but not the folder, except in a deny entry, which covers the folder too.
// A picked file is accepted anywhere (when the scope takes picked files) but
// never inside a denied folder.
class ScopePolicy {
 public:
  ScopePolicy(BaseFolders folders, const PickedFiles& picked);
  bool allows_path(const CallScope& scope, const std::string& path) const;
  // The normalised path to act on when allowed; using it (not the given text)
  // means what was matched is what gets touched.
  std::optional<std::string> checked_path(const CallScope& scope, const std::string& path) const;
  // As checked_path, for operations on a whole tree (recursive remove): also
  // refused when a denied folder lies inside it.
  std::optional<std::string> checked_tree(const CallScope& scope, const std::string& path) const;
  // As checked_path and checked_tree for an operation on the name itself
  // (write, removal, new folder): the folder part is resolved, the final name
  // is matched and answered as given.
  std::optional<std::string> checked_entry(const CallScope& scope, const std::string& path, bool tree) const;
  // As checked_path for a look at what the path is (stat), which a picked
  // path of any kind may also have.
  std::optional<std::string> checked_look(const CallScope& scope, const std::string& path) const;
  bool allows_url(const CallScope& scope, const std::string& url) const;
  // One of the five application folders itself (a normalised path): inside
  // the scopes, but replacing or removing it would take the program's files with it.
  bool is_application_folder(const std::string& normalisedPath) const;
  // The live database's file, log or shared memory, or the data folder's lock
  // (a normalised path): writing, removing or renaming one would lose
  // committed data under the running database or let a second program in.
  bool is_live_database_file(const std::string& normalisedPath) const;
  // One of them or anything inside one: what the program makes there is the user's alone.
  bool is_in_application_folder(const std::string& normalisedPath) const;
  const BaseFolders& folders() const { return folders_; }

 private:
  std::optional<std::string> check(const CallScope& scope, const std::optional<std::string>& normal, bool tree,
                                   bool look = false) const;

  BaseFolders folders_;
  const PickedFiles& picked_;
};

}  // namespace quillory
