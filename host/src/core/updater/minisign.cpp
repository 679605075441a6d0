/*
 * Reads a minisign public key and signature file and checks a downloaded file against them with
 * libsodium. parse_minisign_key decodes the build's key twice: once for the Base64 file and once
 * for its key line. parse_minisign_signature pulls the algorithm, key id, signature, trusted
 * comment and global signature out of a signature's four lines. verify_minisign_file then checks
 * the key ids, the signature over the file or its BLAKE2b-512 hash, and finally the global
 * signature. Each entry point first passes through sodium_ready, so libsodium is started once on
 * first use.
 */
#include "core/updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace quillory {

namespace {

// Bounds the signature text at twice this, 8192 characters, before it is split into lines.
constexpr std::size_t kMaxLine = 4096;
// The legacy form signs the whole file, which must then be held in memory.
constexpr std::size_t kMaxLegacyFile = 256u << 20;

// The function-local static runs sodium_init only once, even across threads. sodium_init returns 1
// when libsodium was already started, so only a negative result counts as failure.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Uses decode_base64's default limit of 16384 characters.
std::optional<std::vector<std::uint8_t>> base64(const std::string& text) {
  auto decoded = decode_base64(text);
  if (!decoded) return std::nullopt;
  return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

// Keeps at most 8 lines and drops a trailing carriage return from each, so CRLF files parse too.
// For example "a\r\nb\n" gives {"a","b"}: the final line feed adds no empty line, because the loop
// ends when start reaches the size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < 8) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool starts_with(const std::string& text, const char* prefix) {
  // A text shorter than the prefix compares unequal and so gives false.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  // Copies exactly N bytes; each caller has already checked the decoded length (42, 74 or 64), so
  // the source holds enough.
  std::memcpy(to.data(), from, N);
}

// BLAKE2b-512 of the file, read in pieces.
std::optional<std::array<std::uint8_t, 64>> hash_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_generichash_state state;
  // Unkeyed hash with a 64-byte output, matching the array filled at the end.
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<char> buffer(1 << 16);
  // The last short read sets eof and fail, but gcount still counts its bytes, so the tail is
  // hashed before the loop ends; only bad() marks a read error.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  // Opened at the end (ate), so tellg is the file's size.
  auto size = static_cast<std::size_t>(in.tellg());
  if (size > kMaxLegacyFile) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> decode_base64(const std::string& text, std::size_t maxText) {
  if (!sodium_ready() || text.size() > maxText) return std::nullopt;
  // Each 4 characters decode to at most 3 bytes, plus slack; 56 characters give a buffer of 45 for
  // a 42-byte result.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, and `end` must reach the text's end, so trailing characters after
  // valid Base64 are refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::variant<MinisignKey, std::string> parse_minisign_key(const std::string& base64KeyFile) {
  const std::string malformed = "the update key of this build is not a minisign public key";
  if (!sodium_ready()) return std::string("the cryptography library could not start");
  // The key is itself Base64 of the whole public-key file; its second line is Base64 again.
  auto file = base64(base64KeyFile);
  if (!file) return malformed;
  auto lines = lines_of(std::string(file->begin(), file->end()));
  if (lines.size() < 2 || !starts_with(lines[0], "untrusted comment:")) return malformed;
  auto key = base64(lines[1]);
  // A key line decodes to 2 algorithm bytes, an 8-byte key id and a 32-byte public key: 42 bytes
  // in all.
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') return malformed;
  MinisignKey parsed;
  copy_into(parsed.keyId, key->data() + 2);
  copy_into(parsed.publicKey, key->data() + 10);
  return parsed;
}

std::variant<MinisignSignature, std::string> parse_minisign_signature(const std::string& text) {
  const std::string malformed = "the update's signature is not a minisign signature";
  if (text.size() > kMaxLine * 2) return malformed;
  auto lines = lines_of(text);
  // Needs four lines: untrusted comment, signature, trusted comment, global signature. Any lines
  // after them are ignored.
  if (lines.size() < 4 || !starts_with(lines[0], "untrusted comment:") ||
      !starts_with(lines[2], "trusted comment: "))
    return malformed;
  auto signature = base64(lines[1]);
  auto global = base64(lines[3]);
  // 74 bytes are 2 algorithm bytes, 8 of key id and 64 of signature; the global signature is a
  // bare 64 bytes.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) return malformed;
  MinisignSignature parsed;
  if ((*signature)[0] != 'E' || ((*signature)[1] != 'D' && (*signature)[1] != 'd')) return malformed;
  parsed.prehashed = (*signature)[1] == 'D';
  copy_into(parsed.keyId, signature->data() + 2);
  copy_into(parsed.signature, signature->data() + 10);
  parsed.trustedComment = lines[2].substr(std::strlen("trusted comment: "));
  copy_into(parsed.globalSignature, global->data());
  return parsed;
}

std::optional<std::string> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature,
                                                const std::string& path) {
  if (!sodium_ready()) return std::string("the cryptography library could not start");
  // Compared before the file is read, so a signature from another key costs no hashing.
  if (signature.keyId != key.keyId) return std::string("the update's signature was made with another key");
  int verdict = -1;
  // The prehashed form hashes the file in 64 KiB pieces; the other form holds the whole file, up
  // to 256 MiB.
  if (signature.prehashed) {
    auto hash = hash_file(path);
    if (!hash) return std::string("the update could not be read to check its signature");
    verdict = crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(),
                                          key.publicKey.data());
  } else {
    auto bytes = read_whole(path);
    if (!bytes) return std::string("the update could not be read to check its signature");
    verdict = crypto_sign_verify_detached(signature.signature.data(), bytes->data(), bytes->size(),
                                          key.publicKey.data());
  }
  if (verdict != 0) return std::string("the update's signature does not match the package");
  // The global signature covers the 64 signature bytes followed by the trusted comment's bytes, so
  // the comment cannot be altered without failing here.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trustedComment.begin(), signature.trustedComment.end());
  if (crypto_sign_verify_detached(signature.globalSignature.data(), global.data(), global.size(),
                                  key.publicKey.data()) != 0)
    return std::string("the update's trusted comment does not match its signature");
  return std::nullopt;
}

}  // namespace quillory
