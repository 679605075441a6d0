/*
 * Tests unpacking an update package, swapping the installed tree with a staged one, and deciding
 * whether an install folder may be updated. InstallFolder gives each test a new folder under /tmp
 * holding an empty "unpacked" folder; unpack writes make_tar's bytes for the entries to
 * root/package and unpacks them there, and snapshot maps each relative path to its content, so
 * whole trees compare in one assertion. Bad or oversized packages must fail with a fixed text and
 * leave nothing outside, and a swap either exchanges both trees or changes neither.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/updater/install_tree.h"
#include "core/updater/unpack.h"
#include "services_harness.h"
#include "updater_test_support.h"

namespace quillory {
namespace {

using namespace updatertest;
namespace fs = std::filesystem;

class InstallFolder : public ::testing::Test {
 protected:
  InstallFolder() {
    char pattern[] = "/tmp/quillory-install-XXXXXX";
    root = mkdtemp(pattern);
    fs::create_directories(root + "/unpacked");
  }
  ~InstallFolder() override {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, ignored);
    fs::remove_all(root);
  }

  std::optional<std::string> unpack(const std::vector<TarEntry>& entries, const UnpackLimits& limits = {}) {
    testing::write_text(root + "/package", make_tar(entries));
    return unpack_package(root + "/package", root + "/unpacked", limits);
  }

  // Every path below `folder` with its file's text ("/" for a folder, "->target" for a link).
  static std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> seen;
    // The iterator does not descend through links by default, and is_symlink is tested before
    // is_directory (which follows links), so a link to a folder is recorded as its target text.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      std::string name = item.path().lexically_relative(folder).string();
      if (item.is_symlink()) seen[name] = "->" + fs::read_symlink(item.path()).string();
      else if (item.is_directory()) seen[name] = "/";
      else seen[name] = testing::read_text(item.path());
    }
    return seen;
  }

  std::string root;
};

TEST_F(InstallFolder, UnpacksTheTreeWithItsModes) {
  // The entry "./quillory" lands as "quillory", and the link target "fonts" is kept as written,
  // relative to the resources folder.
  ASSERT_EQ(unpack({{"./quillory", TarEntry::File, "program", 0755},
                    {"resources/", TarEntry::Dir, ""},
                    {"resources/fonts/micr-e13b.ttf", TarEntry::File, "font"},
                    {"resources/current", TarEntry::Symlink, "fonts"}}),
            std::nullopt);
  EXPECT_EQ(snapshot(root + "/unpacked"),
            (std::map<std::string, std::string>{{"quillory", "program"},
                                                {"resources", "/"},
                                                {"resources/current", "->fonts"},
                                                {"resources/fonts", "/"},
                                                {"resources/fonts/micr-e13b.ttf", "font"}}));
  // The program's 0755 must come out exactly as owner all plus read and exec for group and others.
  EXPECT_TRUE(fs::status(root + "/unpacked/quillory").permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                                         fs::perms::group_exec | fs::perms::others_read |
                                                                         fs::perms::others_exec));
}

TEST_F(InstallFolder, RefusesHostileEntriesAndWritesNothingOutside) {
  fs::create_directories(root + "/unpacked/sub");
  struct Case {
    std::vector<TarEntry> entries;
    std::string failure;
  };
  // For "sub/up": written out, sub/../here/.. is the tree itself, but "here" leads to the tree, so
  // here/.. is the folder above it. For "twice", the second entry fails with the system's text
  // instead of overwriting the first.
  const std::vector<Case> cases = {
      {{{"../escaped", TarEntry::File, "x"}}, "the update package holds a path outside its tree: ../escaped"},
      {{{"sub/../../escaped", TarEntry::File, "x"}},
       "the update package holds a path outside its tree: sub/../../escaped"},
      {{{(root + "/escaped"), TarEntry::File, "x"}}, "the update package holds a path outside its tree: " + root +
                                                          "/escaped"},
      {{{"out", TarEntry::Symlink, "../escaped"}}, "the update package links outside its tree: out"},
      {{{"sub/out", TarEntry::Symlink, "../../escaped"}}, "the update package links outside its tree: sub/out"},
      {{{"abs", TarEntry::Symlink, "/etc"}}, "the update package links outside its tree: abs"},
      // Inside as written, outside once the first link is followed.
      {{{"here", TarEntry::Symlink, "."}, {"sub/up", TarEntry::Symlink, "../here/.."}},
       "the update package links outside its tree: sub/up"},
      {{{"hop", TarEntry::Symlink, "sub"}, {"hop/file", TarEntry::File, "x"}},
       "the update package writes through a link or a file: hop"},
      {{{"null", TarEntry::CharDevice, ""}}, "the update package holds a device or another special file: null"},
      {{{"pipe", TarEntry::Fifo, ""}}, "the update package holds a device or another special file: pipe"},
      {{{"a", TarEntry::File, "x"}, {"b", TarEntry::Hardlink, "a"}}, "the update package holds a hard link: b"},
      {{{"twice", TarEntry::File, "x"}, {"twice", TarEntry::File, "y"}}, "could not write twice: File exists"},
      {{{"dangling", TarEntry::Symlink, "missing"}}, "the update package holds a link that leads nowhere: dangling"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new unpacked folder with "sub", and symlink_status counts even a
    // dangling link named "escaped" as written outside.
    fs::remove_all(root + "/unpacked");
    fs::create_directories(root + "/unpacked/sub");
    EXPECT_EQ(unpack(c.entries), c.failure);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/escaped"))) << c.failure;
  }
}

// Three entries against a limit of two; then, with the limits reset so only the byte limit
// applies, two 6-byte files make 12 bytes against 10.
TEST_F(InstallFolder, RefusesPackagesBeyondTheLimits) {
  UnpackLimits limits;
  limits.maxEntries = 2;
  EXPECT_EQ(unpack({{"a", TarEntry::File, ""}, {"b", TarEntry::File, ""}, {"c", TarEntry::File, ""}}, limits),
            "the update package holds too many files");
  fs::remove_all(root + "/unpacked");
  fs::create_directories(root + "/unpacked");
  limits = {};
  limits.maxBytes = 10;
  EXPECT_EQ(unpack({{"a", TarEntry::File, "123456"}, {"b", TarEntry::File, "123456"}}, limits),
            "the update package unpacks to more than an update may hold");
}

TEST_F(InstallFolder, RefusesWhatIsNotACompressedTar) {
  testing::write_text(root + "/package", "plain text, not an archive");
  // A damaged gzip stream for which the archive library gives no text.
  const std::string damaged = std::string(QUILLORY_SOURCE_DIR) + "/tests/fixtures/updater/damaged.tar.gz";
  for (const std::string& package : {root + "/package", damaged}) {
    auto failure = unpack_package(package, root + "/unpacked");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("the update package is", 0), 0u) << *failure;
  }
}

// The entry holds 13 bytes of data in a file 8 << 20 = 8388608 bytes long; everything after those
// 13 bytes must read back as zeros.
TEST_F(InstallFolder, ASparseFileEndingInAHoleGetsItsWholeSize) {
  ASSERT_EQ(unpack({{"quillory", TarEntry::Sparse, "program start", 0755, 8 << 20}}), std::nullopt);
  EXPECT_EQ(fs::file_size(root + "/unpacked/quillory"), 8u << 20);
  const std::string content = testing::read_text(root + "/unpacked/quillory");
  EXPECT_EQ(content.substr(0, 13), "program start");
  EXPECT_EQ(content.find_first_not_of('\0', 13), std::string::npos);
}

// The real operations; the exchange fails as a file system without it would.
class NoExchangeTreeOps : public SystemTreeOps {
 public:
  // Setting errno to EINVAL before returning false is what makes the swap's failure end in
  // "Invalid argument".
  bool exchange(const std::string&, const std::string&) override {
    errno = EINVAL;
    return false;
  }
};

TEST_F(InstallFolder, TheSwapExchangesTheTreesInOneStepOrChangesNothing) {
  const std::string installed = root + "/quillory", staged = root + "/staged";
  auto lay_out = [&] {
    fs::remove_all(installed), fs::remove_all(staged);
    fs::create_directories(installed + "/resources");
    testing::write_text(installed + "/quillory", "old program");
    testing::write_text(installed + "/resources/font", "old font");
    fs::create_directories(staged);
    testing::write_text(staged + "/quillory", "new program");
  };
  lay_out();
  // These snapshots, taken before either swap, are the reference for both the refused and the real
  // exchange.
  const auto old = snapshot(installed), fresh = snapshot(staged);

  NoExchangeTreeOps refusing;
  EXPECT_EQ(swap_install_tree(refusing, staged, installed),
            "could not exchange the installed version with the new one in " + root + ": Invalid argument");
  EXPECT_EQ(snapshot(installed), old);
  EXPECT_EQ(snapshot(staged), fresh);

  SystemTreeOps real;
  EXPECT_EQ(swap_install_tree(real, staged, installed), std::nullopt);
  EXPECT_EQ(snapshot(installed), fresh);
  EXPECT_EQ(snapshot(staged), old);  // kept whole for the restart's trial
}

// As root every folder is writable, so the check runs as an ordinary user.
std::optional<std::string> refusal_as_user(const std::string& folder) {
  // As an ordinary user the check runs directly; only root forks a child at uid and gid 65534.
  if (geteuid() != 0) return install_folder_refusal(folder, "quillory", "");
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    // The group is dropped first, since once the user id changes the process can no longer change
    // its group; an empty text stands for no refusal.
    std::string text = setgid(65534) == 0 && setuid(65534) == 0
                           ? install_folder_refusal(folder, "quillory", "").value_or("")
                                                                  : "could not drop privileges";
    ssize_t ignored = write(pipeEnds[1], text.data(), text.size());
    (void)ignored;
    // _exit leaves the forked copy of the test process without running its exit handlers.
    _exit(0);
  }
  // The parent closes its own write end, or the read loop would never see end of file.
  close(pipeEnds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  // An empty text and no refusal come out the same, as nullopt.
  return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

TEST_F(InstallFolder, RefusesAnInstallFolderTheUserCannotChange) {
  // A system install: owned by another user, or a parent the user cannot write.
  const std::string system = root + "/usr/lib/quillory";
  fs::create_directories(system);
  fs::permissions(root, fs::perms::all);
  fs::permissions(root + "/usr", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  // As an ordinary user the parent of the system folder loses write permission; as root the child
  // at 65534 owns none of it, and root is left open to all so it can reach it.
  if (geteuid() != 0) fs::permissions(root + "/usr/lib", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(refusal_as_user(system),
            "Quillory is installed in " + system +
                ", which this user cannot change: it was installed by the system's package manager. "
                "Install the new version with the package manager.");
  // The user's own install.
  const std::string own = root + "/home/lib/quillory";
  fs::create_directories(own);
  // As root, the user's own install and its parent are handed to uid 65534, the user the child
  // runs as.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((root + "/home/lib").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    fs::permissions(root + "/home", fs::perms::all);
  }
  EXPECT_EQ(refusal_as_user(own), std::nullopt);
}

// The query path is the third argument: the tree counts as packaged only for the program name
// "quillory", and a query path that leads to no program gives no refusal. No process is forked
// here, so the refusal also holds when the test runs as root.
TEST_F(InstallFolder, RefusesATreeThatBelongsToASystemPackageEvenForRoot) {
  const std::string tree = root + "/usr/lib/quillory";
  fs::create_directories(tree);
  const std::string query = write_package_query(root + "/dpkg-query", tree + "/quillory", "quillory, quillory-data");
  EXPECT_EQ(install_folder_refusal(tree, "another-program", query), std::nullopt);
  EXPECT_EQ(install_folder_refusal(tree, "quillory", query),
            "Quillory is installed in " + tree +
                " by the system's package manager (package quillory, quillory-data). Install the new version with "
                "the package manager.");
  // Without a package manager the tree is the user's.
  EXPECT_EQ(install_folder_refusal(tree, "quillory", root + "/no-such-program"), std::nullopt);
}

}  // namespace
}  // namespace quillory
