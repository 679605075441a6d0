/*
 * Makes Linux memory files (memfd) that are filled and then sealed against writing, growing,
 * shrinking and further sealing, and reads or copies them back. Buffers pass through
 * new_memory_file, append_to_memory_file and seal_memory_file in that order, which sealed_file_of
 * chains. sealed_copy_of lets the kernel copy an open file in with sendfile. SealedFile owns one
 * sealed descriptor with its size and closes it on destruction. It serves reads by pread and
 * output by sendfile, with a buffered copy as fallback. Failures come back as text naming the step
 * and the errno.
 */
#include "platform/linux/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace quillory {

// F_SEAL_SEAL forbids any later change to the seal set, so the other three seals stay binding for
// every holder of the descriptor.
int required_seals() { return F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE; }

std::variant<int, std::string> sealed_file_of(const void* data, std::size_t size) {
  return sealed_file_of(std::vector<BytesPart>{{data, size}});
}

std::variant<int, std::string> new_memory_file() {
  // MFD_ALLOW_SEALING is what lets the later F_ADD_SEALS succeed. MFD_CLOEXEC keeps the descriptor
  // out of programs started by exec.
  int fd = memfd_create("quillory-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::string("cannot make a memory file: ") + std::strerror(errno);
  return fd;
}

std::optional<std::string> append_to_memory_file(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes would loop forever, so it is reported as ENOSPC.
    if (n <= 0) return std::string("cannot fill a memory file: ") + std::strerror(n < 0 ? errno : ENOSPC);
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<std::string> seal_memory_file(int fd) {
  if (fcntl(fd, F_ADD_SEALS, required_seals()) != 0) return std::string("cannot seal a memory file: ") + std::strerror(errno);
  return std::nullopt;
}

std::variant<int, std::string> sealed_file_of(const std::vector<BytesPart>& parts) {
  auto made = new_memory_file();
  if (auto* failure = std::get_if<std::string>(&made)) return *failure;
  int fd = std::get<int>(made);
  std::optional<std::string> failure;
  for (const auto& part : parts)
    if ((failure = append_to_memory_file(fd, part.data, part.size))) break;
  if (!failure) failure = seal_memory_file(fd);
  // On any failure the descriptor is closed here, so the caller owns it only on success.
  if (failure) {
    close(fd);
    return *failure;
  }
  return fd;
}

bool read_at(int fd, void* into, std::size_t size, std::size_t offset) {
  auto* at = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < size) {
    // pread leaves the descriptor's own offset alone, so readers sharing one SealedFile do not
    // disturb each other. A return of 0 means the file ended before `size` bytes.
    ssize_t n = pread(fd, at + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_whole(int fd, void* into, std::size_t size) { return read_at(fd, into, size, 0); }

SealedFile::~SealedFile() { close(fd_); }

Bytes SealedFile::bytes() const {
  Bytes out(size_);
  // Sealed: the size cannot change, so a short read is the system's failure.
  if (!read_whole(fd_, out.data(), out.size())) out.clear();
  return out;
}

namespace {

// Through a buffer, for a target the kernel cannot copy into (one opened to append).
int copy_through_buffer(int from, off_t at, std::size_t end, int to) {
  // The buffer holds at most 1 MiB, or less when fewer bytes remain: from at=700 with end=1000 it
  // holds 300 bytes.
  std::vector<char> buffer(std::min<std::size_t>(end - static_cast<std::size_t>(at), 1u << 20));
  while (static_cast<std::size_t>(at) < end) {
    ssize_t n = pread(from, buffer.data(), std::min(buffer.size(), end - static_cast<std::size_t>(at)), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    // Writes may be partial, so each chunk is written out in full before the next read.
    for (ssize_t written = 0; written < n;) {
      ssize_t w = write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      written += w;
    }
    at += n;
  }
  return 0;
}

}  // namespace

int SealedFile::write_to(int fd) const {
  off_t at = 0;
  while (static_cast<std::size_t>(at) < size_) {
    // sendfile advances `at` itself, so a partial transfer resumes where it stopped, and the
    // fallback starts from that same point.
    ssize_t n = sendfile(fd, fd_, &at, size_ - static_cast<std::size_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL) return copy_through_buffer(fd_, at, size_, fd);
    if (n < 0) return errno;
    if (n == 0) return EIO;
  }
  return 0;
}

std::variant<std::shared_ptr<const SealedFile>, std::string> sealed_copy_of(int source, std::size_t most) {
  int fd = memfd_create("quillory-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::string("cannot make a memory file: ") + std::strerror(errno);
  auto failed = [fd](const char* what) {
    std::string text = std::string(what) + std::strerror(errno);
    close(fd);
    return text;
  };
  std::size_t copied = 0;
  while (copied < most) {
    // A null offset reads from and advances the source's own file offset, so the copy starts where
    // the caller left it. A return of 0 is the source's end.
    ssize_t n = sendfile(fd, source, nullptr, most - copied);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("cannot copy into a memory file: ");
    if (n == 0) break;
    copied += static_cast<std::size_t>(n);
  }
  if (fcntl(fd, F_ADD_SEALS, required_seals()) != 0) return failed("cannot seal a memory file: ");
  // The recorded size is what was actually copied, which can be less than `most`.
  return std::make_shared<const SealedFile>(fd, copied);
}

std::variant<std::shared_ptr<const SealedFile>, std::string> keep_sealed_file(int fd, std::size_t size) {
  // The duplicate gets close-on-exec, and the caller's descriptor stays with its owner to close.
  int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::string("the request's file cannot be kept: ") + std::strerror(errno);
  return std::make_shared<const SealedFile>(own, size);
}

}  // namespace quillory
