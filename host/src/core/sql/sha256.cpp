#include "core/sql/sha256.h"

#include <sodium.h>

namespace quillory {

std::string sha256_hex(std::string_view data) {
  // Picks the fastest code for this processor; nothing of what can fail there (the random source) is used here.
  [[maybe_unused]] static const int ready = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace quillory
