#include "lib/commands.h"

#include <sodium.h>

#include <cerrno>

#include <memory>

#include "core/args.h"
#include "core/capabilities.h"
#include "core/services/file_ops.h"
#include "core/sql/staged_check.h"
#include "lib/sealed_numbers.h"

namespace quillory {

namespace {

constexpr const char* kFontFolder = "/resources/fonts/";
constexpr const char* kMicrFont = "micr-e13b.ttf";

// The sans-serif that draws the text outside the PDF standard fonts' WinAnsi
// set, by the style the interface draws in.
const char* text_font_file(const std::string& style) {
  if (style == "normal") return "LiberationSans-Regular.ttf";
  if (style == "bold") return "LiberationSans-Bold.ttf";
  if (style == "italic") return "LiberationSans-Italic.ttf";
  return nullptr;
}

std::variant<Bytes, FileFailure> read_font(const std::string& path) {
  // The file operations act on resolved paths; the folder may be reached through links.
  auto resolved = normalise_path(path);
  return resolved ? read_whole_file(*resolved) : std::variant<Bytes, FileFailure>(FileFailure("not a valid path"));
}

Response resource_font(const HostEnvironment& env, const char* file) {
  if (env.folders.resource.empty()) return Response::fail("the application's resource folder cannot be found");
  std::string path = env.folders.resource + kFontFolder + file;
  auto read = read_font(path);
  if (auto* error = std::get_if<FileFailure>(&read)) return Response::fail(path + ": " + *error);
  return Response::raw(std::move(std::get<Bytes>(read)));
}

// The copy beside the program first (a per-user install, an update, a build),
// then the system's fonts package.
Response text_font_of(const HostEnvironment& env, const std::string& style) {
  const char* file = text_font_file(style);
  if (!file) return Response::fail("no text font of the style \"" + style + "\": normal, bold or italic");
  Response own = resource_font(env, file);
  if (own.kind != Response::Kind::Error || env.textFontFolders.empty()) return own;
  for (const std::string& folder : env.textFontFolders) {
    auto read = read_font(folder + "/" + file);
    if (auto* bytes = std::get_if<Bytes>(&read)) return Response::raw(std::move(*bytes));
  }
  std::string searched;
  for (const std::string& folder : env.textFontFolders) searched += (searched.empty() ? "" : ", ") + folder;
  return Response::fail(own.error + "; nor is it in " + searched);
}

// `replaceLost`: the user chose to enter the numbers again under a new key,
// as none is stored; a key that is stored is never replaced.
Response keyring_failed(const CredentialError& error) { return Response::fail(error.text, kKeyringFailedCode); }

Response stored_master_key(HostEnvironment& env, bool replaceLost) {
  auto opened = open_credential_entry(env.credentials, kMasterKeyEntry);
  if (auto* error = std::get_if<CredentialError>(&opened)) return keyring_failed(*error);
  auto& entry = std::get<std::unique_ptr<CredentialEntry>>(opened);

  auto stored = entry->get();
  if (auto* key = std::get_if<std::string>(&stored)) return Response::value(*key);
  const auto& failure = std::get<CredentialError>(stored);
  if (!failure.missing()) return keyring_failed(failure);
  // A new key would never open the numbers already sealed, and every one
  // sealed after it would be lost with the old key found again.
  const auto sealed = sealed_numbers_in(env.folders.appConfig.empty() ? std::string()
                                                                      : env.folders.appConfig + "/" + kLiveDatabaseFile);
  if (sealed.state == SealedNumbers::State::Stored && !replaceLost)
    return Response::fail(kMasterKeyMissing, kMasterKeyMissingCode);
  if (sealed.state == SealedNumbers::State::Unknown && !replaceLost)
    return Response::fail(std::string(kMasterKeyMissing) + " (the database could not be read: " + sealed.reason + ")",
                          kMasterKeyMissingCode);

  auto random = env.randomBytes(32);
  if (auto* os = std::get_if<OsError>(&random)) return Response::fail("OS Error: " + std::to_string(os->code));
  std::string key = hex_encode(std::get<Bytes>(random));
  auto written = entry->set(key);
  if (auto* error = std::get_if<CredentialError>(&written)) return keyring_failed(*error);
  return Response::value(key);
}

// A staged database that fails its check is refused with the user's text and
// never gets the key that would let the next start swap it in.
Response stage_key(HostEnvironment& env, const std::string& keyHex) {
  if (!is_valid_key_hex(keyHex)) return Response::fail("not a valid key");
  if (!env.folders.appConfig.empty()) {
    const std::string staged = env.folders.appConfig + "/" + kStagedRestoreFile;
    auto resolved = normalise_path(staged);
    auto exists = resolved ? path_exists(*resolved) : std::variant<bool, FileFailure>(false);
    if (std::holds_alternative<bool>(exists) && std::get<bool>(exists))
      if (auto damaged = check_staged_database(*resolved)) return Response::fail(*damaged);
  }
  auto opened = open_credential_entry(env.credentials, kPendingKeyEntry);
  if (auto* error = std::get_if<CredentialError>(&opened)) return keyring_failed(*error);
  auto written = std::get<std::unique_ptr<CredentialEntry>>(opened)->set(keyHex);
  if (auto* error = std::get_if<CredentialError>(&written)) return keyring_failed(*error);
  return Response::value(nullptr);
}

// Every failure is ignored: a staged file left without its pending key is
// dropped at the next start.
Response cancel_staged_restore(HostEnvironment& env) {
  auto opened = open_credential_entry(env.credentials, kPendingKeyEntry);
  if (auto* entry = std::get_if<std::unique_ptr<CredentialEntry>>(&opened)) (*entry)->remove();
  if (!env.folders.appConfig.empty())
    if (auto staged = normalise_entry(env.folders.appConfig + "/" + kStagedRestoreFile)) remove_path(*staged, false);
  return Response::value(nullptr);
}

}  // namespace

std::vector<std::string> system_text_font_folders() { return folder_list(QUILLORY_SYSTEM_TEXT_FONT_DIRS); }

std::vector<std::string> folder_list(const std::string& list) {
  std::vector<std::string> folders;
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// libsodium draws from the kernel's source (getrandom) once it is set up.
RandomResult os_random_bytes(std::size_t count) {
  if (sodium_init() < 0) return OsError{errno};
  Bytes bytes(count);
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string hex_encode(const Bytes& bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

bool is_valid_key_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

CredentialResult<std::unique_ptr<CredentialEntry>> open_credential_entry(CredentialStore& store,
                                                                         const std::string& entry) {
  return store.open(kCredentialService, entry);
}

void OwnCommands::micr_font(Request, const CallContext&, Reply reply) { reply(resource_font(env_, kMicrFont)); }

void OwnCommands::text_font(Request request, const CallContext&, Reply reply) {
  reply(text_font_of(env_, arg_string(request.args, "style")));
}

std::function<Response()> OwnCommands::master_key(Request request, const CallContext&) {
  const bool replaceLost = arg_opt_bool(request.args, "replaceLost", false);
  return [this, replaceLost] { return stored_master_key(env_, replaceLost); };
}

std::function<Response()> OwnCommands::stage_restore_key(Request request, const CallContext&) {
  std::string keyHex = arg_string(request.args, "keyHex");
  return [this, keyHex] { return stage_key(env_, keyHex); };
}

std::function<Response()> OwnCommands::cancel_restore(Request, const CallContext&) {
  return [this] { return cancel_staged_restore(env_); };
}

void OwnCommands::restart_app(Request, const CallContext&, Reply) { env_.restart(); }

}  // namespace quillory
