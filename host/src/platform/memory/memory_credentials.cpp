/*
 * Keeps credentials in memory, keyed by the pair of service and entry names. Entries from open
 * hold a reference to the store and forward get, set and remove to its private methods. Each of
 * those takes the mutex and first uses up any armed fault for its operation. peek and put read and
 * write secrets directly, with no faults, for setting up and checking tests.
 */
#include "platform/memory/memory_credentials.h"

namespace quillory {

namespace {
CredentialError no_entry() {
  return {CredentialError::Kind::NoEntry, "No matching entry found in secure storage"};
}
}  // namespace

class MemoryEntry : public CredentialEntry {
 public:
  MemoryEntry(MemoryCredentialStore& store, MemoryCredentialStore::Key key) : store_(store), key_(std::move(key)) {}
  CredentialResult<std::string> get() override { return store_.get(key_); }
  CredentialResult<Done> set(const std::string& secret) override { return store_.set(key_, secret); }
  CredentialResult<Done> remove() override { return store_.remove(key_); }

 private:
  MemoryCredentialStore& store_;
  MemoryCredentialStore::Key key_;
};

CredentialResult<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::open(const std::string& service,
                                                                               const std::string& entry) {
  std::lock_guard lock(mutex_);
  // open only checks for a fault and stores nothing, so get on a fresh entry reports NoEntry until
  // a set or put.
  if (auto fault = take_fault(CredentialOp::Open, entry)) return fault->error;
  return std::unique_ptr<CredentialEntry>(std::make_unique<MemoryEntry>(*this, Key{service, entry}));
}

void MemoryCredentialStore::fail_next(CredentialOp op, CredentialError error, std::string entry, bool applied) {
  std::lock_guard lock(mutex_);
  faults_.push_back({op, std::move(entry), std::move(error), applied});
}

std::optional<std::string> MemoryCredentialStore::peek(const std::string& service, const std::string& entry) const {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find({service, entry});
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

void MemoryCredentialStore::put(const std::string& service, const std::string& entry, std::string secret) {
  std::lock_guard lock(mutex_);
  secrets_[{service, entry}] = std::move(secret);
}

std::optional<MemoryCredentialStore::Fault> MemoryCredentialStore::take_fault(CredentialOp op,
                                                                              const std::string& entry) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Faults match in arming order. With one for "a" armed before one for any entry, a get on "a"
    // takes the first and a get on "b" takes the second.
    if (it->op == op && (it->entry.empty() || it->entry == entry)) {
      Fault fault = std::move(*it);
      faults_.erase(it);
      return fault;
    }
  }
  return std::nullopt;
}

CredentialResult<std::string> MemoryCredentialStore::get(const Key& key) {
  std::lock_guard lock(mutex_);
  if (auto fault = take_fault(CredentialOp::Get, key.second)) return fault->error;
  auto found = secrets_.find(key);
  if (found == secrets_.end()) return no_entry();
  return found->second;
}

CredentialResult<Done> MemoryCredentialStore::set(const Key& key, const std::string& secret) {
  std::lock_guard lock(mutex_);
  auto fault = take_fault(CredentialOp::Set, key.second);
  // An applied fault still writes the secret before returning its error, so a retry finds the
  // value already stored.
  if (!fault || fault->applied) secrets_[key] = secret;
  if (fault) return fault->error;
  return Done{};
}

CredentialResult<Done> MemoryCredentialStore::remove(const Key& key) {
  std::lock_guard lock(mutex_);
  auto fault = take_fault(CredentialOp::Remove, key.second);
  // An unapplied fault leaves the secret in place. An applied one erases it and still returns the
  // fault's error, even when there was nothing to erase.
  if (fault && !fault->applied) return fault->error;
  bool erased = secrets_.erase(key) > 0;
  if (fault) return fault->error;
  if (!erased) return no_entry();
  return Done{};
}

}  // namespace quillory
