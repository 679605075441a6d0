/*
 * Copies a byte range into an anonymous memory file and seals it so its size and bytes can no
 * longer change, returning the descriptor or a text saying which step failed. read_whole reads a
 * known length back from offset 0 with positioned reads, so it neither uses nor moves the
 * descriptor's file offset.
 */
#include "core/sealed_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillory {

int required_seals() { return F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE; }

std::variant<int, std::string> sealed_file_of(const void* data, std::size_t size) {
  // MFD_ALLOW_SEALING is needed for the F_ADD_SEALS below to be accepted, and MFD_CLOEXEC keeps
  // the descriptor out of started child processes.
  int fd = memfd_create("quillory-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::string("cannot make a memory file: ") + std::strerror(errno);
  const auto* at = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that accepts zero bytes would repeat forever, so it is reported as ENOSPC.
    if (n <= 0) {
      std::string text = std::string("cannot fill a memory file: ") + std::strerror(n < 0 ? errno : ENOSPC);
      close(fd);
      return text;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  // Sealing comes only after filling, because the write and grow seals would refuse the filling
  // writes; the seal seal then stops anyone removing them.
  if (fcntl(fd, F_ADD_SEALS, required_seals()) != 0) {
    std::string text = std::string("cannot seal a memory file: ") + std::strerror(errno);
    close(fd);
    return text;
  }
  return fd;
}

bool read_whole(int fd, void* into, std::size_t size) {
  auto* at = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, at + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quillory
