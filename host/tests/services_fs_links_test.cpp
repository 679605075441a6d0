// Links planted where the program writes, and folders swapped for links while
// it works: a write lands at the name it was given and nothing is written
// outside the scopes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/services/fs_service.h"
#include "core/services/held_folder.h"
#include "core/services/path_service.h"
#include "platform/linux/private_temp.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

namespace fs = std::filesystem;

class FsLinksTest : public ServiceHarness {
 protected:
  FsLinksTest() {
    folders.ownTemp = make_private_temp_folder(folders.temp);
    policy = std::make_unique<ScopePolicy>(folders, picked);
  }

  // Where the interface puts a printed document: the temporary folder the
  // path service names, joined with "{name}-{ms}.pdf".
  std::string next_pdf(const std::string& name) {
    Response folder = call(paths, "plugin:path|resolve_directory", {{"directory", "Temp"}});
    EXPECT_TRUE(folder.ok()) << folder.error;
    return call(paths, "plugin:path|join", {{"paths", {folder.json, name + "-1700000000000.pdf"}}}).json;
  }

  Response write(const std::string& path, const std::string& text, bool append = false) {
    return call(fs, "plugin:fs|write_file", {{"path", path}, {"options", {{"append", append}}}}, bytes(text));
  }
  Response remove(const std::string& path, bool recursive) {
    return call(fs, "plugin:fs|remove", {{"path", path}, {"options", {{"recursive", recursive}}}});
  }

  static bool is_link(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }
  static bool is_regular(const std::string& path) { return fs::is_regular_file(fs::symlink_status(path)); }

  PathService paths;
  FsService fs;
};

const std::string kPdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";

TEST_F(FsLinksTest, PdfsGoInThePrivateTemporaryFolder) {
  const std::string pdf = next_pdf("checks-Main");
  EXPECT_EQ(fs::path(pdf).parent_path(), folders.ownTemp);
  EXPECT_EQ(fs::path(folders.ownTemp).parent_path(), folders.temp);
  ASSERT_TRUE(write(pdf, kPdf).ok());
  EXPECT_EQ(read_text(pdf), kPdf);
}

// Another local user plants links named like the next PDF. The write answers,
// the file the link led to stays byte for byte, and the name is now a file of
// its own holding the PDF.
TEST_F(FsLinksTest, ALinkPlantedAtTheNameIsReplacedNeverWrittenThrough) {
  const std::string database = at("config/quillory.db");
  const std::string databaseBytes = std::string("SQLite format 3\0", 16) + std::string(4080, '\x01');
  write_text(database, databaseBytes);
  write_text(at("outside/victim"), "someone else's file");
  struct Case {
    const char* what;
    std::string name;
    std::string target;
    bool append;
  };
  const Case cases[] = {
      {"the next PDF's name, to the database", next_pdf("checks-Main"), database, false},
      {"appending, to the database", next_pdf("check-1042"), database, true},
      {"the shared temporary folder, out of every scope", at("temp/checks-Main-1700000000001.pdf"), at("outside/victim"),
       false},
      {"appending in the shared folder, out of every scope", at("temp/check-7-1700000000002.pdf"),
       at("outside/victim"), true},
      {"to a file not there yet, out of every scope", at("temp/test-check-1700000000003.pdf"), at("outside/new"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_symlink(c.target, c.name);
    Response answer = write(c.name, kPdf, c.append);
    EXPECT_TRUE(answer.ok()) << answer.error;
    EXPECT_TRUE(is_regular(c.name));
    EXPECT_EQ(read_text(c.name), kPdf);
  }
  EXPECT_EQ(read_text(database), databaseBytes);
  EXPECT_EQ(read_text(at("outside/victim")), "someone else's file");
  EXPECT_FALSE(fs::exists(at("outside/new")));
}

TEST_F(FsLinksTest, AFinalNameThatIsNoNameIsRefused) {
  for (const std::string& path : {at("temp/."), at("temp/.."), at("temp/a/.."), std::string("/")}) {
    EXPECT_EQ(error_of(write(path, "x")), "forbidden path: " + path) << path;
    EXPECT_EQ(error_of(remove(path, true)), "forbidden path: " + path) << path;
  }
  EXPECT_TRUE(fs::is_directory(at("temp")));
  EXPECT_EQ(error_of(write(at("temp/a.pdf/"), "x")),
            "failed to write file at path: " + at("temp/a.pdf/") + " with error: Is a directory");
  EXPECT_FALSE(fs::exists(at("temp/a.pdf")));
}

// Removing a link removes the link; its target, inside the scopes or out of
// them, stays, and a recursive removal never follows a link out of the tree.
TEST_F(FsLinksTest, RemoveTakesTheLinkNotItsTarget) {
  write_text(at("config/target"), "kept");
  write_text(at("outside/secret"), "secret");
  fs::create_directories(at("outside/folder/inner"));
  write_text(at("outside/folder/inner/file"), "outside");
  fs::create_symlink(at("config/target"), at("config/link"));
  fs::create_symlink(at("outside/folder"), at("config/folder-link"));
  fs::create_directories(at("config/tree/deep"));
  fs::create_symlink(at("outside/folder"), at("config/tree/deep/out"));
  fs::create_symlink(at("outside/secret"), at("config/tree/secret"));

  EXPECT_TRUE(remove(at("config/link"), false).ok());
  EXPECT_TRUE(remove(at("config/folder-link"), true).ok());
  EXPECT_TRUE(remove(at("config/tree"), true).ok());
  for (const char* gone : {"config/link", "config/folder-link", "config/tree"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(at(gone)))) << gone;
  EXPECT_EQ(read_text(at("config/target")), "kept");
  EXPECT_EQ(read_text(at("outside/secret")), "secret");
  EXPECT_EQ(read_text(at("outside/folder/inner/file")), "outside");
}

// Reads still follow a final link, and are checked where it leads.
TEST_F(FsLinksTest, ReadsFollowTheLinkAndAreCheckedAtItsTarget) {
  write_text(at("config/real.db"), "data");
  write_text(at("outside/secret"), "secret");
  fs::create_symlink(at("config/real.db"), at("config/alias.db"));
  fs::create_symlink(at("outside/secret"), at("config/door"));
  EXPECT_EQ(answered_bytes(call(fs, "plugin:fs|read_file", {{"path", at("config/alias.db")}})), bytes("data"));
  EXPECT_EQ(call(fs, "plugin:fs|exists", {{"path", at("config/alias.db")}}).json, true);
  EXPECT_EQ(error_of(call(fs, "plugin:fs|read_file", {{"path", at("config/door")}})),
            "forbidden path: " + at("config/door"));
  EXPECT_EQ(error_of(call(fs, "plugin:fs|exists", {{"path", at("config/door")}})),
            "forbidden path: " + at("config/door"));
}

// A thread keeps exchanging a folder inside an allowed one with a link to a
// folder outside the scopes while writes go on: none may land outside. Bounded
// by a count of writes, not by time; how many got through is not asserted,
// only where they went.
TEST_F(FsLinksTest, AFolderSwappedForALinkDuringWritesLetsNothingOut) {
  fs::create_directories(at("config/swap"));
  fs::create_directories(at("outside/target"));
  fs::create_symlink(at("outside/target"), at("config/spare"));
  std::atomic<bool> writing{true};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string a = at("config/swap"), b = at("config/spare");
    while (writing.load()) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  constexpr int kWrites = 1000;
  int written = 0;
  for (int i = 0; i < kWrites; ++i) {
    const std::string name = at("config/swap/page-" + std::to_string(i) + ".pdf");
    if (i % 2 == 0 ? write(name, kPdf).ok() : write(name, kPdf, true).ok()) ++written;
    if (i % 3 == 0) remove(at("config/swap/page-" + std::to_string(i) + ".pdf"), false);
    call(fs, "plugin:fs|mkdir", {{"path", at("config/swap/sub-" + std::to_string(i))}, {"options", {{"recursive", true}}}});
  }
  writing = false;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(written, 0);
  std::vector<std::string> escaped;
  for (const auto& entry : fs::recursive_directory_iterator(at("outside/target"))) escaped.push_back(entry.path());
  EXPECT_TRUE(escaped.empty()) << escaped.size() << " entries landed outside the scopes, such as " << escaped.front()
                               << "; " << written << " of " << kWrites << " writes went through";
}

// A folder that became a link after the check fails the operation with a text.
TEST_F(FsLinksTest, AFolderThatIsALinkWhenUsedFailsTheOperation) {
  fs::create_directories(at("outside/target"));
  fs::create_symlink(at("outside/target"), at("config/swap"));
  auto held = hold_entry(at("config/swap/file.pdf"));
  ASSERT_TRUE(std::holds_alternative<HoldFailure>(held));
  EXPECT_EQ(std::get<HoldFailure>(held).text, "a folder on the path has been replaced by a link: swap");
}

class PrivateTempFolder : public ::testing::Test {
 protected:
  PrivateTempFolder() {
    char pattern[] = "/tmp/quillory-private-XXXXXX";
    system = mkdtemp(pattern);
    perUser = system + "/quillory-" + std::to_string(::geteuid());
  }
  ~PrivateTempFolder() override { fs::remove_all(system); }

  // A real folder of this user's, reachable by nobody else.
  static void expect_private(const std::string& folder) {
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, ::geteuid()) << folder;
  }

  std::string system;
  std::string perUser;
};

TEST_F(PrivateTempFolder, IsMadeForThisUserOnly) {
  EXPECT_EQ(make_private_temp_folder(system), perUser);
  expect_private(perUser);
  EXPECT_EQ(make_private_temp_folder(system), perUser);  // the next start takes it again
}

TEST_F(PrivateTempFolder, OneOfThisUsersIsNarrowedTo0700) {
  fs::create_directory(perUser);
  ::chmod(perUser.c_str(), 0777);
  EXPECT_EQ(make_private_temp_folder(system), perUser);
  expect_private(perUser);
}

// A name taken before the program starts (a link, a file, another user's
// folder) is not used: a fresh folder of a unique name is made instead.
TEST_F(PrivateTempFolder, ANamePlantedBeforeItIsNotUsed) {
  const std::string elsewhere = system + "/elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0777);
  struct Case {
    const char* what;
    std::function<bool()> plant;
  };
  const Case cases[] = {
      {"a link to a folder", [&] { return ::symlink(elsewhere.c_str(), perUser.c_str()) == 0; }},
      {"a file", [&] { return ::close(::creat(perUser.c_str(), 0600)) == 0; }},
      {"another user's folder",
       [&] { return ::mkdir(perUser.c_str(), 0777) == 0 && ::chown(perUser.c_str(), ::geteuid() + 1, 0) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(perUser);
    if (!c.plant()) {
      // Only root can give a folder to another user.
      if (::geteuid() != 0) continue;
      ADD_FAILURE() << "could not plant " << c.what;
      continue;
    }
    struct stat before {};
    ::lstat(perUser.c_str(), &before);
    const std::string made = make_private_temp_folder(system);
    EXPECT_NE(made, perUser);
    EXPECT_EQ(fs::path(made).parent_path(), system);
    EXPECT_EQ(fs::path(made).filename().string().rfind("quillory-" + std::to_string(::geteuid()) + "-", 0), 0u);
    expect_private(made);
    struct stat after {};
    ::lstat(perUser.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
  struct stat target {};
  ::stat(elsewhere.c_str(), &target);
  EXPECT_EQ(target.st_mode & 07777, 0777u);
}

}  // namespace
}  // namespace quillory::testing
