/*
 * Checks the grant table from build_capability_grants and the checks built on it. authorize takes
 * a command key, a window label and whether the call comes from the program's own page. It returns
 * either a CallScope, which joins the command's granted scope sets with its service's global
 * scope, or the text "Command <key> not allowed by ACL". ScopePolicy combines a CallScope with
 * BaseFolders, which supply the folder behind each $ name, and with PickedFiles to decide paths
 * and addresses. The Scopes fixture builds real folders and links under a temporary directory so
 * path checks run against resolved paths. The last test shows the bridge refusing ungranted plugin
 * calls while still running host commands.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/bridge.h"
#include "core/capabilities.h"
#include "stand_in_commands.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The keys the program's own pages call; a test below requires each to pass for window "main" from
// the program's own page.
const char* const kInterfaceCommands[] = {
    "plugin:sql|load",         "plugin:sql|select",      "plugin:sql|execute",
    "plugin:sql|batch",
    "plugin:fs|read_file",     "plugin:fs|write_file",   "plugin:fs|remove",
    "plugin:fs|mkdir",         "plugin:path|resolve_directory", "plugin:path|join",
    "plugin:dialog|open",      "plugin:dialog|save",     "plugin:opener|open_path",
    "plugin:opener|open_url",  "plugin:updater|check",   "plugin:updater|download_and_install",
    "plugin:app|version",      "plugin:fs|stat",         "plugin:updater|cancel",
};

// Every command the table allows is for the program's own pages in the main
// window only, and names scope sets that exist.
TEST(GrantTable, EveryGrantHoldsOnlyForTheMainWindowsOwnPages) {
  // Besides checking each key's shape and that every named scope set exists, each key is tried
  // three ways: only window "main" with the program's own page passes, while a remote page or
  // another window is refused.
  auto grants = build_capability_grants();
  ASSERT_FALSE(grants.allowed.empty());
  for (const auto& [key, list] : grants.allowed) {
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    EXPECT_NE(key.find('|'), std::string::npos) << key;
    ASSERT_FALSE(list.empty()) << key;
    for (const Grant& grant : list) {
      if (grant.scopeSet) {
        EXPECT_TRUE(grants.scopeSets.count(*grant.scopeSet)) << key;
      }
    }
    EXPECT_TRUE(std::holds_alternative<CallScope>(authorize(grants, key, "main", true))) << key;
    EXPECT_TRUE(std::holds_alternative<std::string>(authorize(grants, key, "main", false))) << key;
    EXPECT_TRUE(std::holds_alternative<std::string>(authorize(grants, key, "settings", true))) << key;
  }
}

// Returns the patterns in order and fails the test on any entry of another kind, so a set is
// compared by both order and kind.
std::vector<std::string> patterns(const std::vector<ScopeEntry>& entries, ScopeEntry::Kind kind) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.kind, kind) << entry.pattern;
    out.push_back(entry.pattern);
  }
  return out;
}

TEST(GrantTable, ScopeSetsAndGlobalScopes) {
  using P = std::vector<std::string>;
  auto grants = build_capability_grants();
  // Nine sets: the one address set, the five config sets and the three user-file sets checked
  // below.
  ASSERT_EQ(grants.scopeSets.size(), 9u);
  EXPECT_EQ(patterns(grants.scopeSets.at("web-addresses").allow, ScopeEntry::Kind::Url), (P{"https://*", "http://*"}));
  for (const char* name : {"config-read", "config-write", "config-remove", "config-mkdir", "config-exists"})
    EXPECT_EQ(patterns(grants.scopeSets.at(name).allow, ScopeEntry::Kind::Path), P{"$APPCONFIG/**"}) << name;
  EXPECT_EQ(patterns(grants.scopeSets.at("user-files-write").allow, ScopeEntry::Kind::Path),
            (P{"$TEMP/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"}));
  EXPECT_EQ(patterns(grants.scopeSets.at("user-files-read").allow, ScopeEntry::Kind::Path),
            (P{"$APPDATA/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**"}));
  EXPECT_EQ(patterns(grants.scopeSets.at("user-files-open").allow, ScopeEntry::Kind::Path),
            (P{"$TEMP/**", "$DOWNLOAD/**", "$DOCUMENT/**", "$DESKTOP/**"}));
  for (const auto& [n, set] : grants.scopeSets) EXPECT_TRUE(set.deny.empty()) << n;

  ASSERT_EQ(grants.globalScopes.size(), 2u);
  const CommandScope& fsScope = grants.globalScopes.at("fs");
  auto fsAllow = patterns(fsScope.allow, ScopeEntry::Kind::Path);
  EXPECT_EQ(fsAllow.size(), 10u);
  for (std::string folder : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    EXPECT_EQ(std::count(fsAllow.begin(), fsAllow.end(), folder), 1) << folder;
    EXPECT_EQ(std::count(fsAllow.begin(), fsAllow.end(), folder + "/**"), 1) << folder;
  }
  EXPECT_EQ(patterns(fsScope.deny, ScopeEntry::Kind::Path), (P{"$APPLOCALDATA/EBWebView/**", "$APPCACHE/webview/**"}));
  const CommandScope& opener = grants.globalScopes.at("opener");
  EXPECT_EQ(patterns(opener.allow, ScopeEntry::Kind::Url), (P{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(Authorize, EveryCommandOfTheInterfaceIsGranted) {
  auto grants = build_capability_grants();
  for (const char* key : kInterfaceCommands)
    EXPECT_TRUE(std::holds_alternative<CallScope>(authorize(grants, key, "main", true))) << key;
}

TEST(Authorize, Refusals) {
  struct Case {
    std::string key, window;
    bool fromApp;
  };
  const Case cases[] = {
      {"plugin:fs|rename", "main", true},       // not in the table
      {"plugin:shell|execute", "main", true},   // no such service granted
      {"plugin:fs|read_file ", "main", true},   // keys match exactly
      {"master_key", "main", true},             // host commands are not in the table
      {"plugin:fs|read_file", "settings", true},
      {"plugin:fs|read_file", "Main", true},
      {"plugin:fs|read_file", "", true},
      {"plugin:fs|read_file", "main", false},   // remote page
      {"plugin:app|version", "main", false},
  };
  auto grants = build_capability_grants();
  for (const auto& c : cases) {
    auto result = authorize(grants, c.key, c.window, c.fromApp);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.key << " " << c.window;
    EXPECT_EQ(std::get<std::string>(result), "Command " + c.key + " not allowed by ACL");
  }
}

TEST(Authorize, ScopeIsTheUnionOfTheGrantedSetsWithTheServiceGlobal) {
  auto grants = build_capability_grants();
  auto scope_of = [&](const char* key) { return std::get<CallScope>(authorize(grants, key, "main", true)); };

  // read_file's command scope holds the patterns of config-read followed by those of
  // user-files-read, five in all; the fs global scope is kept as a separate part, and picked files
  // count for this service.
  auto read = scope_of("plugin:fs|read_file");
  EXPECT_EQ(patterns(read.command.allow, ScopeEntry::Kind::Path),
            (std::vector<std::string>{"$APPCONFIG/**", "$APPDATA/**", "$DOCUMENT/**", "$DOWNLOAD/**", "$DESKTOP/**"}));
  EXPECT_EQ(read.global.allow.size(), 10u);
  EXPECT_TRUE(read.acceptsPicked);

  // read_text_file has no scope set of its own, so only the fs global scope applies to it, deny
  // entries included.
  auto text = scope_of("plugin:fs|read_text_file");
  EXPECT_TRUE(text.command.allow.empty());
  EXPECT_EQ(text.global.deny.size(), 2u);

  // The opener's address grant carries two entries and its global scope four, and picked files do
  // not count for it.
  auto url = scope_of("plugin:opener|open_url");
  EXPECT_EQ(url.command.allow.size(), 2u);
  EXPECT_EQ(url.global.allow.size(), 4u);
  EXPECT_FALSE(url.acceptsPicked);

  auto join = scope_of("plugin:path|join");
  EXPECT_TRUE(join.command.allow.empty() && join.global.allow.empty() && join.global.deny.empty());
}

// Real folders under a temporary directory, laid out as on Linux.
class Scopes : public ::testing::Test {
 protected:
  // mkdtemp fills the X's with a unique name; canonical resolves any link in the temporary
  // directory's path, so expected paths compare equal to normalised ones.
  void SetUp() override {
    char pattern[] = "/tmp/quillory-caps-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = fs::canonical(pattern).string();
    home = root + "/home";
    folders.appConfig = home + "/.config/com.brevik.quillory";
    folders.appData = home + "/.local/share/com.brevik.quillory";
    // On Linux the local data folder is the data folder, so the webview data sits under both.
    folders.appLocalData = folders.appData;
    folders.appCache = home + "/.cache/com.brevik.quillory";
    folders.appLog = folders.appData + "/logs";
    folders.temp = root + "/tmp";
    folders.download = home + "/Downloads";
    folders.document = home + "/Documents";
    folders.desktop = home + "/Desktop";
    folders.webviewData = folders.appData + "/webview";
    folders.webviewCache = folders.appCache + "/webview";
    for (const auto* folder : {&folders.appConfig, &folders.appData, &folders.appCache, &folders.appLog,
                               &folders.temp, &folders.download, &folders.document, &folders.desktop,
                               &folders.webviewData, &folders.webviewCache})
      fs::create_directories(*folder);
    // Files outside every scope, a sibling of the config folder whose name only extends it with
    // -evil, and a cookie file in the webview data give the refusals something real to reach.
    outside = root + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "secret";
    fs::create_directories(folders.appConfig + "-evil");
    std::ofstream(folders.appConfig + "-evil/x") << "x";
    std::ofstream(folders.webviewData + "/Cookies") << "c";

    const std::string& config = folders.appConfig;
    // Links that leave the scope (link-out, secret-link, and rel-link by a relative target), one
    // that points at itself, one into the webview data, two from temp that escape in one or two
    // hops, and to-config, which leads from outside into the config folder.
    fs::create_directory_symlink(outside, config + "/link-out");
    fs::create_symlink(outside + "/secret.txt", config + "/secret-link");
    fs::create_symlink("../com.brevik.quillory-evil", config + "/rel-link");
    fs::create_symlink(config + "/loop", config + "/loop");
    fs::create_directory_symlink(folders.webviewData, config + "/wv-link");
    fs::create_directory_symlink("/etc", folders.temp + "/escape");
    fs::create_directory_symlink(config + "/link-out", folders.temp + "/chain");
    fs::create_directory_symlink(config, outside + "/to-config");

    // The policy is given folders and picked, and later picked.add calls take effect on it, so
    // both must outlive it; being declared before policy, they are destroyed after it.
    policy = std::make_unique<ScopePolicy>(folders, picked);
  }

  // remove_all deletes links themselves, not what they point at, so /etc is left alone.
  void TearDown() override { fs::remove_all(root); }

  // A key that fails authorize fails the test and yields an empty CallScope, so the check can
  // still run.
  CallScope scope(const std::string& key) {
    auto result = authorize(grants, key, "main", true);
    EXPECT_TRUE(std::holds_alternative<CallScope>(result)) << key;
    return std::holds_alternative<CallScope>(result) ? std::get<CallScope>(result) : CallScope{};
  }
  bool allows(const std::string& key, const std::string& path) { return policy->allows_path(scope(key), path); }

  CapabilityGrants grants = build_capability_grants();
  std::string root, home, outside;
  BaseFolders folders;
  PickedFiles picked;
  std::unique_ptr<ScopePolicy> policy;
};

TEST_F(Scopes, PathsOfTheInterfaceAndTheirLimits) {
  const std::string& C = folders.appConfig;
  const std::string& T = folders.temp;
  struct Case {
    const char* key;
    std::string path;
    bool allowed;
  };
  // Temp is writable through user-files-write but not readable through read_file. opener|open_path
  // has user-files-open only, so the config folder is refused to it. read_text_file reaches the
  // app folders only through the fs global scope, so temp and documents stay refused to it.
  const Case cases[] = {
      {"plugin:fs|read_file", C + "/quillory-backup-tmp.db", true},
      {"plugin:fs|read_file", folders.appData + "/notes.txt", true},
      {"plugin:fs|read_file", folders.document + "/old.qlrbak", true},
      {"plugin:fs|read_file", T + "/a.pdf", false},
      {"plugin:fs|write_file", T + "/check-1700000000000.pdf", true},
      {"plugin:fs|write_file", C + "/backups/quillory-2024-01-01.qlrbak", true},
      {"plugin:fs|write_file", C + "/restore-staged.db", true},
      {"plugin:fs|write_file", folders.download + "/ledger.csv", true},
      {"plugin:fs|write_file", folders.desktop + "/sub/dir/a.pdf", true},
      {"plugin:fs|write_file", T, false},  // "/**" is below the folder, not the folder
      {"plugin:fs|write_file", home + "/.bashrc", false},
      {"plugin:fs|write_file", outside + "/x.pdf", false},
      {"plugin:fs|write_file", outside + "/to-config/x", true},  // a link into the scope resolves into it
      {"plugin:fs|remove", C + "/quillory-backup-tmp.db", true},
      {"plugin:fs|remove", T + "/a.pdf", false},
      {"plugin:fs|mkdir", C + "/backups", true},
      {"plugin:fs|mkdir", C, true},  // the folder itself, through the global scope
      {"plugin:fs|exists", C + "/quillory.db", true},
      {"plugin:fs|read_text_file", C + "/settings.json", true},
      {"plugin:fs|read_text_file", folders.appCache + "/x", true},
      {"plugin:fs|read_text_file", folders.appLog + "/today.log", true},
      {"plugin:fs|read_text_file", T + "/x.txt", false},
      {"plugin:fs|read_text_file", folders.document + "/x.txt", false},
      {"plugin:opener|open_path", T + "/a.pdf", true},
      {"plugin:opener|open_path", folders.desktop + "/a.pdf", true},
      {"plugin:opener|open_path", C + "/quillory.db", false},
      {"plugin:opener|open_path", outside + "/a.pdf", false},
      // Commands whose grants name several scope sets allow their union.
      {"plugin:fs|open", C + "/quillory-backup-tmp.db", true},
      {"plugin:fs|open", T + "/check.pdf", true},
      {"plugin:fs|open", folders.document + "/ledger.csv", true},
      {"plugin:fs|open", outside + "/x", false},
      {"plugin:fs|write", folders.desktop + "/a.pdf", true},
      {"plugin:fs|write", home + "/.profile", false},
      {"plugin:fs|exists", folders.document + "/old.qlrbak", false},
      {"plugin:fs|exists", C + "/x", true},
      {"plugin:fs|read_text_file_lines_next", T + "/x.txt", false},
      {"plugin:fs|read_text_file_lines_next", C + "/x.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(allows(c.key, c.path), c.allowed) << c.key << " " << c.path;
  const CallScope url = scope("plugin:opener|open_url");
  EXPECT_TRUE(policy->allows_url(url, "https://bank.example/"));
  EXPECT_TRUE(policy->allows_url(url, "mailto:help@bank.example"));
  EXPECT_FALSE(policy->allows_url(url, "file:///etc/passwd"));
}

TEST_F(Scopes, DenyWinsInsideTheWebViewData) {
  const std::string& W = folders.webviewData;
  for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|mkdir"}) {
    // WebKit's caches sit under $APPCACHE, which is allowed as a whole.
    EXPECT_FALSE(allows(key, folders.webviewCache + "/WebKitCache/Version 16/salt")) << key;
    EXPECT_FALSE(allows(key, folders.webviewCache)) << key;
    EXPECT_FALSE(allows(key, W + "/Cookies")) << key;
    EXPECT_FALSE(allows(key, W + "/deep/new/file")) << key;
    EXPECT_FALSE(allows(key, W)) << key;  // the folder itself cannot be removed or replaced either
    // Reached through wv-link inside the config folder, the cookie file is still refused, since
    // the path is resolved before the deny check.
    EXPECT_FALSE(allows(key, folders.appConfig + "/wv-link/Cookies")) << key;
  }
  EXPECT_TRUE(allows("plugin:fs|read_file", folders.appLocalData + "/webview-notes"));  // whole components

  // Picking a denied file does not open it: deny wins over a pick.
  picked.add(W + "/Cookies");
  EXPECT_FALSE(allows("plugin:fs|read_file", W + "/Cookies"));

  auto remove = scope("plugin:fs|remove");
  // checked_path allows the data folder itself, but checked_tree refuses the data and cache
  // folders, which contain the webview folders; a tree with nothing denied comes back as its
  // normalised path.
  EXPECT_TRUE(policy->checked_path(remove, folders.appData).has_value());
  EXPECT_FALSE(policy->checked_tree(remove, folders.appData).has_value());
  EXPECT_FALSE(policy->checked_tree(remove, folders.appCache).has_value());
  EXPECT_EQ(policy->checked_tree(remove, folders.appConfig + "/backups"), folders.appConfig + "/backups");
}

// Picks are matched after normalising, so /./, // and new/../new match the plain paths, and a save
// target need not exist. Each pick covers only that one file: its folder and its neighbours stay
// refused, a link that resolves to it is accepted, and relative picks match nothing.
TEST_F(Scopes, PickedFilesAreAcceptedByTheFileSystemServiceWherever) {
  const std::string chosen = outside + "/chosen.qlrbak";
  const std::string saveTarget = outside + "/new/ledger.csv";  // does not exist yet
  EXPECT_FALSE(allows("plugin:fs|read_file", chosen));
  picked.add(outside + "/./chosen.qlrbak");
  picked.add(outside + "//new/../new/ledger.csv");
  EXPECT_TRUE(allows("plugin:fs|read_file", chosen));
  EXPECT_TRUE(allows("plugin:fs|write_file", chosen));
  EXPECT_TRUE(allows("plugin:fs|write_file", saveTarget));
  EXPECT_TRUE(allows("plugin:fs|read_file", folders.appConfig + "/link-out/chosen.qlrbak"));  // same file
  EXPECT_FALSE(allows("plugin:fs|read_file", outside + "/secret.txt"));
  EXPECT_FALSE(allows("plugin:fs|read_file", outside));
  EXPECT_FALSE(allows("plugin:opener|open_path", chosen));  // only the file-system service
  picked.add("relative/name.qlrbak");
  EXPECT_FALSE(allows("plugin:fs|read_file", "relative/name.qlrbak"));
}

TEST_F(Scopes, HostilePathsAreRefused) {
  const std::string& C = folders.appConfig;
  const std::string& T = folders.temp;
  // The corpus covers .. escapes, the -evil sibling whose name begins with the config folder's
  // name, links out and loops, .. taken after a missing folder and then a link, %2F that stays
  // literal, embedded NUL bytes, relative and empty paths, unexpanded ~ and $ names, and the
  // folders above the scopes.
  const std::string corpus[] = {
      C + "/../../../../etc/passwd",
      C + "/..",
      T + "/a/..",
      C + "/./../com.brevik.quillory-evil/x",
      C + "-evil/x",
      C + "-evil",
      C + "/link-out/secret.txt",
      C + "/link-out",
      C + "/secret-link",
      C + "/rel-link/x",
      C + "/missing/../link-out/secret.txt",
      C + "/missing/../../com.brevik.quillory-evil/x",
      C + "/missing/deeper/../../../../../outside/secret.txt",
      C + "/loop",
      C + "/loop/x",
      T + "/escape/passwd",
      T + "/chain/secret.txt",
      T + "%2F..%2F..%2Foutside%2Fsecret.txt",
      T + "/..%2F..%2F/../../outside/secret.txt",
      "//" + root.substr(1) + "/outside/secret.txt",
      root + "/./outside/secret.txt",
      C + "//..//..//..//outside/secret.txt",
      C + "/ok\0/../../../../outside/secret.txt"s,
      C + "/x\0"s,
      "home/.config/com.brevik.quillory/x",
      "./x",
      "../x",
      "",
      "~/.config/com.brevik.quillory/x",
      "$APPCONFIG/x",
      "/etc/passwd",
      "/",
      home,
      home + "/.config",
  };
  for (const char* key : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|remove", "plugin:fs|mkdir"})
    for (const auto& path : corpus) EXPECT_FALSE(allows(key, path)) << key << " " << path;
}

TEST_F(Scopes, EncodedSeparatorsStayLiteralNames) {
  const std::string& C = folders.appConfig;
  // normalise_path leaves %2F undecoded, so the whole string stays a single path component.
  EXPECT_EQ(normalise_path(C + "/..%2F..%2Fetc"), C + "/..%2F..%2Fetc");
  EXPECT_TRUE(allows("plugin:fs|write_file", C + "/..%2F..%2Fetc"));  // a strange name, but inside
}

TEST_F(Scopes, EmptyOrRootFolderMatchesNothing) {
  BaseFolders bare = folders;
  bare.temp = "";
  bare.download = "/";
  bare.document = "";
  bare.desktop = "//";
  ScopePolicy narrow(bare, picked);
  auto write = scope("plugin:fs|write_file");
  for (const std::string& path : {"/etc/x"s, "/x.pdf"s, outside + "/a.pdf", folders.temp + "/a.pdf"})
    EXPECT_FALSE(narrow.allows_path(write, path)) << path;
  EXPECT_TRUE(narrow.allows_path(write, folders.appConfig + "/a"));
}

// Expected results are absolute, with repeated slashes and . dropped, .. applied lexically and
// never above /, and links followed; relative or empty input, an embedded NUL or a link loop gives
// nullopt. Every result must normalise to itself.
TEST_F(Scopes, NormalisedForms) {
  const std::string& C = folders.appConfig;
  // The seventh case climbs past root to its parent and back in by root's last component, ending
  // at root/m.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../..", "/"},
      {root + "/n/./b//c/", root + "/n/b/c"},
      {root + "/n/../m", root + "/m"},
      {root + "/n/../../" + root.substr(root.rfind('/') + 1) + "/m", root + "/m"},
      {C + "/link-out/secret.txt", outside + "/secret.txt"},
      {C + "/secret-link", outside + "/secret.txt"},
      {C + "/missing/../link-out", outside},
      {C + "/rel-link/x", C + "-evil/x"},
      {outside + "/to-config/backups", C + "/backups"},
      {"relative/path", std::nullopt},
      {"", std::nullopt},
      {"/a\0b"s, std::nullopt},
      {C + "/loop/x", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    auto normal = normalise_path(input);
    EXPECT_EQ(normal, expected) << input;
    if (normal) {
      EXPECT_EQ(normalise_path(*normal), normal) << input;
    }
  }
}

TEST_F(Scopes, OpenUrlSchemes) {
  auto open = scope("plugin:opener|open_url");
  const std::pair<std::string, bool> cases[] = {
      {"https://bank.example.com/login", true},
      {"http://bank.example", true},
      {"HTTPS://BANK.EXAMPLE/a/b?c=d#e", true},
      {"Mailto:teller@bank.example", true},
      {"tel:+15551234567", true},
      {"https://", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://bank.example", false},
      {"data:text/html,<b>x</b>", false},
      {"httpsx://bank.example", false},
      {"xhttps://bank.example", false},
      {" https://bank.example", false},
      {"https:bank.example", false},
      {"https", false},
      {"", false},
      {"https://bank.example\n", false},
      {"https://a\0file:///etc/passwd"s, false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(policy->allows_url(open, address), allowed) << address;
  // Address entries never grant a path.
  EXPECT_FALSE(policy->allows_path(open, folders.temp + "/a.pdf"));
}

TEST_F(Scopes, BridgeRefusesUngrantedCallsButNotHostCommands) {
  const CommandTable commands({stand_in_row("master_key", [](const Reply& reply) { reply(Response::value("key")); })});
  CommandBridge bridge(grants, commands, folders);
  register_stand_ins(bridge, commands);
  // Each call sets the window and the page origin; the reply is expected before dispatch returns,
  // otherwise the call records a failure and returns a no-answer text.
  auto call = [&](const std::string& command, const std::string& window, bool fromApp) {
    Request request;
    request.command = command;
    request.window = window;
    std::optional<Response> answer;
    bridge.dispatch(std::move(request), fromApp, [&](Response r) { answer = std::move(r); });
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(Response::fail("no answer"));
  };
  // Plugin keys are refused by the grant table with the ACL text, whether for the wrong window, a
  // remote page or a command never granted; master_key is not in the table, yet it runs and
  // answers.
  EXPECT_EQ(call("plugin:fs|read_file", "settings", true).error, "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|read_file", "main", false).error, "Command plugin:fs|read_file not allowed by ACL");
  EXPECT_EQ(call("plugin:fs|chmod", "main", true).error, "Command plugin:fs|chmod not allowed by ACL");
  auto host = call("master_key", "main", true);
  ASSERT_TRUE(host.ok()) << host.error;
  EXPECT_EQ(host.json, "key");
}

}  // namespace
}  // namespace quillory
