#pragma once
// The restart after an install is a trial: the previous tree waits in the
// staging folder until the new program says it has come up. A watch process,
// forked from the old program before it starts the new one, holds the staging
// folder and one end of a local socket pair whose other end the new program
// inherits. The word "up" on it lets the watch remove the previous tree; the
// channel closing without it (the new program ended or could not be started)
// makes the watch exchange the trees back and start the previous program.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/updater/install_tree.h"

namespace quillory {

// The environment variable naming the descriptor the new program says "up" on.
// Every later version keeps saying it: a program that never does is put back
// by the watch once it ends.
inline constexpr const char* kTrialVariable = "QUILLORY_UPDATE_TRIAL";

struct PendingTrial {
  std::string installFolder;   // holds the new tree
  std::string executableName;  // the program in it
  std::string staging;         // the staging folder, held by `hold`
  std::string previous;        // the previous tree, inside `staging`
  int hold = -1;               // a descriptor closed on exec holding `staging`
};

// Hands the trial of a finished install from the updater service to the
// start routine, which starts it when the program restarts.
class TrialHandoff {
 public:
  void set(PendingTrial trial);
  std::optional<PendingTrial> take();

 private:
  std::mutex mutex_;
  std::optional<PendingTrial> pending_;
};

// The watch's work once the channel `word` is read: on "up" the previous tree is
// removed; otherwise the trees are exchanged back, the failed tree removed and
// `startPrevious` called with the program's path. Answers whether it was "up".
bool settle_trial(int word, const PendingTrial& trial, TreeOps& ops,
                  const std::function<void(const std::string& program)>& startPrevious);

// In the old program, on restart: starts the watch, then replaces this process
// by the new program. Returns only when that could not be done; the watch has
// then already been told, so the caller just ends. The new program inherits
// `keep` with the trial's channel.
void start_trial(const PendingTrial& trial, TreeOps& ops, const std::vector<int>& keep = {});

// In the new program: takes the channel from the environment at start (so that
// no process started later inherits it), and says "up" once the program has
// come up. Without a trial both do nothing.
class TrialWord {
 public:
  static TrialWord from_environment();
  TrialWord(TrialWord&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TrialWord& operator=(TrialWord&&) = delete;
  ~TrialWord();
  void came_up();

 private:
  explicit TrialWord(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace quillory
