#include "lib/setup.h"

#include <vector>

#include "lib/commands.h"

namespace quillory {

namespace {

constexpr const char* kLiveDb = "quillory.db";
// SQLite's log can hold committed transactions, so it travels with its database.
constexpr const char* kDbSuffixes[] = {"", "-wal", "-shm"};
// Bounds the search for a free replaced name when the folder cannot be read.
constexpr int kMaxNameTries = 100;

struct Move {
  std::string from;
  std::string to;
};

std::string replaced_name(std::int64_t seconds) { return "quillory.replaced-" + std::to_string(seconds) + ".db"; }

// Puts moved files back, last moved first, and stops at the first failure so
// a database never goes live without the log that moved with it.
void undo(SwapFiles& files, const std::vector<Move>& moves) {
  for (auto it = moves.rbegin(); it != moves.rend(); ++it)
    if (!files.rename(it->to, it->from)) return;
}

// Two starts within one second (or a clock before 1970) must not overwrite an
// earlier replaced copy: the first free second count from `seconds` on is used.
std::optional<std::string> free_replaced_name(SwapFiles& files, const std::string& folder, std::int64_t seconds) {
  for (int tries = 0; tries < kMaxNameTries; ++tries, ++seconds) {
    std::string name = replaced_name(seconds);
    bool taken = false;
    for (const char* suffix : kDbSuffixes) taken = taken || files.exists(folder + "/" + name + suffix);
    if (!taken) return name;
  }
  return std::nullopt;
}

// Moves the live database and its companions aside; on a failure puts back
// what moved and answers nothing.
std::optional<std::vector<Move>> move_live_aside(SwapFiles& files, const std::string& folder, std::int64_t seconds) {
  auto replaced = free_replaced_name(files, folder, seconds);
  if (!replaced) return std::nullopt;
  std::vector<Move> moves;
  for (const char* suffix : kDbSuffixes) {
    Move move{folder + "/" + kLiveDb + suffix, folder + "/" + *replaced + suffix};
    if (!files.exists(move.from)) continue;
    if (!files.rename(move.from, move.to)) {
      undo(files, moves);
      return std::nullopt;
    }
    moves.push_back(std::move(move));
  }
  return moves;
}

std::optional<std::string> read_pending_key(CredentialStore& credentials) {
  auto opened = open_credential_entry(credentials, kPendingKeyEntry);
  auto* entry = std::get_if<std::unique_ptr<CredentialEntry>>(&opened);
  if (!entry) return std::nullopt;
  auto text = (*entry)->get();
  auto* key = std::get_if<std::string>(&text);
  if (!key || !is_valid_key_hex(*key)) return std::nullopt;
  return *key;
}

bool store_master_key(CredentialStore& credentials, const std::string& key) {
  auto opened = open_credential_entry(credentials, kMasterKeyEntry);
  auto* entry = std::get_if<std::unique_ptr<CredentialEntry>>(&opened);
  if (!entry) return false;
  if (std::holds_alternative<Done>((*entry)->set(key))) return true;
  // A call whose reply was lost may still have stored the key.
  auto stored = (*entry)->get();
  auto* text = std::get_if<std::string>(&stored);
  return text && *text == key;
}

}  // namespace

// The order keeps one rule at every step: a live quillory.db is always
// opened by the key in "account-number-master-key".
//  1. quillory.db and its -wal/-shm move aside together; on a failure what
//     moved is put back and the old data stays live with the old key.
//  2. With no database live, the pending key becomes the master key. When
//     that fails, the old files are put back; the staged file and the
//     pending key stay for the next start to try again.
//  3. Only then does the staged file become quillory.db. When that fails
//     there is no live database in this run and the next start completes
//     the swap, the key being in place already.
//  4. The pending key goes last, after the folder is synced, so a crash at
//     any point leaves either the old state or one the next start completes.
//     Where the folder cannot be synced it goes all the same: kept, it would
//     stay behind for good, as no later start looks at it again.
// A failure while putting files back stops the undo with the database still
// aside: no live database in this run, and the next start completes the swap.
void apply_staged_restore(const std::string& configFolder, CredentialStore& credentials, SwapFiles& files) {
  if (configFolder.empty()) return;
  const std::string staged = configFolder + "/" + kStagedRestoreFile;
  if (!files.exists(staged)) return;

  auto key = read_pending_key(credentials);
  if (!key) {
    files.remove(staged);  // the restore cannot be opened: drop it, as nothing else will
    return;
  }
  std::int64_t seconds = files.unix_seconds_now();
  if (!files.exists(staged)) return;

  auto moved = move_live_aside(files, configFolder, seconds);
  if (!moved) return;
  // Orders the moves before the staged file takes the live name; where the
  // folder cannot be synced, the file system's own ordering has to do.
  files.sync_folder(configFolder);
  if (!store_master_key(credentials, *key)) {
    undo(files, *moved);
    return;
  }
  if (!files.rename(staged, configFolder + "/" + kLiveDb)) return;
  files.sync_folder(configFolder);

  auto pending = open_credential_entry(credentials, kPendingKeyEntry);
  if (auto* entry = std::get_if<std::unique_ptr<CredentialEntry>>(&pending)) (*entry)->remove();
}

std::optional<std::string> setup_app(const std::string& configFolder, CredentialStore& credentials, SwapFiles& files,
                                     const RegisterUpdater& registerUpdater) {
  apply_staged_restore(configFolder, credentials, files);
  return registerUpdater();
}

}  // namespace quillory
