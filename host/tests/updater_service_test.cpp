#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <random>

#include "core/args.h"
#include "core/updater/updater_service.h"
#include "services_harness.h"
#include "updater_test_support.h"

namespace quillory {
namespace {

using namespace updatertest;
namespace fs = std::filesystem;

// Serves fixed bodies by address, or fails the way it is told.
class FakeHttp : public HttpClient {
 public:
  std::optional<std::string> get(const std::string& url, std::uint64_t maxBytes, HttpSink& sink,
                                 const std::atomic<bool>&) override {
    auto found = bodies.find(url);
    if (found == bodies.end()) return std::string("the update server answered with status 404");
    if (found->second.size() > maxBytes) return std::string("the update server sent more than this update may hold");
    sink.started(announceSize ? std::optional<std::uint64_t>(found->second.size()) : std::nullopt);
    for (std::size_t at = 0; at < found->second.size(); at += 1000)
      if (!sink.received(found->second.data() + at, std::min<std::size_t>(1000, found->second.size() - at)))
        return std::string("stopped by the sink");
    return std::nullopt;
  }
  std::map<std::string, std::string> bodies;
  bool announceSize = true;
};

const std::string kFeed = "https://updates.example/quillory/updates/latest.json";
const std::string kPackage = "https://updates.example/quillory-2.0.3.tar.gz";

class Updater : public ::testing::Test {
 protected:
  Updater() {
    char pattern[] = "/tmp/quillory-updater-XXXXXX";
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
    // Large enough, even compressed, that progress comes in several events.
    std::string program = "new program ";
    std::mt19937 noise(7);
    for (int i = 0; i < 300000; ++i) program.push_back(static_cast<char>(noise()));
    package = make_tar({{"quillory", TarEntry::File, program, 0755}, {"resources/font", TarEntry::File, "new font"}});
    offer(key.sign(package));
  }
  ~Updater() override { fs::remove_all(root); }

  void offer(const std::string& signature, const std::string& version = "2.0.3") {
    Json feed = {{"version", version},
                 {"notes", "Fixes <b>things</b>."},
                 {"platforms", {{"linux-x86_64", {{"url", kPackage}, {"signature", to_base64(signature)}}}}}};
    http->bodies[kFeed] = feed.dump();
    http->bodies[kPackage] = package;
  }

  std::unique_ptr<UpdaterService> service() {
    return std::make_unique<UpdaterService>(options, http, [this](std::uint32_t channel, Json message) {
      std::lock_guard lock(eventsLock);
      events.emplace_back(channel, std::move(message));
    });
  }

  Response call(UpdaterService& updater, const std::string& command, Json args = Json::object()) {
    std::promise<Response> answer;
    Request request;
    request.command = "plugin:updater|" + command;
    request.args = std::move(args);
    updater.call(command, std::move(request), CallContext{}, [&](Response r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
  }

  Response install(UpdaterService& updater) {
    Response found = call(updater, "check");
    EXPECT_TRUE(found.ok() && found.json.is_object()) << found.error;
    if (!found.ok() || !found.json.is_object()) return found;
    return call(updater, "download_and_install", {{"rid", found.json["rid"]}, {"onEvent", 7}});
  }

  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(installed))
      if (item.is_regular_file())
        files[item.path().lexically_relative(installed).string()] = testing::read_text(item.path()).substr(0, 11);
    return files;
  }
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(root + "/lib")) names.push_back(item.path().filename().string());
    return names;
  }

  const std::map<std::string, std::string> oldTree{{"quillory", "old program"}, {"resources/font", "old font"}};
  std::string root, installed, package;
  SigningKey key;
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  UpdaterOptions options;
  std::mutex eventsLock;
  std::vector<std::pair<std::uint32_t, Json>> events;
};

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
    offer(key.sign(package), version);
    Response none = call(*updater, "check");
    ASSERT_TRUE(none.ok()) << none.error;
    EXPECT_TRUE(none.json.is_null()) << version;
  }
}

TEST_F(Updater, ACheckFailsWithTheFeedsFault) {
  http->bodies.erase(kFeed);
  auto updater = service();
  EXPECT_EQ(call(*updater, "check").error, "the update server answered with status 404");
  http->bodies[kFeed] = "{\"version\": \"2.0.3\"}";
  EXPECT_EQ(call(*updater, "check").error, "the update feed offers no package for linux-x86_64");
}

TEST_F(Updater, InstallsAVerifiedPackageWithProgress) {
  auto updater = service();
  Response done = install(*updater);
  ASSERT_TRUE(done.ok()) << done.error;
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"quillory", "new program"}, {"resources/font", "new font"}}));
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});  // no staging folder is left

  ASSERT_GE(events.size(), 4u);
  std::uint64_t received = 0;
  for (const auto& [channel, message] : events) EXPECT_EQ(channel, 7u);
  EXPECT_EQ(events.front().second["event"], "Started");
  EXPECT_EQ(events.front().second["data"]["contentLength"], package.size());
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].second["event"], "Progress");
    received += events[i].second["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(events.back().second, Json({{"event", "Finished"}}));
  // Bounded: at most one event per hundredth of the package, and never one per piece.
  EXPECT_LE(events.size(), 103u);
}

TEST_F(Updater, StartedCarriesNoSizeWhenTheServerGivesNone) {
  http->announceSize = false;
  auto updater = service();
  ASSERT_TRUE(install(*updater).ok());
  EXPECT_EQ(events.front().second, Json({{"event", "Started"}, {"data", Json::object()}}));
}

TEST_F(Updater, RefusesAPackageSignedWithAnotherKeyAndChangesNothing) {
  SigningKey other(0x5a);
  offer(other.sign(package));
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "the update's signature does not match the package");
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
}

TEST_F(Updater, RefusesAPackageWithoutTheProgram) {
  package = make_tar({{"resources/font", TarEntry::File, "new font"}});
  offer(key.sign(package));
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "the update package does not hold the program quillory");
  EXPECT_EQ(tree(), oldTree);
  EXPECT_EQ(beside(), std::vector<std::string>{"quillory"});
}

TEST_F(Updater, RefusesAHostilePackageEvenWhenSigned) {
  package = make_tar({{"quillory", TarEntry::File, "x", 0755}, {"../../escaped", TarEntry::File, "x"}});
  offer(key.sign(package));
  auto updater = service();
  EXPECT_EQ(install(*updater).error, "the update package holds a path outside its tree: ../../escaped");
  EXPECT_EQ(tree(), oldTree);
  EXPECT_FALSE(fs::exists(root + "/escaped"));
}

TEST_F(Updater, ABuildWithoutAKeyInstallsNothing) {
  options.pubkey = "";
  auto updater = service();
  EXPECT_EQ(install(*updater).error,
            "This build of Quillory has no key to verify updates with, so it installs none.");
  EXPECT_TRUE(events.empty());  // nothing was downloaded
  EXPECT_EQ(tree(), oldTree);
}

TEST_F(Updater, RefusesUnknownHandlesAndBadArguments) {
  auto updater = service();
  EXPECT_EQ(call(*updater, "download_and_install", {{"rid", 41}, {"onEvent", 1}}).error,
            "no update is known by the handle 41");
  for (const Json& args : {Json{{"rid", "1"}, {"onEvent", 1}}, Json{{"rid", 1}, {"onEvent", -1}},
                           Json{{"rid", 1}}, Json{{"rid", 1}, {"onEvent", 1ull << 40}}}) {
    Request request;
    request.args = args;
    EXPECT_THROW(updater->call("download_and_install", request, CallContext{}, [](Response) {}), ArgumentError)
        << args.dump();
  }
  EXPECT_EQ(call(*updater, "install").error, "command install is not offered by the updater service");
}

}  // namespace
}  // namespace quillory
