#include "lib/setup.h"

#include <algorithm>
#include <set>
#include <vector>

#include "lib/commands.h"

namespace quillory {

namespace {

// SQLite's log can hold committed transactions, so it travels with its database.
constexpr const char* kDbSuffixes[] = {"", "-wal", "-shm"};
// A new name gets the companions first and the database last, and an old
// name loses the database first: a name that holds the database always holds
// its log too, and at every moment one of the two names holds the whole trio.
constexpr const char* kLinkOrder[] = {"-wal", "-shm", ""};
constexpr const char* kRemoveOrder[] = {"", "-wal", "-shm"};
// Bounds the search for a free replaced name when the folder cannot be read.
constexpr int kMaxNameTries = 100;

std::string replaced_name(std::int64_t seconds) { return "quillory.replaced-" + std::to_string(seconds) + ".db"; }

// "quillory.replaced-{digits}.db" when `name` is one of its trio.
std::optional<std::string> replaced_base(const std::string& name) {
  const std::string prefix = "quillory.replaced-";
  for (const char* suffix : kDbSuffixes) {
    const std::string tail = std::string(".db") + suffix;
    if (name.size() <= prefix.size() + tail.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - tail.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos) return prefix + digits + ".db";
  }
  return std::nullopt;
}

// Without hard links: one rename per file, put back on a failure (last moved
// first, stopping at the first failure so a database never goes live without
// the log that moved with it).
bool rename_trio(SwapFiles& files, const std::string& from, const std::string& to) {
  std::vector<const char*> moved;
  for (const char* suffix : kDbSuffixes) {
    if (!files.exists(from + suffix)) continue;
    if (!files.rename(from + suffix, to + suffix)) {
      for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (!files.rename(to + *it, from + *it)) break;
      return false;
    }
    moved.push_back(suffix);
  }
  return true;
}

// Moves the database `from` (a path) with its companions to `to`: each file
// gets its new name as a hard link, the folder is synced, then the old names
// go. A failure before the old database name went takes the new names away
// again; one after it leaves the whole trio under `to` and a stray companion
// under `from`, which the caller must not let a new database meet.
bool move_trio(SwapFiles& files, const std::string& folder, const std::string& from, const std::string& to) {
  std::vector<const char*> present;
  for (const char* suffix : kLinkOrder)
    if (files.exists(from + suffix)) present.push_back(suffix);
  std::vector<const char*> linked;
  // Last made first: the new database name goes before its log's.
  auto unlink_new = [&] {
    for (auto it = linked.rbegin(); it != linked.rend(); ++it) files.remove(to + *it);
  };
  for (const char* suffix : present) {
    LinkResult result = files.link(from + suffix, to + suffix);
    if (result == LinkResult::Unsupported && linked.empty()) return rename_trio(files, from, to);
    if (result != LinkResult::Linked) {
      unlink_new();
      return false;
    }
    linked.push_back(suffix);
  }
  files.sync_folder(folder);
  for (const char* suffix : kRemoveOrder) {
    if (std::find(present.begin(), present.end(), suffix) == present.end()) continue;
    if (!files.remove(from + suffix)) {
      if (*suffix == '\0') unlink_new();
      return false;
    }
  }
  return true;
}

// A move killed half way leaves the live names and a replaced name sharing
// files. While the live database is still there the move is taken back (the
// replaced name's links go); once it went, the move is finished (the live
// companions' names go), as the replaced name then holds the whole trio.
void finish_interrupted_move(SwapFiles& files, const std::string& folder) {
  const std::string live = folder + "/" + kLiveDatabaseFile;
  std::set<std::string> bases;
  for (const auto& name : files.names(folder))
    if (auto base = replaced_base(name)) bases.insert(*base);
  for (const auto& base : bases) {
    const std::string kept = folder + "/" + base;
    const bool liveWhole = files.exists(live) && !files.same_file(live, kept);
    for (const char* suffix : kRemoveOrder) {
      if (!files.exists(live + suffix) || !files.same_file(live + suffix, kept + suffix)) continue;
      files.remove(liveWhole ? kept + suffix : live + suffix);
    }
  }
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

// Moves the live database and its companions aside; answers where they went
// (nothing moved when there was nothing live), or nothing on a failure.
std::optional<std::optional<std::string>> move_live_aside(SwapFiles& files, const std::string& folder,
                                                          std::int64_t seconds) {
  const std::string live = folder + "/" + kLiveDatabaseFile;
  bool anyLive = false;
  for (const char* suffix : kDbSuffixes) anyLive = anyLive || files.exists(live + suffix);
  if (!anyLive) return std::optional<std::string>();
  auto replaced = free_replaced_name(files, folder, seconds);
  if (!replaced) return std::nullopt;
  const std::string aside = folder + "/" + *replaced;
  if (!move_trio(files, folder, live, aside)) return std::nullopt;
  return std::optional<std::string>(aside);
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

void remove_pending_key(CredentialStore& credentials) {
  auto pending = open_credential_entry(credentials, kPendingKeyEntry);
  if (auto* entry = std::get_if<std::unique_ptr<CredentialEntry>>(&pending)) (*entry)->remove();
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
//  0. A move that a kill interrupted is taken back or finished first. A
//     staged file that is damaged or not Quillory's own is dropped with its
//     key, and the live database stays.
//  1. quillory.db and its -wal/-shm move aside together; on a failure what
//     moved is put back and the old data stays live with the old key.
//  2. With no database live, the pending key becomes the master key. When
//     that fails, the old files are put back; the staged file and the
//     pending key stay for the next start to try again.
//  3. Only then, and only with no old -wal/-shm left under the live name,
//     does the staged file become quillory.db. When that fails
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
  finish_interrupted_move(files, configFolder);

  auto key = read_pending_key(credentials);
  if (!key) {
    files.remove(staged);  // the restore cannot be opened: drop it, as nothing else will
    return;
  }
  // Checked again here, whatever was checked when the key was staged: the
  // file may have been written after it, or changed since.
  if (files.refusal_of_database(staged)) {
    files.remove(staged);
    remove_pending_key(credentials);
    return;
  }
  std::int64_t seconds = files.unix_seconds_now();
  if (!files.exists(staged)) return;

  const std::string live = configFolder + "/" + kLiveDatabaseFile;
  auto aside = move_live_aside(files, configFolder, seconds);
  if (!aside) return;
  // Orders the moves before the staged file takes the live name; where the
  // folder cannot be synced, the file system's own ordering has to do.
  files.sync_folder(configFolder);
  if (!store_master_key(credentials, *key)) {
    if (*aside) move_trio(files, configFolder, **aside, live);
    return;
  }
  // A new database must never meet the old one's log.
  for (const char* suffix : kDbSuffixes)
    if (files.exists(live + suffix)) return;
  if (!files.rename(staged, live)) return;
  files.sync_folder(configFolder);

  remove_pending_key(credentials);
}

std::optional<std::string> setup_app(const std::string& configFolder, CredentialStore& credentials, SwapFiles& files,
                                     const RegisterUpdater& registerUpdater) {
  apply_staged_restore(configFolder, credentials, files);
  return registerUpdater();
}

}  // namespace quillory
