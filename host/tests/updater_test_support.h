/*
 * Builds, in memory or in a temporary file, the inputs that updater tests feed in. A `SigningKey`
 * makes a fresh Ed25519 key pair when it is constructed. Both `pubkey_setting` and `sign` use that
 * instance's key id and secret key, so a signature checks only against the setting from the same
 * instance. `to_base64` encodes for both. `make_tar` writes its entries into one fixed-size
 * buffer, and `write_package_query` writes an executable shell script and returns its path.
 */
#pragma once
// Makes what the updater reads: minisign keys and signatures (libsodium, in
// the minisign file formats) and tar packages (libarchive).
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillory::updatertest {

inline std::string to_base64(const std::string& bytes) {
  // The encoded length counts a trailing NUL: 3 input bytes give 5, four characters and the NUL,
  // which is then popped.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the NUL
  return out;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, since the
// stream fails without throwing.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The key id is `idByte` repeated eight times, so two keys built with the same `idByte` share an
// id though their key pairs differ.
struct SigningKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> publicKey{};
  std::array<unsigned char, 64> secretKey{};

  explicit SigningKey(unsigned char idByte = 0x5a) {
    // `sodium_init` must succeed before any other libsodium call. Calling it again in later
    // instances is allowed; only a negative result means failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    keyId.fill(idByte);
  }

  // The build setting: Base64 of the two-line public-key file.
  std::string pubkey_setting() const {
    // The key line is "Ed", the 8-byte id and the 32-byte key, 42 bytes in all. It is encoded
    // inside the two-line file, and that whole file is encoded again so the setting is one string.
    std::string line = "Ed" + std::string(keyId.begin(), keyId.end()) + std::string(publicKey.begin(), publicKey.end());
    return to_base64("untrusted comment: minisign public key\n" + to_base64(line) + "\n");
  }

  // A signature file over `message`, prehashed ("ED") or legacy ("Ed").
  std::string sign(const std::string& message, bool prehashed = true,
                   const std::string& trusted = "timestamp:1700000000\tfile:package") const {
    // With `prehashed`, the bytes signed are the 64-byte unkeyed BLAKE2b hash of the message
    // rather than the message itself.
    std::string signedBytes = message;
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         nullptr, 0);
      signedBytes.assign(reinterpret_cast<char*>(hash), sizeof hash);
    }
    unsigned char signature[64];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(signedBytes.data()),
                         signedBytes.size(), secretKey.data());
    // The global signature covers the 64-byte signature followed by the trusted comment text, so
    // changing either one breaks it.
    std::string global(reinterpret_cast<char*>(signature), 64);
    global += trusted;
    unsigned char globalSignature[64];
    crypto_sign_detached(globalSignature, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                         global.size(), secretKey.data());
    // The tag, the 8-byte id and the 64-byte signature make 74 bytes before encoding; the tag says
    // which of the two ways the message was signed.
    std::string line = std::string(prehashed ? "ED" : "Ed") + std::string(keyId.begin(), keyId.end()) +
                       std::string(reinterpret_cast<char*>(signature), 64);
    // The result has four lines: the untrusted comment, the signature line, the trusted comment
    // and the global signature.
    return "untrusted comment: signature from minisign secret key\n" + to_base64(line) + "\ntrusted comment: " +
           trusted + "\n" + to_base64(std::string(reinterpret_cast<char*>(globalSignature), 64)) + "\n";
  }
};

// A stand-in for dpkg-query: `--search PATH` answers as dpkg-query does when
// PATH belongs to the package `package`, and finds nothing for other paths.
inline std::string write_package_query(const std::string& script, const std::string& path,
                                       const std::string& package) {
  // The script exits 2 unless its first argument is `--search`. For the matching path it prints a
  // diversion line and then "package: path", and exits 0.
  std::ofstream(script) << "#!/bin/sh\n"
                           "[ \"$1\" = --search ] || exit 2\n"
                           "if [ \"$2\" = '" << path << "' ]; then\n"
                           "  echo \"diversion by other-package from: $2\"\n"
                           "  echo \"" << package << ": $2\"\n"
                           "  exit 0\n"
                           "fi\n"
                           "echo \"dpkg-query: no path found matching pattern $2\" >&2\n"
                           "exit 1\n";
  // This replaces all permission bits, leaving read, write and execute for the owner only.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// One member of a test package.
struct TarEntry {
  std::string path;
  // A Hardlink is written as a regular file carrying no data, with `content` naming the entry it
  // links to.
  enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo, Sparse } kind = File;
  std::string content;  // a file's bytes, or a link's target
  // Permission bits only; the file type comes from `kind`.
  int mode = 0644;
  std::int64_t size = 0;  // a sparse file's size: `content` at its start, then a hole to the end
};

// A gzip-compressed pax tar of `entries`, as bytes.
inline std::string make_tar(const std::vector<TarEntry>& entries) {
  // Writes gzip-filtered, restricted pax. The whole compressed archive must fit in the 4 MiB
  // buffer (1 << 22 = 4,194,304 bytes).
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  std::vector<char> buffer(1 << 22);
  std::size_t used = 0;
  // libarchive updates `used` as compressed bytes reach the buffer; it is read only after close.
  archive_write_open_memory(out, buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size equals the content length, so exactly `content` follows the header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Sparse:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Example: `size` 1048576 with content "abc" gives one 3-byte data region at offset 0 and
        // a 1048573-byte hole; only the 3 bytes are written.
        archive_entry_set_size(entry, e.size);
        archive_entry_sparse_add_entry(entry, 0, static_cast<la_int64_t>(e.content.size()));
        break;
      case TarEntry::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case TarEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
      case TarEntry::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case TarEntry::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    // The header must precede the data. Only File and Sparse entries write data; the others have
    // none.
    archive_write_header(out, entry);
    if (e.kind == TarEntry::File || e.kind == TarEntry::Sparse)
      archive_write_data(out, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Close flushes the end-of-archive blocks and the gzip trailer, so it must come before `free`
  // and before `used` is read.
  archive_write_close(out);
  archive_write_free(out);
  return std::string(buffer.data(), used);
}

}  // namespace quillory::updatertest
