/*
 * Tests the path service's join and resolve_directory commands, and the app service's version
 * command, through the service harness. join is expected to normalise purely as text.
 * resolve_directory maps a fixed set of case-sensitive names to the base folders and normalises
 * any relative path it is given. Tests that change the harness's folders rebuild the policy
 * afterwards so that their calls see the change.
 */
#include "core/args.h"
#include "core/services/app_service.h"
#include "core/services/path_service.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

class PathServiceTest : public ServiceHarness {
 protected:
  Response join(Json parts) { return call(paths, "plugin:path|join", {{"paths", parts}}); }
  Response resolve(Json args) { return call(paths, "plugin:path|resolve_directory", args); }
  PathService paths;
};

TEST_F(PathServiceTest, JoinNormalisesByText) {
  // The cases, in order: duplicate slashes, "." and a trailing slash vanish, and ".." removes the
  // part before it. ".." at the root stays at "/". An absolute part starts the path again. A
  // relative path keeps the ".." it cannot cancel: in a,..,..,b the first ".." cancels a, the
  // second is kept, and the result is ../b. Empty parts are skipped, and an empty result becomes
  // ".".
  const std::pair<Json, const char*> cases[] = {
      {{"/tmp", "check-1042-1.pdf"}, "/tmp/check-1042-1.pdf"},
      {{"/home/u/.config/com.brevik.quillory/", "backups", "x.qlrbak"},
       "/home/u/.config/com.brevik.quillory/backups/x.qlrbak"},
      {{"/a//b/", "./c/"}, "/a/b/c"},
      {{"/a/b", "../c"}, "/a/c"},
      {{"/a", "../../.."}, "/"},
      {{"/a", "/etc", "x"}, "/etc/x"},
      {{"a", "..", "..", "b"}, "../b"},
      {{"a", "", "b"}, "a/b"},
      {{"a", ".."}, "."},
      {Json::array(), "."},
  };
  for (const auto& [parts, joined] : cases) EXPECT_EQ(join(parts).json, joined) << parts;
}

// The program's own temporary files go in its private folder, where another
// user cannot plant a name first.
TEST_F(PathServiceTest, TempIsThePrivateFolderWhenThereIsOne) {
  // Setting ownTemp and rebuilding the policy makes "Temp" resolve to the private folder. The
  // other names still resolve as before.
  folders.ownTemp = folders.temp + "/quillory-1000";
  policy = std::make_unique<ScopePolicy>(folders, picked);
  EXPECT_EQ(resolve({{"directory", "Temp"}}).json, folders.ownTemp);
  EXPECT_EQ(resolve({{"directory", "Temp"}, {"path", "a.pdf"}}).json, folders.ownTemp + "/a.pdf");
  EXPECT_EQ(resolve({{"directory", "AppConfig"}}).json, folders.appConfig);
}

TEST_F(PathServiceTest, ResolveDirectoryNamesEveryBaseFolder) {
  const std::pair<const char*, std::string> cases[] = {
      {"AppConfig", folders.appConfig}, {"AppData", folders.appData},   {"AppLocalData", folders.appLocalData},
      {"AppCache", folders.appCache},   {"AppLog", folders.appLog},     {"Temp", folders.temp},
      {"Download", folders.download},   {"Document", folders.document}, {"Desktop", folders.desktop},
      {"Resource", folders.resource},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(resolve({{"directory", name}}).json, folder) << name;
  // The path argument is normalised as well: backups/.. cancels out.
  EXPECT_EQ(resolve({{"directory", "AppConfig"}, {"path", "backups/../restore-staged.db"}}).json,
            folders.appConfig + "/restore-staged.db");
}

TEST_F(PathServiceTest, UnknownOrMissingFolderIsRefused) {
  EXPECT_EQ(error_of(resolve({{"directory", "Home"}})), "unknown base directory: Home");
  // Names match only in their exact case.
  EXPECT_EQ(error_of(resolve({{"directory", "appconfig"}})), "unknown base directory: appconfig");
  // An empty folder stands for one the system lacks, and it is reported with a different message
  // from an unknown name.
  folders.desktop.clear();
  policy = std::make_unique<ScopePolicy>(folders, picked);
  EXPECT_EQ(error_of(resolve({{"directory", "Desktop"}})), "this system has no Desktop folder");
}

TEST_F(PathServiceTest, WrongArgumentsAreRefused) {
  // Each case has a missing or wrongly typed argument, and each throws from start instead of
  // answering.
  const std::pair<const char*, Json> cases[] = {
      {"join", Json::object()},
      {"join", {{"paths", "/tmp"}}},
      {"join", {{"paths", {"/tmp", 3}}}},
      {"resolve_directory", Json::object()},
      {"resolve_directory", {{"directory", 12}}},
      {"resolve_directory", {{"directory", "Temp"}, {"path", false}}},
  };
  for (const auto& [command, args] : cases)
    EXPECT_THROW(start(paths, std::string("plugin:path|") + command, args), ArgumentError) << args;
}

TEST_F(PathServiceTest, AppVersion) {
  AppService app;
  // The version the build gives the program, from its one place in host/CMakeLists.txt.
  EXPECT_EQ(call(app, "plugin:app|version", Json::object()).json, QUILLORY_VERSION);
  // An unknown command answers with an error instead of throwing.
  EXPECT_EQ(error_of(call(app, "plugin:app|name", Json::object())), "command name is not offered by the app service");
}

}  // namespace
}  // namespace quillory::testing
