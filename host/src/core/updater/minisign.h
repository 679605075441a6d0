#pragma once
// minisign signatures checked with libsodium: the public key of the build
// against a signature file and the signed file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quillory {

struct MinisignKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> publicKey{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signed message is the BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};  // over signature and trusted comment
};

// Standard Base64 (with padding) of at most `maxText` characters, or nothing.
std::optional<std::string> decode_base64(const std::string& text, std::size_t maxText = 16384);

// The build's key: Base64 of the two-line public-key file. An error text otherwise.
std::variant<MinisignKey, std::string> parse_minisign_key(const std::string& base64KeyFile);

// A signature file: untrusted comment, signature line, trusted comment, global signature.
std::variant<MinisignSignature, std::string> parse_minisign_signature(const std::string& text);

// Checks the key id, the file's signature and the trusted comment's; reads
// the file in pieces for the prehashed form. Nothing on success.
std::optional<std::string> verify_minisign_file(const MinisignKey& key, const MinisignSignature& signature,
                                                const std::string& path);

}  // namespace quillory
