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
  std::optional<int> scopeSet;     // none: adds nothing to the scope
};

struct CapabilityGrants {
  std::map<std::string, std::vector<Grant>> allowed;  // "plugin:fs|read_file" -> grants
  std::map<int, CommandScope> scopeSets;              // 1..9
  std::map<std::string, CommandScope> globalScopes;   // "fs", "opener"
};

CapabilityGrants build_capability_grants();

// The scope one call runs under: the union of its grants' sets, and the
// service's global scope beside it.
struct CallScope {
  CommandScope command;
  CommandScope global;
};

// Checks a service command from a page; the error is the bridge's refusal text.
std::variant<CallScope, std::string> authorize(const CapabilityGrants& grants, const std::string& key,
                                               const std::string& window, bool fromAppOrigin);

// Files picked in an open or save dialog during this run (normalised paths).
class PickedFiles {
 public:
  void add(const std::string& path);
  bool contains(const std::string& normalisedPath) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// Makes a path absolute and normal: ".", "..", repeated separators removed and
// symbolic links of the existing leading part resolved. nullopt when the path
// cannot be made absolute (empty, or relative with no working folder).
std::optional<std::string> normalise_path(const std::string& path);

// Matches paths and addresses against a call's scope: allowed when an allow
// entry of the command scope or the global scope matches and no deny entry of
// either does. Paths are normalised before matching; patterns match whole
// path components.
class ScopePolicy {
 public:
  ScopePolicy(BaseFolders folders, const PickedFiles& picked);
  bool allows_path(const CallScope& scope, const std::string& path) const;
  bool allows_url(const CallScope& scope, const std::string& url) const;
  const BaseFolders& folders() const { return folders_; }

 private:
  BaseFolders folders_;
  const PickedFiles& picked_;
};

}  // namespace quillory
