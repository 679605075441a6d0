#pragma once
#include <memory>
#include <string>
#include <variant>

namespace quillory {

// A failure of the credential store; `text` is what reaches the interface.
struct CredentialError {
  enum class Kind { NoEntry, PlatformFailure, NoStorageAccess, BadEncoding, TooLong, Invalid, Ambiguous };
  Kind kind;
  std::string text;
  bool missing() const { return kind == Kind::NoEntry; }
};

template <typename T>
using CredentialResult = std::variant<T, CredentialError>;
struct Done {};

// One secret text addressed by service and entry name.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  virtual CredentialResult<std::string> get() = 0;
  virtual CredentialResult<Done> set(const std::string& secret) = 0;
  virtual CredentialResult<Done> remove() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                                  const std::string& entry) = 0;
};

// Every entry of the application lives under its identifier.
inline constexpr const char* kCredentialService = "com.brevik.quillory";
inline constexpr const char* kMasterKeyEntry = "account-number-master-key";
inline constexpr const char* kPendingKeyEntry = "pending-master-key";

}  // namespace quillory
