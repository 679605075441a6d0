/*
 * Tests `linux_base_folders` in a controlled environment. Before each test the fixture saves and
 * unsets HOME, the XDG base variables and TMPDIR, then points HOME at a fresh temporary folder.
 * Afterwards it restores each variable, or unsets it if it was absent, and deletes that folder.
 * Tests set variables or write user-dirs.dirs under a config home, call `linux_base_folders`, and
 * compare the resulting paths.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/linux/xdg_folders.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

// Every variable a test here sets is in this list, so TearDown puts each one back.
const char* const kVariables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                  "XDG_CACHE_HOME", "XDG_STATE_HOME",  "TMPDIR"};

// A temporary HOME; the environment is put back afterwards.
class XdgFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // `nullopt` records an unset variable, so TearDown can tell it apart from one that was set
      // but empty.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(name);
    }
    char pattern[] = "/tmp/quillory-xdg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home = pattern;
    ::setenv("HOME", home.c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fs::remove_all(home);
  }

  void write_user_dirs(const std::string& configHome, const std::string& text) {
    fs::create_directories(configHome);
    // Replaces the file's contents on each call, so one test can write it twice.
    std::ofstream(configHome + "/user-dirs.dirs") << text;
  }

  std::string home;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(XdgFolders, DefaultsUnderHome) {
  auto f = linux_base_folders("com.brevik.quillory");
  EXPECT_EQ(f.appConfig, home + "/.config/com.brevik.quillory");
  EXPECT_EQ(f.appData, home + "/.local/share/com.brevik.quillory");
  // The local data folder is the same as the data folder.
  EXPECT_EQ(f.appLocalData, f.appData);
  EXPECT_EQ(f.appCache, home + "/.cache/com.brevik.quillory");
  EXPECT_EQ(f.appLog, home + "/.local/share/com.brevik.quillory/logs");
  EXPECT_EQ(f.webviewData, home + "/.local/share/com.brevik.quillory/webview");
  EXPECT_EQ(f.webviewCache, home + "/.cache/com.brevik.quillory/webview");
  // With TMPDIR unset, the temporary folder is /tmp.
  EXPECT_EQ(f.temp, "/tmp");
  EXPECT_EQ(f.download, "");  // no user-dirs.dirs: no user folders
  EXPECT_EQ(f.document, "");
  EXPECT_EQ(f.desktop, "");
}

TEST_F(XdgFolders, AbsoluteXdgValuesWinRelativeOrEmptyOnesAreIgnored) {
  ::setenv("XDG_CONFIG_HOME", (home + "/cfg/").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "//data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  ::setenv("TMPDIR", (home + "/t").c_str(), 1);
  // A trailing slash and a doubled slash are normalized away ("cfg/" gives cfg/id, "//data" gives
  // /data/id). The relative XDG_CACHE_HOME falls back to ~/.cache.
  auto f = linux_base_folders("id");
  EXPECT_EQ(f.appConfig, home + "/cfg/id");
  EXPECT_EQ(f.appData, home + "/data/id");
  EXPECT_EQ(f.webviewData, home + "/data/id/webview");
  EXPECT_EQ(f.appLog, home + "/data/id/logs");
  EXPECT_EQ(f.appCache, home + "/.cache/id");
  EXPECT_EQ(f.temp, home + "/t");

  ::setenv("XDG_CONFIG_HOME", "", 1);
  ::setenv("TMPDIR", "tmp", 1);
  // An empty XDG_CONFIG_HOME and a relative TMPDIR both fall back to their defaults.
  f = linux_base_folders("id");
  EXPECT_EQ(f.appConfig, home + "/.config/id");
  EXPECT_EQ(f.temp, "/tmp");
}

TEST_F(XdgFolders, UserFoldersFromUserDirsFile) {
  // Leading and trailing spaces on a line are tolerated, escaped quotes become quotes, $HOME is
  // expanded, and the trailing slash of /srv/docs/ is dropped.
  write_user_dirs(home + "/.config",
                  "# written by xdg-user-dirs-update\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "  XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Downloads\\\"\"  \n"
                  "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  auto f = linux_base_folders("id");
  EXPECT_EQ(f.desktop, home + "/Desktop");
  EXPECT_EQ(f.download, home + "/My \"Downloads\"");
  EXPECT_EQ(f.document, "/srv/docs");
}

TEST_F(XdgFolders, UserFoldersThatAreDisabledOrMalformedAreEmpty) {
  ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  write_user_dirs(home + "/cfg",
                  "XDG_DESKTOP_DIR=\"$HOME/\"\n"    // disabled: the home folder itself
                  "XDG_DOWNLOAD_DIR=Downloads\n"    // not quoted
                  "XDG_DOCUMENTS_DIR=\"docs\"\n");  // relative
  auto f = linux_base_folders("id");
  EXPECT_EQ(f.desktop, "");
  EXPECT_EQ(f.download, "");
  EXPECT_EQ(f.document, "");

  // "/" gives empty, and so does $HOMEWORK, so $HOME is expanded only as a whole name.
  write_user_dirs(home + "/cfg", "XDG_DESKTOP_DIR=\"/\"\nXDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n");
  f = linux_base_folders("id");
  EXPECT_EQ(f.desktop, "");
  EXPECT_EQ(f.document, "");
}

TEST_F(XdgFolders, ResourceIsTheFolderOfTheExecutable) {
  auto f = linux_base_folders("id");
  ASSERT_FALSE(f.resource.empty());
  // The resource folder is compared with the folder of this test binary, resolved through
  // /proc/self/exe.
  EXPECT_EQ(fs::path(f.resource), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace quillory
