#pragma once
// The host's own commands and the routines they share with the start-up swap.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>
#include <variant>

#include "core/bridge.h"
#include "core/credentials.h"
#include "core/folders.h"
#include "core/service.h"
#include "core/task_pool.h"

namespace quillory {

// The database a restore stages in the configuration folder for the next start to swap in.
inline constexpr const char* kStagedRestoreFile = "restore-staged.db";

// master_key's refusal when the store holds no key while the database holds
// account numbers sealed with one (or cannot tell): no key is made then,
// unless the call asks for one with `replaceLost`.
inline constexpr const char* kMasterKeyMissing =
    "The account-number master key is missing from the credential store while account numbers sealed with it "
    "are stored; no new key was made";

// Codes of the commands' failures the interface chooses its words by.
inline constexpr const char* kMasterKeyMissingCode = "master-key-missing";
inline constexpr const char* kKeyringFailedCode = "keyring-failed";

struct OsError {
  int code;
};
using RandomResult = std::variant<Bytes, OsError>;

// `count` bytes from the kernel's cryptographic random source.
RandomResult os_random_bytes(std::size_t count);

// Lower-case hexadecimal, two digits per byte.
std::string hex_encode(const Bytes& bytes);

// A master key as the store keeps it: 64 characters of 0-9 and a-f.
bool is_valid_key_hex(const std::string& text);

CredentialResult<std::unique_ptr<CredentialEntry>> open_credential_entry(CredentialStore& store,
                                                                         const std::string& entry);

// What the commands reach outside themselves. `folders.appConfig` and
// `folders.resource` are empty when the platform cannot find them.
// The system's folders of the Liberation Sans faces, in the order they are
// looked in (a build setting: Debian 12 keeps them in liberation2/, 13 in liberation/).
std::vector<std::string> system_text_font_folders();
// The folders of a colon-separated list, in its order.
std::vector<std::string> folder_list(const std::string& list);

struct HostEnvironment {
  CredentialStore& credentials;
  BaseFolders folders;
  std::function<void()> restart;
  std::function<RandomResult(std::size_t)> randomBytes = os_random_bytes;
  // Where the text faces are read when the resource folder holds none (a
  // system package takes them from the fonts package it depends on).
  std::vector<std::string> textFontFolders = system_text_font_folders();
};

// The host's own commands, answered only to the application's pages (they
// pass no grant); `env` must outlive them. The credential store may wait on
// the user (the keyring's unlock prompt) and checking a staged database reads
// all of it: both run on the pool, so the window goes on drawing, one call at a time.
class OwnCommands : public Service {
 public:
  explicit OwnCommands(HostEnvironment& env) : env_(env), pool_(1) {}
  std::string name() const override { return kOwnCommandsService; }
  TaskPool* pool() override { return &pool_; }

  void micr_font(Request request, const CallContext& context, Reply reply);
  void text_font(Request request, const CallContext& context, Reply reply);
  std::function<Response()> master_key(Request request, const CallContext& context);
  std::function<Response()> stage_restore_key(Request request, const CallContext& context);
  std::function<Response()> cancel_restore(Request request, const CallContext& context);
  // The shell restarts; this call gets no answer.
  void restart_app(Request request, const CallContext& context, Reply reply);

 private:
  HostEnvironment& env_;
  TaskPool pool_;
};

}  // namespace quillory
