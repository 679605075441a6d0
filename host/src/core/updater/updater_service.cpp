#include "core/updater/updater_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/args.h"
#include "core/services/service_support.h"
#include "core/updater/minisign.h"
#include "core/updater/unpack.h"

namespace quillory {

namespace {

constexpr std::size_t kMaxOffers = 8;
// A progress event goes out for every hundredth of the package, at most.
constexpr std::uint64_t kMinProgressStep = 64u << 10;

std::uint32_t arg_u32(const Json& args, const char* key) {
  const Json& value = arg(args, key, "unsigned integer");
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > UINT32_MAX)
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected an unsigned 32-bit integer");
  return value.get<std::uint32_t>();
}

Json event(const char* name, Json data = nullptr) {
  Json message = Json::object();
  message["event"] = name;
  if (!data.is_null()) message["data"] = std::move(data);
  return message;
}

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

bool is_executable_file(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

}  // namespace

UpdaterService::UpdaterService(UpdaterOptions options, std::shared_ptr<HttpClient> http, ChannelSend send,
                               std::shared_ptr<TreeOps> treeOps)
    : options_(std::move(options)), http_(std::move(http)), send_(std::move(send)), treeOps_(std::move(treeOps)) {}

UpdaterService::~UpdaterService() { stopping_ = true; }

void UpdaterService::call(const std::string& command, Request request, const CallContext&, Reply reply) {
  if (command == "check") {
    return reply_in_background(pool_, std::move(reply), [this] { return check(); });
  }
  if (command == "download_and_install") {
    const std::uint32_t rid = arg_u32(request.args, "rid");
    const std::uint32_t channel = arg_u32(request.args, "onEvent");
    return reply_in_background(pool_, std::move(reply), [this, rid, channel] { return install(rid, channel); });
  }
  reply(Response::fail(unsupported_command(name(), command)));
}

Response UpdaterService::check() {
  std::string text;
  HttpSink sink{[](std::optional<std::uint64_t>) {},
                [&](const char* data, std::size_t size) {
                  text.append(data, size);
                  return true;
                }};
  if (!is_https_address(options_.endpoint)) return Response::fail("the update feed is not an HTTPS address");
  if (auto failure = http_->get(options_.endpoint, kMaxFeedBytes, sink, stopping_)) return Response::fail(*failure);
  auto parsed = parse_feed(text, options_.platform);
  if (auto* failure = std::get_if<std::string>(&parsed)) return Response::fail(*failure);
  FeedEntry& offer = std::get<FeedEntry>(parsed);
  if (!is_newer_version(offer.version, options_.currentVersion)) return Response::value(nullptr);

  Json answer = Json::object();
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t rid = nextRid_++;
    answer["rid"] = rid;
    answer["currentVersion"] = options_.currentVersion;
    answer["version"] = offer.version;
    answer["date"] = offer.date;
    answer["body"] = offer.notes;
    answer["rawJson"] = offer.raw;
    offers_[rid] = std::move(offer);
    while (offers_.size() > kMaxOffers) offers_.erase(offers_.begin());
  }
  return Response::value(std::move(answer));
}

Response UpdaterService::install(std::uint32_t rid, std::uint32_t channel) {
  FeedEntry offer;
  {
    std::lock_guard lock(mutex_);
    auto found = offers_.find(rid);
    if (found == offers_.end()) return Response::fail("no update is known by the handle " + std::to_string(rid));
    offer = found->second;
  }
  if (options_.pubkey.empty())
    return Response::fail("This build of Quillory has no key to verify updates with, so it installs none.");
  if (auto refusal = install_folder_refusal(options_.installFolder)) return Response::fail(*refusal);
  if (installing_.exchange(true)) return Response::fail("an update is already being installed");

  std::string pattern = parent_of(options_.installFolder) + "/.quillory-update-XXXXXX";
  std::optional<std::string> failure;
  if (!mkdtemp(pattern.data())) {
    failure = "could not make a folder beside " + options_.installFolder + ": " + std::strerror(errno);
  } else {
    failure = install_package(offer, pattern, channel);
    // After a failed swap the old tree may be waiting inside the staging folder.
    struct stat info;
    if (!failure || lstat(options_.installFolder.c_str(), &info) == 0) treeOps_->remove_tree(pattern);
  }
  installing_ = false;
  if (failure) return Response::fail(*failure);
  return Response::value(nullptr);
}

std::optional<std::string> UpdaterService::install_package(const FeedEntry& offer, const std::string& staging,
                                                           std::uint32_t channel) {
  auto key = parse_minisign_key(options_.pubkey);
  if (auto* failure = std::get_if<std::string>(&key)) return *failure;
  auto signature = parse_minisign_signature(offer.signature);
  if (auto* failure = std::get_if<std::string>(&signature)) return *failure;

  const std::string package = staging + "/package";
  if (auto failure = download(offer, package, channel)) return failure;
  // Nothing of the package is read as an archive before its signature holds.
  if (auto failure = verify_minisign_file(std::get<MinisignKey>(key), std::get<MinisignSignature>(signature), package))
    return failure;

  const std::string tree = staging + "/tree";
  if (mkdir(tree.c_str(), 0755) != 0) return "could not make " + tree + ": " + std::strerror(errno);
  if (auto failure = unpack_package(package, tree)) return failure;
  if (!is_executable_file(tree + "/" + options_.executableName))
    return "the update package does not hold the program " + options_.executableName;
  if (stopping_) return std::string("the install was stopped");
  return swap_install_tree(*treeOps_, tree, options_.installFolder, staging + "/previous");
}

std::optional<std::string> UpdaterService::download(const FeedEntry& offer, const std::string& path,
                                                    std::uint32_t channel) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "could not write " + path;
  std::uint64_t step = kMinProgressStep;
  std::uint64_t unsent = 0;
  auto flush = [&] {
    if (unsent == 0) return;
    Json data = Json::object();
    data["chunkLength"] = unsent;
    send_(channel, event("Progress", std::move(data)));
    unsent = 0;
  };
  HttpSink sink{[&](std::optional<std::uint64_t> length) {
                  Json data = Json::object();
                  if (length) data["contentLength"] = *length;
                  if (length) step = std::max(step, *length / 100);
                  send_(channel, event("Started", std::move(data)));
                },
                [&](const char* data, std::size_t size) {
                  out.write(data, static_cast<std::streamsize>(size));
                  unsent += size;
                  if (unsent >= step) flush();
                  return static_cast<bool>(out);
                }};
  auto failure = http_->get(offer.url, kMaxPackageBytes, sink, stopping_);
  out.close();
  if (failure) return failure;
  if (!out) return "could not write " + path;
  flush();
  send_(channel, event("Finished"));
  return std::nullopt;
}

}  // namespace quillory
