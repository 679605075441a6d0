/*
 * Exercises the updater service against a fake HTTP client and a real install tree under /tmp.
 * Each test builds a tree holding an old program and font, publishes a signed feed and tar package
 * through FakeHttp, then drives the check, download_and_install and cancel commands through
 * call_command. It then inspects the tree, the folders beside it, the trial handed off and the
 * events sent on channel 7. RecordingTreeOps shows which folders are synced before the exchange.
 * KillingTreeOps, in a forked child, dies at a chosen step so the parent can check that one whole
 * tree remains and that sweep_staging_folders clears the rest.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <set>

#include "core/args.h"
#include "core/updater/staging.h"
#include "core/updater/updater_service.h"
#include "services_harness.h"
#include "updater_test_support.h"

namespace quillory {
namespace {

using namespace updatertest;
namespace fs = std::filesystem;

// Serves fixed bodies by address, or fails the way it is told. With `holdAfterFirstPiece`
// the body stops after its first piece until the transfer is cancelled.
class FakeHttp : public HttpClient {
 public:
  // Looks the address up in `bodies`: a missing one fails with status 404, and one larger than
  // `maxBytes` fails before the sink hears anything. Otherwise it feeds the body in pieces of 1000
  // bytes, so a 2500-byte body arrives as 1000, 1000 and 500. A sink that returns false, or a
  // cancel flag seen after a piece, ends the transfer with a failure.
  std::optional<HttpFailure> get(const std::string& url, std::uint64_t maxBytes, const TransferPace&, HttpSink& sink,
                                 const std::atomic<bool>& cancel) override {
    auto found = bodies.find(url);
    if (found == bodies.end()) return HttpFailure("the update server answered with status 404", 404);
    if (found->second.size() > maxBytes) return HttpFailure("the update server sent more than this update may hold");
    // With `announceSize` off the sink is told no size, which the Started event then reports as
    // empty data.
    sink.started(announceSize ? std::optional<std::uint64_t>(found->second.size()) : std::nullopt);
    for (std::size_t at = 0; at < found->second.size(); at += 1000) {
      if (!sink.received(found->second.data() + at, std::min<std::size_t>(1000, found->second.size() - at)))
        return HttpFailure("stopped by the sink");
      while (holdAfterFirstPiece && !cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Checked after each piece, and after the hold, so a cancel raised while held is reported as
      // the stop rather than as a finished body.
      if (cancel) return HttpFailure("the download was stopped");
    }
    return std::nullopt;
  }
  std::map<std::string, std::string> bodies;
  bool announceSize = true;
  // Read on every piece of the transfer, which runs while the test thread waits on the reply or
  // sends cancel.
  std::atomic<bool> holdAfterFirstPiece{false};
};

// The real tree operations; the process is killed at the one named by its step
// (a removal after it has removed one entry).
class KillingTreeOps : public SystemTreeOps {
 public:
  // `killAt` counts calls to exchange, sync_folder and remove_tree together, starting from 1, so 0
  // never matches and such a case needs another way to die.
  explicit KillingTreeOps(int killAt) : killAt_(killAt) {}
  bool exchange(const std::string& a, const std::string& b) override {
    step();
    return SystemTreeOps::exchange(a, b);
  }
  bool sync_folder(const std::string& folder) override {
    step();
    return SystemTreeOps::sync_folder(folder);
  }
  bool remove_tree(const std::string& path) override {
    // On the chosen removal one regular file is deleted first, so the kill lands with the tree
    // half removed and the later sweep has to finish it.
    if (++steps_ == killAt_) {
      for (const auto& item : fs::recursive_directory_iterator(path))
        if (item.is_regular_file()) {
          fs::remove(item.path());
          break;
        }
      // SIGKILL cannot be caught, so the child ends at once and its parent sees it as killed by a
      // signal.
      raise(SIGKILL);
    }
    return SystemTreeOps::remove_tree(path);
  }
  int steps() const { return steps_; }

 private:
  void step() {
    if (++steps_ == killAt_) raise(SIGKILL);
  }
  int killAt_;
  int steps_ = 0;
};

// The real tree operations, writing down each folder synced and the exchange.
class RecordingTreeOps : public SystemTreeOps {
 public:
  bool exchange(const std::string& a, const std::string& b) override {
    steps.push_back("exchange " + a);
    return SystemTreeOps::exchange(a, b);
  }
  bool sync_folder(const std::string& folder) override {
    steps.push_back("sync " + folder);
    // The folder fails when its path ends in `failingEnd`: with "/tree/resources",
    // ".../tree/resources" fails while ".../tree" syncs. An empty `failingEnd` fails none. The
    // step is recorded before the check, so failed syncs appear in `steps` as well.
    const bool fails = !failingEnd.empty() && folder.size() >= failingEnd.size() &&
                       folder.compare(folder.size() - failingEnd.size(), failingEnd.size(), failingEnd) == 0;
    return !fails && SystemTreeOps::sync_folder(folder);
  }
  std::vector<std::string> steps;
  std::string failingEnd;  // the folders whose path ends so fail to sync
};

// Folder, set by the build, from which the fake release programs are read by name.
const std::string kFakes = QUILLORY_FAKE_RELEASES;

const std::string kFeed = "https://updates.example/quillory/updates/latest.json";
const std::string kPackage = "https://updates.example/quillory-2.0.3.tar.gz";

class Updater : public ::testing::Test {
 protected:
  // Builds a fresh root with the installed tree at root/lib/quillory, holding an owner-executable
  // old program and an old font. It points the options at the fake feed and the test key, and
  // writes a package query that names /usr/lib/quillory/quillory rather than this tree, so the
  // tree is not taken for a system package. It then publishes a signed package.
  Updater() {
    char pattern[] = "/tmp/quillory-updater-XXXXXX";
    // mkdtemp fills in the XXXXXX of the writable array in place and returns it, giving each
    // fixture its own root.
    root = mkdtemp(pattern);
    installed = root + "/lib/quillory";
    fs::create_directories(installed + "/resources");
    testing::write_text(installed + "/quillory", "old program");
    fs::permissions(installed + "/quillory", fs::perms::owner_all);
    testing::write_text(installed + "/resources/font", "old font");
    options.endpoint = kFeed;
    options.pubkey = key.pubkey_setting();
    options.currentVersion = "2.0.2";
    options.installFolder = installed;
    options.executableName = "quillory";
    options.packageQuery = write_package_query(root + "/dpkg-query", "/usr/lib/quillory/quillory", "quillory");
    // Large enough, even compressed, that progress comes in several events.
    std::string noise;
    // The fixed seed makes the noise, and so the package, the same on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>(random()));
    package = release(read_file(kFakes + "/quillory_fake_good"), noise);
    offer(sign(package));
  }
  ~Updater() override { fs::remove_all(root); }

  // A package whose program is `program`.
  static std::string release(const std::string& program, const std::string& noise = "") {
    // The program gets mode 0755; the noise file only makes the package large and is left out by
    // tree_at.
    return make_tar({{"quillory", TarEntry::File, program, 0755},
                     {"resources/font", TarEntry::File, "new font"},
                     {"resources/noise", TarEntry::File, noise}});
  }

  // Signed as make-update.sh signs, naming a version and platform.
  std::string sign(const std::string& bytes, const std::string& named = "quillory 2.0.3 linux-x86_64") const {
    // The `true` asks for the prehashed form, and `named` becomes the signature's trusted comment.
    return key.sign(bytes, true, named);
  }

  // Republishes both the feed and the current `package`, so a test that replaces `package` must
  // call offer afterwards or the server keeps serving the old bytes.
  void offer(const std::string& signature, const std::string& version = "2.0.3") {
    Json feed = {{"version", version},
                 {"notes", "Fixes <b>things</b>."},
                 {"platforms", {{"linux-x86_64", {{"url", kPackage}, {"signature", to_base64(signature)}}}}}};
    http->bodies[kFeed] = feed.dump();
    http->bodies[kPackage] = package;
  }

  // Events are appended under `eventsLock` because the cancel test reads them while a download is
  // still running.
  std::unique_ptr<UpdaterService> service() {
    return std::make_unique<UpdaterService>(options, http, [this](std::uint32_t channel, Json message) {
      std::lock_guard lock(eventsLock);
      events.emplace_back(channel, std::move(message));
    });
  }

  // Waits on a promise, so the call returns only once the reply is given, whether call_command
  // answers at once or later.
  Response call(UpdaterService& updater, const std::string& command, Json args = Json::object()) {
    std::promise<Response> answer;
    Request request;
    request.command = "plugin:updater|" + command;
    request.args = std::move(args);
    call_command(updater, command, std::move(request), CallContext{}, [&](Response r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }

  // Runs a check and passes its rid to download_and_install with event channel 7. A failed check,
  // or one that offers nothing, is returned as it is.
  Response install(UpdaterService& updater) {
    Response found = call(updater, "check");
    EXPECT_TRUE(found.ok() && found.json.is_object()) << found.error;
    if (!found.ok() || !found.json.is_object()) return found;
    return call(updater, "download_and_install", {{"rid", found.json["rid"]}, {"onEvent", 7}});
  }

  // The tree's files by path, each with the start of its text; the programs by the version they carry.
  static std::map<std::string, std::string> tree_at(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      std::string name = item.path().lexically_relative(folder).string();
      // Folders and the noise file are skipped, so trees compare against oldTree and newTree by
      // program and font alone.
      if (!item.is_regular_file() || name == "resources/noise") continue;
      std::string text = testing::read_text(item.path());
      // A file starting with the ELF magic counts as the new program. Any other file is cut to 11
      // characters, which keeps "old program" and "new font" whole.
      files[name] = text.rfind("\x7f" "ELF", 0) == 0 ? "program 2.0.3" : text.substr(0, 11);
    }
    return files;
  }
  std::map<std::string, std::string> tree() const { return tree_at(installed); }
  // After a clean install or a refusal only "quillory" should be listed: no staging or previous
  // tree left beside it.
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root + "/lib")) names.push_back(item.path().filename().string());
    return names;
  }

  const std::map<std::string, std::string> oldTree{{"quillory", "old program"}, {"resources/font", "old font"}};
  const std::map<std::string, std::string> newTree{{"quillory", "program 2.0.3"}, {"resources/font", "new font"}};
  std::string root, installed, package;
  SigningKey key;
  // Shared with the service, so tests can change bodies or flags after the service is made.
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  UpdaterOptions options;
  std::mutex eventsLock;
  std::vector<std::pair<std::uint32_t, Json>> events;
};

// A check reports the running and offered versions, the notes as body, an empty date when the feed
// gives none, the raw feed and a numeric rid. Equal or older versions, each signed for itself,
// give a null answer.
TEST_F(Updater, OffersOnlyANewerVersion) {
  auto updater = service();
  Response found = call(*updater, "check");
  ASSERT_TRUE(found.ok()) << found.error;
  EXPECT_EQ(found.json["currentVersion"], "2.0.2");
  EXPECT_EQ(found.json["version"], "2.0.3");
  EXPECT_EQ(found.json["body"], "Fixes <b>things</b>.");
  EXPECT_EQ(found.json["date"], "");
  EXPECT_EQ(found.json["rawJson"]["version"], "2.0.3");
  EXPECT_TRUE(found.json["rid"].is_number_unsigned());
  for (const char* version : {"2.0.2", "2.0.1", "1.99.99"}) {
    offer(sign(package, std::string("quillory ") + version + " linux-x86_64"), version);
    Response none = call(*updater, "check");
    ASSERT_TRUE(none.ok()) << none.error;
    EXPECT_TRUE(none.json.is_null()) << version;
  }
}

// A missing feed maps to kUpdateNotOnServer. A feed without platforms, or with a "v" before its
// version, is unreadable.
TEST_F(Updater, ACheckFailsWithTheFeedsFault) {
  http->bodies.erase(kFeed);
  auto updater = service();
  Response missing = call(*updater, "check");
  EXPECT_EQ(missing.error, "the update server answered with status 404");
  EXPECT_EQ(missing.errorCode, kUpdateNotOnServer);
  http->bodies[kFeed] = "{\"version\": \"2.0.3\"}";
  Response unreadable = call(*updater, "check");
  EXPECT_EQ(unreadable.error, "the update feed offers no package for linux-x86_64");
  EXPECT_EQ(unreadable.errorCode, kUpdateUnreadableFeed);
  offer(sign(package, "quillory v3.0.0 linux-x86_64"), "v3.0.0");
  Response unparsed = call(*updater, "check");
  EXPECT_EQ(unparsed.error, "the update feed's version v3.0.0 is not a version");
  EXPECT_EQ(unparsed.errorCode, kUpdateUnreadableFeed);
}

TEST_F(Updater, InstallsAVerifiedPackageWithProgressAndKeepsThePreviousTreeForTheTrial) {
  auto updater = service();
  Response done = install(*updater);
  ASSERT_TRUE(done.ok()) << done.error;
  EXPECT_EQ(tree(), newTree);

  // The previous tree waits, held, beside the new one until the restarted program is up.
  auto trial = options.trials->take();
  ASSERT_TRUE(trial);
  EXPECT_EQ(trial->installFolder, installed);
  EXPECT_EQ(trial->executableName, "quillory");
  EXPECT_EQ(tree_at(trial->previous), oldTree);
  EXPECT_EQ(fs::path(trial->staging).parent_path(), root + "/lib");
  SystemTreeOps ops;
  // The sweep at the next start must leave a held previous tree alone.
  sweep_staging_folders(installed, ops);
  EXPECT_TRUE(fs::exists(trial->previous));  // held: no sweep takes it
  int word[2];
  // The write end sends "up" and is closed, so settle_trial reads the word and then the end of the
  // stream.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, word), 0);
  ASSERT_EQ(write(word[1], "up", 2), 2);
  close(word[1]);
  // With "up" read, the settle removes the previous tree and has no reason to start anything.
  EXPECT_TRUE(settle_trial(word[0], *trial, ops, [](const std::string&) { ADD_FAILURE() << "nothing to start"; }));
  close(trial->hold);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
  EXPECT_EQ(tree(), newTree);

  ASSERT_GE(events.size(), 4u);
  std::uint64_t received = 0;
  for (const auto& [channel, message] : events) EXPECT_EQ(channel, 7u);
  EXPECT_EQ(events.front().second["event"], "Started");
  EXPECT_EQ(events.front().second["data"]["contentLength"], package.size());
  // Everything between the first event (Started) and the last (Finished) must be Progress, and
  // their chunk lengths must add up to the package size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].second["event"], "Progress");
    received += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(events.back().second, Json({{"event", "Finished"}}));
  // Bounded: at most one event per hundredth of the package, and never one per piece.
  EXPECT_LE(events.size(), 103u);
}

// Each unpacked file is synced as written; the folders that hold their names
// (new ones among them) must be too, before the exchange makes the tree live.
TEST_F(Updater, SyncsEveryFolderOfTheNewTreeBeforeTheExchange) {
  package = make_tar({{"quillory", TarEntry::File, read_file(kFakes + "/quillory_fake_good"), 0755},
                      {"resources/fonts/micr.ttf", TarEntry::File, "new font"}});
  // Republished because `package` was replaced with one whose font sits two folders deep.
  offer(sign(package));
  auto ops = std::make_shared<RecordingTreeOps>();
  options.trials = std::make_shared<TrialHandoff>();
  UpdaterService updater(options, http, [](std::uint32_t, Json) {}, ops);
  Response done = install(updater);
  ASSERT_TRUE(done.ok()) << done.error;
  auto exchange = std::find_if(ops->steps.begin(), ops->steps.end(),
                               [](const std::string& step) { return step.rfind("exchange ", 0) == 0; });
  ASSERT_NE(exchange, ops->steps.end());
  // The exchange names the staging tree, whose folders must all have been synced before it.
  const std::string tree = exchange->substr(std::strlen("exchange "));
  std::set<std::string> before(ops->steps.begin(), exchange);
  for (const std::string& folder : {tree, tree + "/resources", tree + "/resources/fonts"})
    EXPECT_TRUE(before.count("sync " + folder)) << folder;
  EXPECT_EQ(tree_at(installed)["resources/fonts/micr.ttf"], "new font");
}

TEST_F(Updater, AFolderOfTheNewTreeThatCannotBeSyncedLeavesTheInstalledOne) {
  auto ops = std::make_shared<RecordingTreeOps>();
  // Only the resources folder of the unpacked tree fails, which must abort before the exchange.
  ops->failingEnd = "/tree/resources";  // the staging folder's own name is made at the install
  options.trials = std::make_shared<TrialHandoff>();
  UpdaterService updater(options, http, [](std::uint32_t, Json) {}, ops);
  Response refused = install(updater);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("could not write the folder "), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("/tree/resources of the update to disk"), std::string::npos) << refused.error;
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
}

TEST_F(Updater, StartedCarriesNoSizeWhenTheServerGivesNone) {
  http->announceSize = false;
  auto updater = service();
  ASSERT_TRUE(install(*updater).ok());
  // When the server gives no size, Started carries an empty data object.
  EXPECT_EQ(events.front().second, Json({{"event", "Started"}, {"data", Json::object()}}));
}

// The feed is not signed; what the signature names is what may be installed.
TEST_F(Updater, RefusesAnOfferThatIsNotWhatTheSignatureAndTheProgramName) {
  // `code` defaults to kUpdateUnverified. `downloaded` says whether the refusal came after the
  // download began, seen as at least one event.
  struct Case {
    std::string named;  // the trusted comment
    std::string failure;
    bool downloaded;
    std::string code = kUpdateUnverified;
  };
  const std::vector<Case> cases = {
      // An old release offered as a newer one: the rollback.
      {"quillory 2.0.1 linux-x86_64",
       "the update's signature is for \"quillory 2.0.1 linux-x86_64\", not for the offered \"quillory 9.9.9 linux-x86_64\"",
       false},
      {"quillory 9.9.9 linux-arm64",
       "the update's signature is for \"quillory 9.9.9 linux-arm64\", not for the offered \"quillory 9.9.9 linux-x86_64\"",
       false},
      // What the minisign tool writes when it is not told.
      {"timestamp:1700000000\tfile:quillory.tar.gz",
       "the update's signature is for \"timestamp:1700000000\tfile:quillory.tar.gz\", not for the offered \"quillory "
       "9.9.9 linux-x86_64\"",
       false},
      // Signed for 9.9.9, but the program inside is 2.0.3.
      {"quillory 9.9.9 linux-x86_64", "the update's program is version 2.0.3, not the offered 9.9.9", true, ""},
  };
  for (const auto& c : cases) {
    events.clear();
    // The feed offers 9.9.9 each time, while the signature names what the case gives.
    offer(sign(package, c.named), "9.9.9");
    auto updater = service();
    Response refused = install(*updater);
    EXPECT_EQ(refused.error, c.failure);
    EXPECT_EQ(refused.errorCode, c.code) << c.named;
    EXPECT_EQ(!events.empty(), c.downloaded) << c.named;
    EXPECT_EQ(tree(), oldTree) << c.named;
    EXPECT_EQ(beside(), std::vector<std::string>{"quillory"}) << c.named;
    // A refused install leaves no trial to take.
    EXPECT_FALSE(options.trials->take()) << c.named;
  }
}

// Random bytes are not a program at all, while the exit-3 fake is one whose self-check fails. Both
// are refused without an error code and leave the old tree.
TEST_F(Updater, RefusesASignedReleaseThatDoesNotStartAndKeepsTheInstalledOne) {
  std::string garbage(200000, '\0');
  std::mt19937 random(3);
  for (char& c : garbage) c = static_cast<char>(random());
  const std::pair<std::string, std::string> cases[] = {
      {garbage, "the update's program is not a program for this computer"},
      {read_file(kFakes + "/quillory_fake_exit3"),
       "the new version does not start on this computer: its self-check ended with exit code 3"},
  };
  for (const auto& [program, failure] : cases) {
    package = release(program);
    offer(sign(package));
    auto updater = service();
    Response refused = install(*updater);
    EXPECT_EQ(refused.error, failure);
    EXPECT_EQ(refused.errorCode, "") << failure;
    EXPECT_EQ(tree(), oldTree) << failure;
    EXPECT_EQ(beside(), std::vector<std::string>{"quillory"}) << failure;
    EXPECT_FALSE(options.trials->take()) << failure;
  }
}

TEST_F(Updater, RefusesAPackageSignedWithAnotherKeyAndChangesNothing) {
  // A key with the same key id as the build's, so the refusal comes from the signature check
  // itself.
  SigningKey other(0x5a);
  offer(other.sign(package, true, "quillory 2.0.3 linux-x86_64"));
  auto updater = service();
  Response refused = install(*updater);
  EXPECT_EQ(refused.error, "the update's signature does not match the package");
  EXPECT_EQ(refused.errorCode, kUpdateUnverified);
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
}

TEST_F(Updater, RefusesAPackageWithoutTheProgram) {
  package = make_tar({{"resources/font", TarEntry::File, "new font"}});
  offer(sign(package));
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "the update package does not hold the program quillory");
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
}

TEST_F(Updater, RefusesAHostilePackageEvenWhenSigned) {
  package = make_tar({{"quillory", TarEntry::File, "x", 0755}, {"../../escaped", TarEntry::File, "x"}});
  offer(sign(package));
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "the update package holds a path outside its tree: ../../escaped");
  EXPECT_EQ(tree(), oldTree);
  // Nothing may be written outside the tree, even for a refused package.
  EXPECT_FALSE(fs::exists(root + "/escaped"));
}

TEST_F(Updater, RefusesATreeOfASystemPackage) {
  // The package query now says this tree's program belongs to the system package "quillory", so
  // the install is refused before any download.
  options.packageQuery = write_package_query(root + "/dpkg-query", installed + "/quillory", "quillory");
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "Quillory is installed in " + installed +
                                         " by the system's package manager (package quillory). Install the new "
                                         "version with the package manager.");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(tree(), oldTree);
}

TEST_F(Updater, ABuildWithoutAKeyInstallsNothing) {
  // With no build key nothing is checked or downloaded.
  options.pubkey = "";
  auto updater = service();
  EXPECT_EQ(install(*updater).error,
            "This build of Quillory has no key to verify updates with, so it installs none.");
  EXPECT_TRUE(events.empty());  // nothing was downloaded
  EXPECT_EQ(tree(), oldTree);
}

TEST_F(Updater, TheUserCanCancelADownloadAndInstallLater) {
  auto updater = service();
  Response found = call(*updater, "check");
  ASSERT_TRUE(found.ok()) << found.error;
  // The first piece is delivered, then the transfer waits until cancelled.
  http->holdAfterFirstPiece = true;
  std::promise<Response> answer;
  Request request;
  request.args = {{"rid", found.json["rid"]}, {"onEvent", 7}};
  // Called directly rather than through `call`, so the test can go on while the download is held.
  call_command(*updater, "download_and_install", request, CallContext{}, [&](Response r) { answer.set_value(std::move(r)); });
  auto pending = answer.get_future();
  // The download has begun once its first piece is counted.
  for (;;) {
    {
      std::lock_guard lock(eventsLock);
      if (!events.empty()) break;
    }
    // The reply must not arrive before the first event; if it did, the download ended without
    // being held.
    ASSERT_NE(pending.wait_for(std::chrono::milliseconds(1)), std::future_status::ready);
  }
  // Cancel is its own command and is answered while the download waits.
  EXPECT_TRUE(call(*updater, "cancel").ok());
  EXPECT_EQ(pending.get().error, "the download was stopped");
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});

  http->holdAfterFirstPiece = false;
  // The same rid still works after a cancel, and the unheld download installs.
  Response again = call(*updater, "download_and_install", {{"rid", found.json["rid"]}, {"onEvent", 7}});
  EXPECT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(tree(), newTree);
}

// An install killed at any step, from the download to the removal of the
// previous tree after the restart (or its return when the new program does
// not come up): one whole tree is installed, and the next start's sweep
// leaves nothing beside it.
TEST_F(Updater, AKillAtAnyStepLeavesOneWholeTreeAndNothingAfterTheSweep) {
  // `word` chooses whether "up" reaches settle_trial. `newInstalled` is the tree expected after
  // the kill. With Up, step 6 is the removal, so the new tree stays; with None, step 6 is the
  // exchange back, killed before it happens, so the new tree stays as well.
  enum class Word { Up, None };
  struct Case {
    int killAt;  // 0: during the download
    Word word;
    bool newInstalled;
  };
  // Steps: the syncs of the unpacked tree's two folders, the exchange, two
  // syncs; then the watch: the removal on "up", or the exchange back, two
  // syncs and the removal without it.
  const std::vector<Case> cases = {
      {0, Word::Up, false},   {1, Word::Up, false},   {2, Word::Up, false},   {3, Word::Up, false},
      {4, Word::Up, true},    {5, Word::Up, true},    {6, Word::Up, true},    {6, Word::None, true},
      {7, Word::None, false}, {8, Word::None, false}, {9, Word::None, false},
  };
  for (const auto& c : cases) {
    // Each case starts again from the old tree, with anything left beside it by the previous case
    // removed.
    fs::remove_all(installed);
    for (const auto& item : fs::directory_iterator(root + "/lib")) fs::remove_all(item.path());
    fs::create_directories(installed + "/resources");
    testing::write_text(installed + "/quillory", "old program");
    testing::write_text(installed + "/resources/font", "old font");

    // The child installs and dies, and the parent inspects the disk it left.
    pid_t child = fork();
    if (child == 0) {
      // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. The package,
      // with over 300000 bytes of noise, passes the 100000-byte limit while it is written.
      if (c.killAt == 0) {
        // The package outgrows what the process may write: killed while it is written.
        rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      auto ops = std::make_shared<KillingTreeOps>(c.killAt);
      auto trials = std::make_shared<TrialHandoff>();
      UpdaterOptions childOptions = options;
      childOptions.trials = trials;
      UpdaterService updater(childOptions, http, [](std::uint32_t, Json) {}, ops);
      // Each exit code marks where the child stopped, but the parent accepts only death by a
      // signal, so any exit fails the case.
      if (!install(updater).ok()) _exit(2);
      auto trial = trials->take();
      int word[2];
      if (!trial || socketpair(AF_UNIX, SOCK_STREAM, 0, word) != 0) _exit(3);
      // With None the write end closes with nothing sent, so settle_trial sees no "up".
      if (c.word == Word::Up && write(word[1], "up", 2) != 2) _exit(4);
      close(word[1]);
      // The same counting ops are passed in, so the watch's steps continue the count from the
      // install.
      settle_trial(word[0], *trial, *ops, [](const std::string&) {});
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "step " << c.killAt << ": status " << status;
    EXPECT_EQ(tree(), c.newInstalled ? newTree : oldTree) << "step " << c.killAt;

    // The parent's sweep stands in for the next start, which must clear every folder beside the
    // tree.
    SystemTreeOps ops;
    sweep_staging_folders(installed, ops);
    EXPECT_EQ(beside(), std::vector<std::string>{"quillory"}) << "step " << c.killAt;
    EXPECT_EQ(tree(), c.newInstalled ? newTree : oldTree) << "step " << c.killAt;
  }
}

// An unknown rid is answered with an error, while malformed arguments throw ArgumentError before
// any reply: a string rid, a negative channel, a missing channel, and 2^40, which does not fit the
// 32-bit channel.
TEST_F(Updater, RefusesUnknownHandlesAndBadArguments) {
  auto updater = service();
  EXPECT_EQ(call(*updater, "download_and_install", {{"rid", 41}, {"onEvent", 1}}).error,
            "no update is known by the handle 41");
  for (const Json& args : {Json{{"rid", "1"}, {"onEvent", 1}}, Json{{"rid", 1}, {"onEvent", -1}},
                           Json{{"rid", 1}}, Json{{"rid", 1}, {"onEvent", 1ull << 40}}}) {
    Request request;
    request.args = args;
    EXPECT_THROW(call_command(*updater, "download_and_install", request, CallContext{}, [](Response) {}), ArgumentError)
        << args.dump();
  }
  // An unknown command is answered with an error, and cancel succeeds even with nothing running.
  EXPECT_EQ(call(*updater, "install").error, "command install is not offered by the updater service");
  EXPECT_TRUE(call(*updater, "cancel").ok());  // with nothing to cancel
}

}  // namespace
}  // namespace quillory
