/*
 * Serves the update calls: check fetches and parses the feed over HTTPS and keeps each newer offer
 * under a handle (rid), and download_and_install later installs the offer behind a handle. The
 * install refuses an unusable folder, makes a held staging folder and checks the signature's
 * trusted comment. It then downloads, verifies, unpacks and self-checks the program, syncs and
 * swaps the trees, and finally hands a PendingTrial to options_.trials for the restart. offers_
 * and nextRid_ are shared under mutex_. installing_, cancelled_ and stopping_ are atomic flags
 * that check, install, cancel and the destructor use to coordinate.
 */
#include "core/updater/updater_service.h"


#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/args.h"
#include "core/updater/minisign.h"
#include "core/updater/program_version.h"
#include "core/updater/self_check.h"
#include "core/updater/staging.h"
#include "core/updater/unpack.h"

namespace quillory {

namespace {

// check_feed erases entries from the front of offers_ until this many remain.
constexpr std::size_t kMaxOffers = 8;
// A progress event goes out for every hundredth of the package, at most.
constexpr std::uint64_t kMinProgressStep = 64u << 10;
// The feed is a few hundred bytes; a package tens of MiB, which a slow line
// still brings in well within its allowance.
constexpr TransferPace kFeedPace{std::chrono::seconds(30), 1u << 10};
// A package of N bytes gets 60 s + N / 16384 s: 40 MiB (41943040 bytes) may take 60 + 2560 = 2620
// s. The feed gets 30 s plus a second per KiB.
constexpr TransferPace kPackagePace{std::chrono::seconds(60), 16u << 10};

std::uint32_t arg_u32(const Json& args, const char* key) {
  const Json& value = arg(args, key, "unsigned integer");
  // Range is checked as a signed 64-bit value before narrowing, so -1 or 2^32 throw instead of
  // wrapping.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > UINT32_MAX)
    throw ArgumentError(std::string("invalid argument `") + key + "`: expected an unsigned 32-bit integer");
  return value.get<std::uint32_t>();
}

Json event(const char* name, Json data = nullptr) {
  Json message = Json::object();
  message["event"] = name;
  // Events with no data, such as "Finished", carry only the "event" field.
  if (!data.is_null()) message["data"] = std::move(data);
  return message;
}

std::string parent_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// What make-update.sh signs into the trusted comment: the package's name and platform.
std::string signed_name(const std::string& version, const std::string& platform) {
  // For version "2.1.0" the comment reads "quillory 2.1.0 " followed by the platform.
  return "quillory " + version + " " + platform;
}

bool is_executable_file(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a link at the program's path is not a regular file
  // and is refused.
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() == std::filesystem::file_type::regular &&
         (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

// A server that answered with a failing status has no file at the address.
UpdateFailure failure_of(const HttpFailure& failure) {
  // A nonzero status means the server answered, so the failure carries kUpdateNotOnServer;
  // transport failures get an empty code.
  return UpdateFailure(failure.text, failure.status != 0 ? kUpdateNotOnServer : "");
}

}  // namespace

UpdaterService::UpdaterService(UpdaterOptions options, std::shared_ptr<HttpClient> http, ChannelSend send,
                               std::shared_ptr<TreeOps> treeOps)
    : options_(std::move(options)), http_(std::move(http)), send_(std::move(send)), treeOps_(std::move(treeOps)) {}

UpdaterService::~UpdaterService() {
  // Both flags are watched by transfers (the feed by stopping_, the package by cancelled_), so a
  // running get stops soon after.
  stopping_ = true;
  cancelled_ = true;
}

std::function<Response()> UpdaterService::check(Request, const CallContext&) {
  // The work is deferred: the closure captures this and runs only when the caller invokes it.
  return [this] { return check_feed(); };
}

std::function<Response()> UpdaterService::download_and_install(Request request, const CallContext&) {
  const std::uint32_t rid = arg_u32(request.args, "rid");
  // Arguments are checked now, so a bad rid or onEvent fails before any closure is made.
  const std::uint32_t channel = arg_u32(request.args, "onEvent");
  return [this, rid, channel] { return install(rid, channel); };
}

void UpdaterService::cancel(Request, const CallContext&, Reply reply) {
  // Only a running install is cancelled, so a cancel between installs does not stop the next one.
  if (installing_) cancelled_ = true;
  reply(Response::value(nullptr));
}

Response UpdaterService::check_feed() {
  std::string text;
  HttpSink sink{[](std::optional<std::uint64_t>) {},
                [&](const char* data, std::size_t size) {
                  text.append(data, size);
                  return true;
                }};
  if (!is_https_address(options_.endpoint)) return Response::fail("the update feed is not an HTTPS address");
  // The feed watches stopping_ only; cancel() does not stop a check.
  if (auto failure = http_->get(options_.endpoint, kMaxFeedBytes, kFeedPace, sink, stopping_)) {
    UpdateFailure refused = failure_of(*failure);
    return Response::fail(std::move(refused.text), std::move(refused.code));
  }
  auto parsed = parse_feed(text, options_.platform);
  if (auto* failure = std::get_if<std::string>(&parsed)) return Response::fail(*failure, kUpdateUnreadableFeed);
  FeedEntry& offer = std::get<FeedEntry>(parsed);
  // An offer that is not newer is answered with null and not stored.
  if (!is_newer_version(offer.version, options_.currentVersion)) return Response::value(nullptr);

  Json answer = Json::object();
  {
    std::lock_guard lock(mutex_);
    // Handles rise under the lock, so two concurrent checks never share a rid.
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
    // The offer is copied under the lock, so a later check trimming offers_ cannot affect this
    // install.
    offer = found->second;
  }
  if (options_.pubkey.empty())
    return Response::fail("This build of Quillory has no key to verify updates with, so it installs none.");
  if (auto refusal = install_folder_refusal(options_.installFolder, options_.executableName, options_.packageQuery))
    return Response::fail(*refusal);
  // Atomic test-and-set: of two concurrent installs only the first passes. The refusals above
  // leave installing_ untouched.
  if (installing_.exchange(true)) return Response::fail("an update is already being installed");
  // Clears a cancel left over from an earlier failed install, while a shutdown already under way
  // stays in force.
  cancelled_ = stopping_.load();

  std::string failure;
  auto staging = StagingFolder::make(parent_of(options_.installFolder), &failure);
  if (!staging) {
    installing_ = false;
    return Response::fail(failure);
  }
  if (auto refused = install_package(offer, staging->path(), channel)) {
    // Removes the download and any part of the unpacked tree; the staging object's destructor then
    // lets its hold go.
    treeOps_->remove_tree(staging->path());
    installing_ = false;
    return Response::fail(std::move(refused->text), std::move(refused->code));
  }
  // The new tree is in; the previous one waits in the staging folder until
  // the restarted program has come up. `installing_` stays set: one install per run.
  options_.trials->set(PendingTrial{options_.installFolder, options_.executableName, staging->path(),
                                    staging->path() + "/tree", staging->release_hold()});
  return Response::value(nullptr);
}

std::optional<UpdateFailure> UpdaterService::install_package(const FeedEntry& offer, const std::string& staging,
                                                             std::uint32_t channel) {
  auto key = parse_minisign_key(options_.pubkey);
  if (auto* failure = std::get_if<std::string>(&key)) return UpdateFailure(*failure);
  auto parsed = parse_minisign_signature(offer.signature);
  if (auto* failure = std::get_if<std::string>(&parsed)) return UpdateFailure(*failure, kUpdateUnverified);
  const MinisignSignature& signature = std::get<MinisignSignature>(parsed);
  // The feed is not signed: what the signature names is what gets installed,
  // so an old signed package cannot be offered as a newer version.
  const std::string offered = signed_name(offer.version, options_.platform);
  // Compared before downloading, so a signature for another version or platform costs no transfer.
  if (signature.trustedComment != offered)
    return UpdateFailure("the update's signature is for \"" + signature.trustedComment.substr(0, 100) +
                             "\", not for the offered \"" + offered + "\"",
                         kUpdateUnverified);

  const std::string package = staging + "/package";
  if (auto failure = download(offer, package, channel)) return failure;
  // Nothing of the package is read as an archive before its signature holds.
  if (auto failure = verify_minisign_file(std::get<MinisignKey>(key), signature, package))
    return UpdateFailure(*failure, kUpdateUnverified);

  const std::string tree = staging + "/tree";
  std::error_code made;
  // Readable by all, as the installed program's folder is.
  if (!std::filesystem::create_directory(tree, made) && !made) made = std::make_error_code(std::errc::file_exists);
  if (!made)
    std::filesystem::permissions(tree, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec,
                                 made);
  if (made) return UpdateFailure("could not make " + tree + ": " + made.message());
  if (auto failure = unpack_package(package, tree)) return UpdateFailure(*failure);
  std::error_code ignored;
  std::filesystem::remove(package, ignored);  // room for the tree while the trial lasts
  if (auto failure = check_program(offer, tree + "/" + options_.executableName)) return UpdateFailure(*failure);
  // Last point where a cancel takes effect; after the swap the new tree is in place.
  if (cancelled_) return UpdateFailure("the install was stopped");
  // Each file was synced as it was written; the folders holding their names are synced here.
  if (auto failure = sync_tree(*treeOps_, tree)) return UpdateFailure(*failure);
  // On success the previous tree is left at `tree`, inside the staging folder.
  if (auto failure = swap_install_tree(*treeOps_, tree, options_.installFolder)) return UpdateFailure(*failure);
  return std::nullopt;
}

// The unpacked program must be the offered version and must start here.
std::optional<std::string> UpdaterService::check_program(const FeedEntry& offer, const std::string& program) {
  // Checks are ordered from cheapest to costliest: the file's type and mode, the version read from
  // the file without running it, and only then running it.
  if (!is_executable_file(program)) return "the update package does not hold the program " + options_.executableName;
  auto version = read_program_version(program);
  if (auto* failure = std::get_if<std::string>(&version)) return *failure;
  const std::string& carried = std::get<ProgramVersion>(version).version;
  if (carried != offer.version)
    return "the update's program is version " + carried.substr(0, 64) + ", not the offered " + offer.version;
  // Uses cancelled_ as the stop flag, so cancel() also ends a self-check in progress.
  return run_self_check(program, offer.version, cancelled_);
}

std::optional<UpdateFailure> UpdaterService::download(const FeedEntry& offer, const std::string& path,
                                                      std::uint32_t channel) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return UpdateFailure("could not write " + path);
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
                  // Raises the step only; it never goes below kMinProgressStep.
                  if (length) step = std::max(step, *length / 100);
                  send_(channel, event("Started", std::move(data)));
                },
                [&](const char* data, std::size_t size) {
                  out.write(data, static_cast<std::streamsize>(size));
                  unsent += size;
                  if (unsent >= step) flush();
                  // A failed write returns false, which stops the transfer.
                  return static_cast<bool>(out);
                }};
  auto failure = http_->get(offer.url, kMaxPackageBytes, kPackagePace, sink, cancelled_);
  // Closing flushes buffered bytes, so a late write error shows in the check two lines below.
  out.close();
  // A transfer failure is reported in preference to a write failure.
  if (failure) return failure_of(*failure);
  if (!out) return UpdateFailure("could not write " + path);
  // Sends the remaining bytes below one step before "Finished"; after a failure they are not sent.
  flush();
  send_(channel, event("Finished"));
  return std::nullopt;
}

}  // namespace quillory
