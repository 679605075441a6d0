#pragma once
// A credential store in memory, for tests and the test host. Entries it opens
// must not outlive it.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/credentials.h"

namespace quillory {

enum class CredentialOp { Open, Get, Set, Remove };

class MemoryCredentialStore : public CredentialStore {
 public:
  CredentialResult<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                          const std::string& entry) override;

  // The next `op` on `entry` (any entry when empty) fails with `error`. With
  // `applied`, a set or remove takes effect first, as a call whose reply was
  // lost would.
  void fail_next(CredentialOp op, CredentialError error, std::string entry = {}, bool applied = false);

  std::optional<std::string> peek(const std::string& service, const std::string& entry) const;
  void put(const std::string& service, const std::string& entry, std::string secret);

 private:
  friend class MemoryEntry;
  using Key = std::pair<std::string, std::string>;
  struct Fault {
    CredentialOp op;
    std::string entry;
    CredentialError error;
    bool applied;
  };

  // Takes the first fault armed for `op` on `entry`; the caller holds mutex_.
  std::optional<Fault> take_fault(CredentialOp op, const std::string& entry);

  CredentialResult<std::string> get(const Key& key);
  CredentialResult<Done> set(const Key& key, const std::string& secret);
  CredentialResult<Done> remove(const Key& key);

  mutable std::mutex mutex_;
  std::map<Key, std::string> secrets_;
  std::vector<Fault> faults_;
};

}  // namespace quillory
