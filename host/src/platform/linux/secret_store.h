#pragma once
// The credential store on Linux: the freedesktop Secret Service (GNOME
// Keyring, KWallet) through libsecret. Items carry the schema
// "com.brevik.quillory" with the attributes "service" and "entry", and go to
// the default collection with the label "Quillory: {entry}".
#include <string>

#include "core/credentials.h"

namespace quillory {

class SecretServiceStore : public CredentialStore {
 public:
  // The longest service or entry name accepted, in characters.
  static constexpr std::size_t kMaxNameLength = 255;

  CredentialResult<std::unique_ptr<CredentialEntry>> open(const std::string& service,
                                                          const std::string& entry) override;
};

}  // namespace quillory
