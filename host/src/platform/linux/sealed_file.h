#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/held_file.h"

namespace quillory {

// The seals that make a memory file's bytes fixed for whoever holds it.
int required_seals();

// A memory file holding `size` bytes of `data`, sealed against any change, or
// why it could not be made. The caller owns the descriptor.
std::variant<int, std::string> sealed_file_of(const void* data, std::size_t size);

struct BytesPart {
  const void* data;
  std::size_t size;
};

// The same, holding the parts one after another.
std::variant<int, std::string> sealed_file_of(const std::vector<BytesPart>& parts);

// Reads `size` bytes from offset 0 of `fd` into `into`; false when fewer came.
bool read_whole(int fd, void* into, std::size_t size);

// The same from `offset`, for a file read in pieces.
bool read_at(int fd, void* into, std::size_t size, std::size_t offset);

// A memory file filled in pieces: made empty, appended to, then sealed; each
// step gives why it failed, and the caller owns and closes the descriptor.
std::variant<int, std::string> new_memory_file();
std::optional<std::string> append_to_memory_file(int fd, const void* data, std::size_t size);
std::optional<std::string> seal_memory_file(int fd);

// A memory file sealed against any change, with its size; the descriptor
// closes with the last holder. Its bytes never pass through a buffer of this
// process: the kernel copies them in and out.
class SealedFile final : public HeldFile {
 public:
  SealedFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  ~SealedFile() override;
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  int fd() const override { return fd_; }
  std::size_t size() const override { return size_; }
  Bytes bytes() const override;
  int write_to(int fd) const override;

 private:
  int fd_;
  std::size_t size_;
};

// What the open file `source` holds from its current offset, at most `most`
// bytes, copied by the kernel into a new sealed memory file. A caller that
// must tell a file past its limit asks for one byte more. Does not close `source`.
std::variant<std::shared_ptr<const SealedFile>, std::string> sealed_copy_of(int source, std::size_t most);

// Takes a descriptor of another process's sealed memory file: its own
// duplicate, so it outlives the message that carried it.
std::variant<std::shared_ptr<const SealedFile>, std::string> keep_sealed_file(int fd, std::size_t size);

}  // namespace quillory
