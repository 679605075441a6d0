/*
 * Reads the version string of an update's program from a named section of its ELF file, accepting
 * only 64-bit little-endian x86-64 programs. read_program_version opens the file without following
 * a link, requires a regular file, and passes its descriptor and size to read_from. read_from
 * reads the header, then the section header table, then the section-name table, and returns the
 * contents of the first section with the wanted name. Every read goes through read_at, which
 * bounds it by the file size. Each failure comes back as text meant for the user.
 */
#include "core/updater/program_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillory {

namespace {

constexpr const char* kSection = ".quillory_version";
constexpr std::size_t kMaxSections = 1u << 16;
constexpr std::size_t kMaxNames = 1u << 20;
constexpr std::size_t kMaxVersion = 64;

// Exactly `size` bytes at `offset`, inside a file of `fileSize` bytes.
bool read_at(int fd, std::uint64_t fileSize, std::uint64_t offset, void* into, std::size_t size) {
  // The bound is written so that it cannot overflow. For example, with fileSize 100, offset 90 and
  // size 20, the check 20 > 100 - 90 refuses the read, where offset + size could have wrapped.
  if (offset > fileSize || size > fileSize - offset) return false;
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    // A read of zero bytes means the file ended before fstat said it would, and the read fails
    // instead of looping forever.
    if (n <= 0) return false;
    bytes += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::variant<ProgramVersion, std::string> read_from(int fd, std::uint64_t fileSize) {
  const std::string notProgram = "the update's program is not a program for this computer";
  Elf64_Ehdr header;
  if (!read_at(fd, fileSize, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_machine != EM_X86_64 || header.e_shentsize != sizeof(Elf64_Shdr))
    return notProgram;
  if (header.e_shnum == 0 || header.e_shnum > kMaxSections || header.e_shstrndx >= header.e_shnum)
    return std::string("the update's program carries no version");
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!read_at(fd, fileSize, header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
    return notProgram;
  const Elf64_Shdr& namesHeader = sections[header.e_shstrndx];
  if (namesHeader.sh_size > kMaxNames) return notProgram;
  // One extra zero byte guarantees that strcmp at any in-range sh_name stops inside the buffer,
  // even when the table itself has no terminating NUL.
  std::vector<char> names(namesHeader.sh_size + 1, '\0');
  if (!read_at(fd, fileSize, namesHeader.sh_offset, names.data(), namesHeader.sh_size)) return notProgram;
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_name >= namesHeader.sh_size || std::strcmp(names.data() + section.sh_name, kSection) != 0) continue;
    // Only the first section with a matching name is considered. A wrong type, an empty body or a
    // body over 64 bytes means no version.
    if (section.sh_type != SHT_PROGBITS || section.sh_size == 0 || section.sh_size > kMaxVersion) break;
    char text[kMaxVersion];
    if (!read_at(fd, fileSize, section.sh_offset, text, section.sh_size)) return notProgram;
    // strnlen cuts the text at its first NUL. For example, a 6-byte section holding "1.2.3" and a
    // NUL gives "1.2.3".
    return ProgramVersion{std::string(text, strnlen(text, section.sh_size))};
  }
  return std::string("the update's program carries no version");
}

}  // namespace

std::variant<ProgramVersion, std::string> read_program_version(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return "could not read the update's program: " + std::string(std::strerror(errno));
  struct stat info;
  std::variant<ProgramVersion, std::string> result = std::string("the update's program is not a regular file");
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) result = read_from(fd, static_cast<std::uint64_t>(info.st_size));
  ::close(fd);
  return result;
}

}  // namespace quillory
