/*
 * Tests the fs service's commands (read_file, write_file, exists, remove, mkdir, stat) as the page
 * calls them, against a root whose subfolders play the application's scopes and a place outside
 * all of them. Each command reaches only its own scopes, and paths are checked after normalising
 * and following links. Writes replace a file whole, keep its mode minus execute and set-id bits,
 * leave no temporary file behind, and inside the application folders make files and folders the
 * user's alone. Further tests cover refusals for the application folders themselves and the live
 * database's files, picked files, argument checks, work off the calling thread, non-regular files
 * and a cap on whole reads.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "core/args.h"
#include "core/services/fs_service.h"
#include "services_harness.h"

namespace quillory::testing {
namespace {

// One fs service per test; scopes, the picked set and the folder tree come from the harness.
class FsServiceTest : public ServiceHarness {
 protected:
  Response read(const std::string& path) { return call(fs, "plugin:fs|read_file", {{"path", path}}); }
  // When options are null the argument is left out entirely, so a write without options is also
  // tested.
  Response write(const std::string& path, const std::string& text, Json options = nullptr) {
    Json args = {{"path", path}};
    if (!options.is_null()) args["options"] = options;
    return call(fs, "plugin:fs|write_file", args, bytes(text));
  }
  Response exists(const std::string& path) { return call(fs, "plugin:fs|exists", {{"path", path}}); }

  // Sorted so the comparison ignores directory order; used to show that a write left no temporary
  // file beside its target.
  std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  FsService fs;
};

// Scopes differ per command: temp is writable but not readable or removable, cache is removable,
// log only answers exists, and the web view's folder under local is refused even where local is
// allowed.
TEST_F(FsServiceTest, EachCommandReachesOnlyItsScopes) {
  struct Case {
    const char* command;
    const char* place;  // relative to the root
    bool allowed;
  };
  // "config/../outside/a" shows that a path is normalised before it is checked, so ".." cannot
  // climb out of a scope.
  const Case cases[] = {
      {"read_file", "config/a", true},     {"read_file", "data/a", true},      {"read_file", "document/a", true},
      {"read_file", "temp/a", false},      {"read_file", "outside/a", false},  {"read_file", "local/EBWebView/a", false},
      {"write_file", "config/a", true},    {"write_file", "temp/a", true},     {"write_file", "desktop/a", true},
      {"write_file", "outside/a", false},  {"write_file", "local/EBWebView/a", false},
      {"remove", "config/a", true},        {"remove", "cache/a", true},        {"remove", "temp/a", false},
      {"remove", "outside/a", false},      {"mkdir", "config/a", true},        {"mkdir", "temp/a", false},
      {"mkdir", "outside/a", false},       {"exists", "config/a", true},       {"exists", "log/a", true},
      {"exists", "temp/a", false},         {"exists", "outside/a", false},     {"exists", "config/../outside/a", false},
  };
  for (const auto& c : cases) {
    std::string path = at(c.place);
    const std::string command = c.command;
    // Commands that act on an existing file get one planted, so a refusal is told apart from a
    // missing file.
    const bool needsFile = command == "read_file" || command == "remove" || command == "exists";
    // Each case starts from nothing at its path, so an earlier case's file cannot decide this one.
    std::filesystem::remove_all(path);
    if (needsFile) write_text(path, "old");
    Response answer = call(fs, "plugin:fs|" + command, {{"path", path}}, bytes("new"));
    if (c.allowed) {
      EXPECT_TRUE(answer.ok()) << c.command << " " << c.place << ": " << answer.error;
    } else {
      EXPECT_EQ(error_of(answer), "forbidden path: " + path) << c.command << " " << c.place;
      // A refused command changed nothing: a planted file is still there and none was created
      // where none was planted.
      EXPECT_EQ(std::filesystem::exists(path), needsFile) << c.command << " " << c.place;
    }
  }
}

TEST_F(FsServiceTest, WriteReadExistsRemoveRoundTrip) {
  std::string path = at("config/backup-tmp-1.db");
  // The explicit length keeps the embedded NUL, so all 8 bytes, including 0x00 and 0xff, must come
  // back unchanged.
  ASSERT_TRUE(write(path, std::string("\0\x01\xff data", 8)).ok());
  Response content = read(path);
  // A whole file is answered as a sealed copy, handed on without passing through the host's memory.
  ASSERT_EQ(content.kind, Response::Kind::File);
  // Every seal in required_seals is set on the answered copy; other seals may also be present.
  EXPECT_EQ(fcntl(content.file->fd(), F_GET_SEALS) & required_seals(), required_seals());
  EXPECT_EQ(content.file->bytes(), bytes(std::string("\0\x01\xff data", 8)));
  EXPECT_EQ(exists(path).json, true);

  ASSERT_TRUE(call(fs, "plugin:fs|remove", {{"path", path}}).ok());
  EXPECT_EQ(exists(path).json, false);
  // The error names the path and ends with the system's own text for the failure.
  EXPECT_EQ(error_of(read(path)), "failed to read file at path: " + path + " with error: No such file or directory");
}

// Old content longer than the new must not leave a tail, the 0640 mode is kept, and only the file
// itself remains in the folder.
TEST_F(FsServiceTest, WriteReplacesWholeFileKeepingItsModeAndLeavesNoTemporaryFile) {
  std::string path = at("temp/check-1042.pdf");
  write_text(path, "a much longer old content");
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(write(path, "%PDF").ok());
  EXPECT_EQ(read_text(path), "%PDF");
  struct stat info {};
  ::stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(at("temp")), std::vector<std::string>{"check-1042.pdf"});
}

// A page writing a script over a program must not leave a program that runs it.
TEST_F(FsServiceTest, AWriteNeverCarriesOverExecuteOrSetIdBits) {
  struct Case {
    const char* place;
    mode_t before;
    mode_t after;
  };
  // 0755 and 0700 lose their execute bits, 06755 also loses setuid and setgid and ends at 0644,
  // and 0640 with none of these stays as it was.
  const Case cases[] = {
      {"download/tool.AppImage", 0755, 0644}, {"desktop/backup.desktop", 0755, 0644},
      {"document/scripts/run.sh", 0700, 0600}, {"temp/build.sh", 0755, 0644},
      {"temp/setid", 06755, 0644},            {"temp/plain.pdf", 0640, 0640},
  };
  std::filesystem::create_directories(at("document/scripts"));
  // Both a replace and an append must drop the bits.
  for (bool append : {false, true}) {
    for (const Case& c : cases) {
      const std::string path = at(c.place);
      write_text(path, "#!/bin/sh\n");
      ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
      ASSERT_TRUE(write(path, "echo page\n", {{"append", append}}).ok()) << c.place;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.after) << c.place << (append ? " (append)" : "");
    }
  }
  // A new file takes the usual mode of new files.
  const mode_t mask = ::umask(022);
  // With umask 022 a new file outside the application folders gets 0644.
  ASSERT_TRUE(write(at("temp/new.pdf"), "%PDF").ok());
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(at("temp/new.pdf").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// What the program makes in its own folders holds bank numbers (the database,
// backups, a staged restore): it is the user's alone, whatever the umask and
// whatever an older file or folder there allowed; elsewhere the umask rules.
TEST_F(FsServiceTest, WhatIsMadeInTheApplicationFoldersIsTheUsersAlone) {
  // Umask 022 would leave others read access; the application folders must ignore it.
  const mode_t mask = ::umask(022);
  auto mode_of = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  // Every folder made on the way, not only the last, is 0700.
  ASSERT_TRUE(call(fs, "plugin:fs|mkdir", {{"path", at("config/backups/old")}, {"options", {{"recursive", true}}}}).ok());
  EXPECT_EQ(mode_of(at("config/backups")), 0700u);
  EXPECT_EQ(mode_of(at("config/backups/old")), 0700u);
  // A file created by an append is narrowed like one created by a replace: both 0600.
  ASSERT_TRUE(write(at("config/restore-staged.db"), "db").ok());
  ASSERT_TRUE(write(at("config/backups/safety.qlrbak"), "sealed", {{"append", true}}).ok());
  EXPECT_EQ(mode_of(at("config/restore-staged.db")), 0600u);
  EXPECT_EQ(mode_of(at("config/backups/safety.qlrbak")), 0600u);
  // Made by an older version, open to others: narrowed when written again.
  write_text(at("data/old.db"), "old");
  ::chmod(at("data/old.db").c_str(), 0644);
  std::filesystem::create_directories(at("config/shared"));
  ::chmod(at("config/shared").c_str(), 0755);
  // An existing 0644 file becomes 0600 when written again, and mkdir on an existing 0755 folder
  // narrows it to 0700.
  ASSERT_TRUE(write(at("data/old.db"), "new").ok());
  ASSERT_TRUE(call(fs, "plugin:fs|mkdir", {{"path", at("config/shared")}, {"options", {{"recursive", true}}}}).ok());
  EXPECT_EQ(mode_of(at("data/old.db")), 0600u);
  EXPECT_EQ(mode_of(at("config/shared")), 0700u);
  // Outside them: the umask's modes.
  ASSERT_TRUE(write(at("document/statement.pdf"), "%PDF").ok());
  ASSERT_TRUE(write(at("desktop/receipt.pdf"), "%PDF", {{"append", true}}).ok());
  ::umask(mask);
  // Outside the application folders the umask decides: 0644.
  EXPECT_EQ(mode_of(at("document/statement.pdf")), 0644u);
  EXPECT_EQ(mode_of(at("desktop/receipt.pdf")), 0644u);
}

// An append after a replace adds to the new content, so the file ends as "threefour" with "one"
// and "two" gone.
TEST_F(FsServiceTest, AppendAddsToTheEnd) {
  std::string path = at("config/log.txt");
  ASSERT_TRUE(write(path, "one", {{"append", true}}).ok());
  ASSERT_TRUE(write(path, "two", {{"append", true}}).ok());
  ASSERT_TRUE(write(path, "three", {{"append", false}}).ok());
  ASSERT_TRUE(write(path, "four", {{"append", true}}).ok());
  EXPECT_EQ(read_text(path), "threefour");
}

// 20 MiB (20971520 bytes) whose bytes vary with position and block, so a lost, doubled or
// reordered chunk shows in the comparison.
TEST_F(FsServiceTest, LargeBodyIsWrittenWhole) {
  std::string path = at("temp/large.pdf");
  std::string body(20u << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 31 + (i >> 12));
  ASSERT_TRUE(write(path, body).ok());
  EXPECT_EQ(read_text(path), body);
}

// The file size limit makes the kernel refuse the write part-way, a fault
// that root cannot step around the way it does permission bits.
class FileSizeLimit {
 public:
  // Saves both limits first, then ignores SIGXFSZ, so a write past the limit fails with "File too
  // large" instead of ending the test process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise it
    // again.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit and the signal handler, undoing the constructor.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// A 64 KiB write under a 4096-byte limit fails part-way; the old content stays and no partial or
// temporary file remains.
TEST_F(FsServiceTest, FailedWriteLeavesTheOldFileIntact) {
  std::string path = at("config/ledger.db");
  write_text(path, "good");
  Response answer;
  {
    // The scope ends the limit before read_text and entries run, so they are not cut short
    // themselves.
    FileSizeLimit limit(4096);
    answer = write(path, std::string(64 * 1024, 'x'));
  }
  EXPECT_EQ(error_of(answer), "failed to write file at path: " + path + " with error: File too large");
  EXPECT_EQ(read_text(path), "good");
  EXPECT_EQ(entries(at("config")), std::vector<std::string>{"ledger.db"});
}

TEST_F(FsServiceTest, WriteFailuresNameThePathAndTheSystemError) {
  std::filesystem::create_directories(at("config/folder/inner"));
  struct Case {
    const char* place;
    const char* system;
  };
  // A missing parent folder gives ENOENT's text; a target that is a folder gives EISDIR's.
  const Case cases[] = {
      {"config/missing/a.db", "No such file or directory"},
      {"config/folder", "Is a directory"},
  };
  for (const auto& c : cases) {
    std::string path = at(c.place);
    EXPECT_EQ(error_of(write(path, "x")), "failed to write file at path: " + path + " with error: " + c.system);
  }
  // The failed write over a folder left its contents as they were.
  EXPECT_TRUE(std::filesystem::is_directory(at("config/folder/inner")));
  EXPECT_EQ(entries(at("config/folder")), std::vector<std::string>{"inner"});
}

TEST_F(FsServiceTest, Mkdir) {
  struct Case {
    const char* place;
    bool recursive;
    const char* error;  // system message, or nullptr when it succeeds
  };
  write_text(at("config/file"), "x");
  std::filesystem::create_directories(at("config/there"));
  // Non-recursive mkdir of an existing folder fails with "File exists", but recursive succeeds;
  // without recursive a missing parent fails; recursive over a file fails with "Not a directory".
  const Case cases[] = {
      {"config/backups", false, nullptr},
      {"config/there", true, nullptr},
      {"config/a/b/c", true, nullptr},
      {"config/there", false, "File exists"},
      {"config/x/y", false, "No such file or directory"},
      {"config/file", true, "Not a directory"},
  };
  for (const auto& c : cases) {
    std::string path = at(c.place);
    Response answer = call(fs, "plugin:fs|mkdir", {{"path", path}, {"options", {{"recursive", c.recursive}}}});
    if (c.error)
      EXPECT_EQ(error_of(answer), "failed to create directory at path: " + path + " with error: " + c.error);
    else
      EXPECT_TRUE(answer.ok() && std::filesystem::is_directory(path)) << c.place << ": " << answer.error;
  }
}

TEST_F(FsServiceTest, Remove) {
  std::filesystem::create_directories(at("config/tree/deep"));
  write_text(at("config/tree/deep/f"), "x");
  std::filesystem::create_directories(at("config/empty"));
  // A link inside a removed tree goes; what it points to stays.
  write_text(at("config/kept"), "kept");
  std::filesystem::create_symlink(at("config/kept"), at("config/tree/link"));

  auto remove = [&](const char* place, bool recursive) {
    return call(fs, "plugin:fs|remove", {{"path", at(place)}, {"options", {{"recursive", recursive}}}});
  };
  // Without recursive only a file or an empty folder can go; a folder with contents gives
  // "Directory not empty".
  EXPECT_EQ(error_of(remove("config/tree", false)),
            "failed to remove path: " + at("config/tree") + " with error: Directory not empty");
  EXPECT_EQ(error_of(remove("config/none", false)),
            "failed to remove path: " + at("config/none") + " with error: No such file or directory");
  EXPECT_TRUE(remove("config/empty", false).ok());
  EXPECT_TRUE(remove("config/tree", true).ok());
  EXPECT_FALSE(std::filesystem::exists(at("config/tree")));
  EXPECT_FALSE(std::filesystem::exists(at("config/empty")));
  // The link inside the removed tree went with it, but the file it pointed to stays.
  EXPECT_EQ(read_text(at("config/kept")), "kept");
}

TEST_F(FsServiceTest, RecursiveRemoveOfATreeHoldingTheWebViewDataIsRefused) {
  // The harness has the web view's data under local, so removing local recursively would take it,
  // and the whole call is refused.
  Response answer = call(fs, "plugin:fs|remove", {{"path", at("local")}, {"options", {{"recursive", true}}}});
  EXPECT_EQ(error_of(answer), "forbidden path: " + at("local"));
  EXPECT_TRUE(std::filesystem::is_directory(at("local/EBWebView")));
}

// A file written over the configuration folder made every later start fail.
TEST_F(FsServiceTest, AnApplicationFolderItselfIsNeitherReplacedNorRemoved) {
  write_text(at("config/quillory.db"), "db");
  std::filesystem::create_directories(at("log"));
  // Each application folder itself is refused for both write and remove, while paths inside stay
  // open.
  for (const char* folder : {"config", "data", "local", "cache", "log"}) {
    const std::string path = at(folder);
    const std::string refusal = "forbidden path: " + path + ": an application folder itself cannot be written or removed";
    EXPECT_EQ(error_of(write(path, "x")), refusal);
    // A trailing slash is another spelling of the same folder and gets the same refusal.
    EXPECT_EQ(error_of(write(path + "/", "x", {{"append", true}})), "forbidden path: " + path + "/" +
                                                                        ": an application folder itself cannot be "
                                                                        "written or removed");
    // Recursive removal is checked only by prefix: where the web view's data lies inside, that
    // refusal comes first with its own text.
    EXPECT_EQ(error_of(call(fs, "plugin:fs|remove", {{"path", path}})), refusal);
    // Where the web view's folders lie inside, the tree is refused for them first.
    EXPECT_EQ(error_of(call(fs, "plugin:fs|remove", {{"path", path}, {"options", {{"recursive", true}}}}))
                  .rfind("forbidden path: " + path, 0),
              0u);
    EXPECT_TRUE(std::filesystem::is_directory(path)) << folder;
  }
  EXPECT_EQ(read_text(at("config/quillory.db")), "db");
  EXPECT_TRUE(write(at("config/inside.txt"), "x").ok());
  // A recursive mkdir on an existing application folder succeeds and is no write to it.
  EXPECT_TRUE(call(fs, "plugin:fs|mkdir", {{"path", at("config")}, {"options", {{"recursive", true}}}}).ok());
}

// Deleting the log under the running database lost its recent commits.
TEST_F(FsServiceTest, TheLiveDatabaseFilesAndTheLockAreNeitherWrittenNorRemoved) {
  std::filesystem::create_directories(at("config/sub"));
  // The link from data to config gives one more spelling that reaches the same files.
  std::filesystem::create_directory_symlink(at("config"), at("data/door"));
  for (const char* name : {"quillory.db", "quillory.db-wal", "quillory.db-shm", "quillory.lock"})
    write_text(at("config/") + name, name);
  // Every spelling that names one of them, and a folder made where one is missing.
  for (const char* name : {"quillory.db", "quillory.db-wal", "quillory.db-shm", "quillory.lock"}) {
    // Plain, through "sub/..", with "//./" and through the link: each must be recognised as the
    // same file.
    for (const std::string& path : {at("config/") + name, at("config/sub/../") + name, at("config//./") + name,
                             at("data/door/") + name}) {
      const std::string refusal =
          "forbidden path: " + path + ": the live database's files and lock cannot be written or removed";
      EXPECT_EQ(error_of(write(path, "x")), refusal);
      EXPECT_EQ(error_of(write(path, "x", {{"append", true}})), refusal);
      EXPECT_EQ(error_of(call(fs, "plugin:fs|remove", {{"path", path}})), refusal);
      EXPECT_EQ(error_of(call(fs, "plugin:fs|remove", {{"path", path}, {"options", {{"recursive", true}}}})), refusal);
    }
    EXPECT_EQ(read_text(at("config/") + name), name);
    // Reading them stays open: a backup copies the database and its log.
    EXPECT_TRUE(call(fs, "plugin:fs|read_file", {{"path", at("config/") + name}}).ok());
    // Removed so mkdir could create something at the name; its refusal then shows the name itself
    // is guarded, not only an existing file.
    std::filesystem::remove(at("config/") + name);
    EXPECT_EQ(error_of(call(fs, "plugin:fs|mkdir", {{"path", at("config/") + name}})),
              "forbidden path: " + at("config/") + name + ": the live database's files and lock cannot be written or removed");
    EXPECT_FALSE(std::filesystem::exists(at("config/") + name));
  }
  // The same names elsewhere, and other databases beside it, are ordinary files.
  for (const char* place : {"data/quillory.db", "config/sub/quillory.db-wal", "config/quillory.replaced-1.db",
                            "config/quillory.db-journal", "config/quillory.dbx"}) {
    EXPECT_TRUE(write(at(place), "x").ok()) << place;
    EXPECT_TRUE(call(fs, "plugin:fs|remove", {{"path", at(place)}}).ok()) << place;
  }
}

// A picked path outside every scope can be written, even though it did not exist yet, and read
// back; an unpicked neighbour is refused for both and left unchanged.
TEST_F(FsServiceTest, PickedFileIsAcceptedAnywhereOthersOutsideAreNot) {
  std::string chosen = at("outside/chosen.qlrbak");
  std::string other = at("outside/other.qlrbak");
  write_text(other, "other");
  picked.add(chosen);
  ASSERT_TRUE(write(chosen, "backup").ok());
  EXPECT_EQ(answered_bytes(read(chosen)), bytes("backup"));
  EXPECT_EQ(error_of(read(other)), "forbidden path: " + other);
  EXPECT_EQ(error_of(write(other, "x")), "forbidden path: " + other);
  EXPECT_EQ(read_text(other), "other");
}

// The path is resolved through the link and checked where it leads, outside every scope, so both
// read and write are refused.
TEST_F(FsServiceTest, LinkOutOfAScopeIsFollowedAndRefused) {
  write_text(at("outside/secret"), "secret");
  std::filesystem::create_symlink(at("outside"), at("config/door"));
  std::string through = at("config/door/secret");
  EXPECT_EQ(error_of(read(through)), "forbidden path: " + through);
  EXPECT_EQ(error_of(write(through, "x")), "forbidden path: " + through);
  EXPECT_EQ(read_text(at("outside/secret")), "secret");
}

TEST_F(FsServiceTest, WrongArgumentsAreRefusedBeforeWorkStarts) {
  // Missing path, a path that is no string, options that are no object, non-boolean append or
  // recursive, and a path given under another key.
  const std::pair<const char*, Json> cases[] = {
      {"read_file", Json::object()},
      {"read_file", {{"path", 5}}},
      {"write_file", {{"path", nullptr}}},
      {"write_file", {{"path", at("config/a")}, {"options", "append"}}},
      {"write_file", {{"path", at("config/a")}, {"options", {{"append", "yes"}}}}},
      {"remove", {{"path", at("config/a")}, {"options", {{"recursive", 1}}}}},
      {"mkdir", {{"path", Json::array()}}},
      {"exists", {{"file", at("config/a")}}},
  };
  // The argument check throws on start, before anything is done, so no file appears.
  for (const auto& [command, args] : cases)
    EXPECT_THROW(start(fs, std::string("plugin:fs|") + command, args), ArgumentError) << command << " " << args;
  EXPECT_FALSE(std::filesystem::exists(at("config/a")));
}

TEST_F(FsServiceTest, CommandTheServiceDoesNotOfferIsRefused) {
  // The refusal names the command and the service, even though read_dir is a known kind of file
  // work.
  EXPECT_EQ(error_of(call(fs, "plugin:fs|read_dir", {{"path", at("config")}})),
            "command read_dir is not offered by the fs service");
}

TEST_F(FsServiceTest, FileWorkRunsOffTheCallingThread) {
  write_text(at("config/a"), "text");
  std::promise<std::thread::id> answeredOn;
  Request request;
  request.args = {{"path", at("config/a")}};
  // The reply callback records the thread it ran on; the future blocks until it has run.
  call_command(fs, "read_file", request, context_for("plugin:fs|read_file"),
          [&](Response) { answeredOn.set_value(std::this_thread::get_id()); });
  EXPECT_NE(answeredOn.get_future().get(), std::this_thread::get_id());
}

// A pipe nobody writes to, or a device, is refused at once: the read never waits on it.
TEST_F(FsServiceTest, ReadsOnlyRegularFilesAndNeverWaitsOnAPipe) {
  std::string pipe = at("config/pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // /dev/zero is made picked so the scope check passes and only the file-type check can refuse it.
  picked.add("/dev/zero");
  for (const std::string& path : {pipe, std::string("/dev/zero")}) {
    // Both whole and partial reads are refused with "not a regular file" at once, never waiting on
    // a pipe nobody writes to.
    EXPECT_EQ(error_of(call(fs, "plugin:fs|read_file", {{"path", path}})),
              "failed to read file at path: " + path + " with error: not a regular file");
    EXPECT_EQ(error_of(call(fs, "plugin:fs|read_file", {{"path", path}, {"options", {{"length", 12}}}})),
              "failed to read file at path: " + path + " with error: not a regular file");
  }
}

TEST_F(FsServiceTest, ReadsTheStartOfAFileAndTellsItsKindAndSize) {
  write_text(at("config/backup"), "QLRYBAK1 and then a long sealed body");
  // A length reads only the start, here the 8-byte header; a length past the end gives the whole
  // 36 bytes.
  EXPECT_EQ(call(fs, "plugin:fs|read_file", {{"path", at("config/backup")}, {"options", {{"length", 8}}}}).bytes,
            bytes("QLRYBAK1"));
  EXPECT_EQ(call(fs, "plugin:fs|read_file", {{"path", at("config/backup")}, {"options", {{"length", 1000}}}}).bytes,
            bytes("QLRYBAK1 and then a long sealed body"));
  // stat answers isFile, isDirectory and size; a pipe is neither, with size 0.
  EXPECT_EQ(call(fs, "plugin:fs|stat", {{"path", at("config/backup")}}).json,
            Json({{"isFile", true}, {"isDirectory", false}, {"size", 36}}));
  EXPECT_EQ(call(fs, "plugin:fs|stat", {{"path", at("config")}}).json["isDirectory"], true);
  ASSERT_EQ(::mkfifo(at("config/pipe").c_str(), 0600), 0);
  EXPECT_EQ(call(fs, "plugin:fs|stat", {{"path", at("config/pipe")}}).json,
            Json({{"isFile", false}, {"isDirectory", false}, {"size", 0}}));
  EXPECT_EQ(error_of(call(fs, "plugin:fs|stat", {{"path", at("config/missing")}})),
            "failed to get information about path: " + at("config/missing") + " with error: No such file or directory");
  EXPECT_EQ(error_of(call(fs, "plugin:fs|stat", {{"path", at("outside/a")}})), "forbidden path: " + at("outside/a"));
  // A negative, a string and a fraction are all refused as arguments before the read starts.
  for (const Json& length : {Json(-1), Json("8"), Json(1.5)})
    EXPECT_THROW(start(fs, "plugin:fs|read_file", {{"path", at("config/backup")}, {"options", {{"length", length}}}}),
                 ArgumentError)
        << length;
}

// The largest file the interface reads whole is a backup; a larger one is
// refused before anything is read. A sparse file takes no disk space.
TEST_F(FsServiceTest, AWholeReadAbove512MiBIsRefusedBeforeItIsRead) {
  // Truncating to 536870913 bytes, one past 512 MiB, makes a sparse file without writing its body.
  const std::string path = at("config/huge.qlrbak");
  write_text(path, "QLRYBAK1");
  ASSERT_EQ(::truncate(path.c_str(), (512ll << 20) + 1), 0);
  // The size is checked before any bytes are read, so the refusal comes at once with this text.
  EXPECT_EQ(error_of(read(path)),
            "failed to read file at path: " + path + " with error: the file is larger than 512 MiB");
  // Reading its start, as a header is read, stays as it was.
  EXPECT_EQ(call(fs, "plugin:fs|read_file", {{"path", path}, {"options", {{"length", 8}}}}).bytes, bytes("QLRYBAK1"));
}

}  // namespace
}  // namespace quillory::testing
