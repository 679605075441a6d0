#pragma once
// The "updater" service: "check" reads the feed and offers a newer version;
// "download_and_install" downloads its package with progress events on the
// page's channel, verifies the signature and that it names the offered
// version, unpacks it beside the install tree, checks that the program there
// is that version and starts, and exchanges the trees; "cancel" stops a
// running download. The previous tree is kept for the restart's trial.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/service.h"
#include "core/task_pool.h"
#include "core/updater/feed.h"
#include "core/updater/http_client.h"
#include "core/updater/install_tree.h"
#include "core/updater/trial.h"

namespace quillory {

// Sends one message to the page's channel `channel`; called from any thread.
using ChannelSend = std::function<void(std::uint32_t channel, Json message)>;

struct UpdaterOptions {
  std::string endpoint;        // the feed's HTTPS address
  std::string pubkey;          // minisign public key as the build carries it; empty: no installs
  std::string currentVersion;  // the running version
  std::string platform = "linux-x86_64";
  std::string installFolder;   // the folder of the running executable: the tree that is replaced
  std::string executableName;  // the program inside it, started again after the install
  std::string packageQuery = "dpkg-query";  // asks the package manager which package a file belongs to
  // Receives the trial of a finished install, for the restart.
  std::shared_ptr<TrialHandoff> trials = std::make_shared<TrialHandoff>();
};

inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;

// The codes a failed check or install answers beside its text, so the
// interface chooses its words without reading the text: the package's
// signature refused it, the server answered that it has no such file, or
// the feed it answered is not one this program can read (a version it cannot parse).
inline constexpr const char* kUpdateUnverified = "unverified";
inline constexpr const char* kUpdateNotOnServer = "not_on_server";
inline constexpr const char* kUpdateUnreadableFeed = "unreadable_feed";

// A failed step: its text, and its code where it has one.
struct UpdateFailure {
  UpdateFailure(std::string text, std::string code = {}) : text(std::move(text)), code(std::move(code)) {}
  std::string text;
  std::string code;
};

class UpdaterService : public Service {
 public:
  UpdaterService(UpdaterOptions options, std::shared_ptr<HttpClient> http, ChannelSend send,
                 std::shared_ptr<TreeOps> treeOps = std::make_shared<SystemTreeOps>());
  // Stops a running download; the pool then ends with every reply sent.
  ~UpdaterService() override;

  std::string name() const override { return "updater"; }
  TaskPool* pool() override { return &pool_; }
  std::function<Response()> check(Request request, const CallContext& context);
  std::function<Response()> download_and_install(Request request, const CallContext& context);
  // Answered at once: the install's own answer tells when it has stopped.
  void cancel(Request request, const CallContext& context, Reply reply);

 private:
  Response check_feed();
  Response install(std::uint32_t rid, std::uint32_t channel);
  std::optional<UpdateFailure> download(const FeedEntry& offer, const std::string& path, std::uint32_t channel);
  std::optional<UpdateFailure> install_package(const FeedEntry& offer, const std::string& staging,
                                               std::uint32_t channel);
  std::optional<std::string> check_program(const FeedEntry& offer, const std::string& program);

  const UpdaterOptions options_;
  std::shared_ptr<HttpClient> http_;
  ChannelSend send_;
  std::shared_ptr<TreeOps> treeOps_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> installing_{false};
  std::atomic<bool> cancelled_{false};  // the running install's download; also set when stopping
  std::mutex mutex_;
  std::map<std::uint32_t, FeedEntry> offers_;  // by handle; only the latest few are kept
  std::uint32_t nextRid_ = 1;
  TaskPool pool_{2};  // declared last, so it is joined before the rest goes
};

}  // namespace quillory
