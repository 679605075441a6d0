// Feeds path normalisation and scope matching (links followed, or the final
// name kept as given) against real folders with links into and out of the scopes. Input: a command byte, a flags byte, a
// folder byte, then the path or address text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/capabilities.h"

namespace {

namespace fs = std::filesystem;

// Built once in LLVMFuzzerInitialize and shared by every input.
struct World {
  quillory::CapabilityGrants grants = quillory::build_capability_grants();
  quillory::BaseFolders folders;
  std::vector<std::string> roots;  // every folder a scope may name
  // Holds one scope per entry of kCommands, in the same order, so the command index selects both.
  std::vector<quillory::CallScope> scopes;
};

World* world = nullptr;
// Global so that the captureless atexit lambda can reach it.
std::string world_root;

// The first input byte modulo these eight entries chooses the command.
const char* const kCommands[] = {
    "plugin:fs|read_file",     "plugin:fs|write_file",      "plugin:fs|remove",        "plugin:fs|mkdir",
    "plugin:fs|exists",        "plugin:fs|read_text_file",  "plugin:opener|open_path", "plugin:opener|open_url",
};

void check(bool condition) {
  if (!condition) std::abort();
}

// Requires a slash after the prefix, so /r/config-evil is not inside /r/config, while /r/config/a
// is.
bool at_or_inside(const std::string& folder, const std::string& path) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// Accepts absolute paths with no NUL, no trailing slash except "/" itself, and no empty, "." or
// ".." parts. Appending a slash catches a part at the end: "/a/.." becomes "/a/../".
bool well_formed(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  if (path == "/") return true;
  if (path.back() == '/' || path.find("//") != std::string::npos) return false;
  const std::string wrapped = path + "/";
  return wrapped.find("/./") == std::string::npos && wrapped.find("/../") == std::string::npos;
}

bool listed_scheme(const std::string& url) {
  // With no colon, find returns npos and adding one wraps to 0, so head is empty and the address
  // is refused.
  std::string head = url.substr(0, url.find(':') + 1);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (head == "mailto:" || head == "tel:") return true;
  // http and https count only when "//" follows the scheme; mailto and tel need nothing after it.
  return (head == "http:" || head == "https:") && url.compare(head.size(), 2, "//") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quillory-scope-fuzz-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  // Made canonical so the built folders carry no links in their own prefix and compare equal to
  // resolved paths.
  const std::string root = fs::canonical(pattern).string();
  world_root = root;
  std::atexit([] {
    std::error_code ignored;  // leaving a scratch folder behind is harmless
    fs::remove_all(world_root, ignored);
  });
  world = new World;
  auto& f = world->folders;
  f.appConfig = root + "/config/com.brevik.quillory";
  f.appData = root + "/data/com.brevik.quillory";
  // appLog and webviewData lie inside appData, so a scope root contains folders that must still
  // never be allowed.
  f.appLocalData = f.appData;
  f.appCache = root + "/cache/com.brevik.quillory";
  f.appLog = f.appData + "/logs";
  f.temp = root + "/tmp";
  f.download = root + "/Downloads";
  f.document = root + "/Documents";
  f.desktop = root + "/Desktop";
  f.webviewData = f.appData + "/webview";
  f.webviewCache = f.appCache + "/webview";
  // The webview folders are left out of the roots on purpose; the checks below keep every allowed
  // result outside them.
  world->roots = {f.appConfig, f.appData, f.appCache, f.appLog, f.temp, f.download, f.document, f.desktop};
  for (const auto& folder : world->roots) fs::create_directories(folder);
  fs::create_directories(f.webviewData + "/Local Storage");
  fs::create_directories(f.webviewCache + "/WebKitCache");
  fs::create_directories(root + "/outside");
  // A sibling that shares appConfig's name as a prefix, to test the boundary between names.
  fs::create_directories(f.appConfig + "-evil");
  std::ofstream(root + "/outside/secret") << "s";
  // Test links: out leads from a scope out of it, up climbs out of appConfig by a relative path,
  // wv leads from temp into webviewData, loop points at itself, in leads from outside back into
  // appConfig, and root leads to "/".
  fs::create_directory_symlink(root + "/outside", f.appConfig + "/out");
  fs::create_symlink("../../com.brevik.quillory-evil", f.appConfig + "/up");
  fs::create_directory_symlink(f.webviewData, f.temp + "/wv");
  fs::create_symlink("loop", f.temp + "/loop");
  fs::create_directory_symlink(f.appConfig, root + "/outside/in");
  fs::create_symlink("/", f.document + "/root");
  // Authorizing every command here aborts the run if any of them is refused.
  for (const char* key : kCommands)
    world->scopes.push_back(std::get<quillory::CallScope>(quillory::authorize(world->grants, key, "main", true)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t command = data[0] % std::size(kCommands);
  const std::uint8_t flags = data[1];
  // The empty anchor leaves the text exactly as given.
  const std::vector<std::string> anchors = {world->folders.appConfig, world->folders.temp, world->folders.document,
                                            world->folders.webviewData, world->folders.webviewCache, ""};
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  // Most inputs start at a scope folder so the search spends its time near the boundaries.
  if (flags & 1) text = anchors[data[2] % anchors.size()] + text;

  const quillory::CallScope& scope = world->scopes[command];
  quillory::PickedFiles picked;
  // With flag 2 the text itself becomes a picked file, to test scopes that accept picked files.
  if (flags & 2) picked.add(text);
  quillory::ScopePolicy policy(world->folders, picked);

  // Any normalised path must be well formed and normalise to itself.
  auto normal = quillory::normalise_path(text);
  if (normal) {
    check(well_formed(*normal));
    check(quillory::normalise_path(*normal) == normal);
  }

  auto allowed = policy.checked_path(scope, text);
  // checked_path and allows_path must agree on every input.
  check(allowed.has_value() == policy.allows_path(scope, text));
  if (allowed) {
    check(normal && *allowed == *normal);
    bool underRoot = false;
    for (const auto& folder : world->roots) underRoot = underRoot || at_or_inside(folder, *allowed);
    check(underRoot || (scope.acceptsPicked && picked.contains(*allowed)));
    check(!at_or_inside(world->folders.webviewData, *allowed));
    check(!at_or_inside(world->folders.webviewCache, *allowed));
  }
  // A tree must not contain a webview folder, because acting on it would reach inside that folder.
  if (auto tree = policy.checked_tree(scope, text)) {
    check(allowed && *tree == *allowed);
    check(!at_or_inside(*tree, world->folders.webviewData));
    check(!at_or_inside(*tree, world->folders.webviewCache));
  }

  // A write or a removal acts on the name as given in a resolved folder: the
  // same bounds hold for it.
  if (auto entry = policy.checked_entry(scope, text, flags & 4)) {
    check(well_formed(*entry) && *entry != "/");
    // Takes the entry's parent folder, with "/" when the last slash is the first character: "/a/b"
    // gives "/a" and "/x" gives "/".
    const std::string folder = entry->substr(0, std::max<std::size_t>(entry->rfind('/'), 1));
    check(quillory::normalise_path(folder) == folder);
    bool underRoot = false;
    for (const auto& root : world->roots) underRoot = underRoot || at_or_inside(root, *entry);
    check(underRoot || (scope.acceptsPicked && picked.contains(*entry)));
    check(!at_or_inside(world->folders.webviewData, *entry));
    check(!at_or_inside(world->folders.webviewCache, *entry));
    // With flag 4, checked_entry gets true, and the entry must not contain a webview folder
    // either.
    if (flags & 4) check(!at_or_inside(*entry, world->folders.webviewData) && !at_or_inside(*entry, world->folders.webviewCache));
  }

  if (policy.allows_url(scope, text)) {
    check(listed_scheme(text));
    // An allowed address must have no control bytes: nothing below 0x20 and no 0x7f.
    for (unsigned char c : text) check(c >= 0x20 && c != 0x7f);
  }
  return 0;
}
