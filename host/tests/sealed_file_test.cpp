/*
 * Checks sealed copies. sealed_copy_of turns a descriptor into an unchangeable memory file, and
 * read_whole_file_sealed checks a path before returning such a copy as a HeldFile. replace_file
 * and append_to_file write a sealed file's bytes through WriteSource. Failures come back as text
 * in a variant, so tests take the expected alternative with std::get. A writer thread races the
 * reader to show each copy is one consistent prefix.
 */
#include "platform/linux/sealed_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/services/file_ops.h"
#include "host_command_support.h"

namespace quillory {
namespace {

using hosttest::TempFolder;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::shared_ptr<const SealedFile> sealed(const std::string& content) {
  int fd = memfd_create("test", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // sealed_copy_of reads from the descriptor's current position, so the offset that write left at
  // the end is moved back to the start.
  lseek(fd, 0, SEEK_SET);
  auto copy = sealed_copy_of(fd, content.size());
  close(fd);
  // std::get throws bad_variant_access if the copy came back as failure text.
  return std::get<std::shared_ptr<const SealedFile>>(copy);
}

TEST(SealedCopy, HoldsAtMostWhatWasAskedAndCanNeverChange) {
  TempFolder folder;
  folder.write("data", "0123456789");
  int fd = open(folder.file("data").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto start = std::get<std::shared_ptr<const SealedFile>>(sealed_copy_of(fd, 4));
  EXPECT_EQ(start->bytes(), bytes("0123"));
  // From where the descriptor stands: the rest, and no more than there is.
  auto rest = std::get<std::shared_ptr<const SealedFile>>(sealed_copy_of(fd, 100));
  close(fd);
  EXPECT_EQ(rest->bytes(), bytes("456789"));
  EXPECT_EQ(fcntl(rest->fd(), F_GET_SEALS) & required_seals(), required_seals());
  // With the seals in place, write and ftruncate fail. F_ADD_SEALS fails even with no new seals,
  // which Linux does once F_SEAL_SEAL is set.
  EXPECT_EQ(write(rest->fd(), "x", 1), -1);
  EXPECT_EQ(ftruncate(rest->fd(), 0), -1);
  EXPECT_EQ(fcntl(rest->fd(), F_ADD_SEALS, 0), -1);
}

TEST(SealedCopy, OfWhatCannotBeCopiedIsAText) {
  auto copy = sealed_copy_of(100000, 10);
  ASSERT_TRUE(std::holds_alternative<std::string>(copy));
  // An unopened descriptor number gives EBADF, and the text joins a fixed lead with the system's
  // message.
  EXPECT_EQ(std::get<std::string>(copy), "cannot copy into a memory file: Bad file descriptor");
}

TEST(ReadWholeFileSealed, TheCopyIsTheFileAsItWasRead) {
  TempFolder folder;
  folder.write("backup.qlrbak", "sealed bytes");
  auto read = read_whole_file_sealed(folder.file("backup.qlrbak"));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const HeldFile>>(read)) << std::get<FileFailure>(read);
  const auto& copy = std::get<std::shared_ptr<const HeldFile>>(read);
  // Whatever the file becomes afterwards, the answer stays what was read.
  folder.write("backup.qlrbak", "something else, longer");
  EXPECT_EQ(copy->bytes(), bytes("sealed bytes"));
  // 12 is the length of the text as first written.
  EXPECT_EQ(copy->size(), 12u);
}

TEST(ReadWholeFileSealed, RefusesWhatIsNoRegularFileOrPastTheLimitBeforeCopying) {
  TempFolder folder;
  ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.file("folder"));
  // Sparse: one byte past the limit costs no disk and, refused at once, no memory.
  int fd = open(folder.file("huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // kMaxWholeRead plus one byte is the smallest size the limit refuses.
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxWholeRead) + 1), 0);
  close(fd);
  ASSERT_EQ(symlink(folder.file("huge").c_str(), folder.file("link").c_str()), 0);
  struct Case {
    const char* name;
    std::string text;
  };
  // The link points at a file that exists, so the loop error shows that a final symbolic link is
  // not followed.
  const Case cases[] = {
      {"pipe", "not a regular file"},
      {"folder", "Is a directory"},
      {"huge", "the file is larger than 512 MiB"},
      {"link", "Too many levels of symbolic links"},
      {"missing", "No such file or directory"},
  };
  for (const auto& c : cases) {
    auto read = read_whole_file_sealed(folder.file(c.name));
    ASSERT_TRUE(std::holds_alternative<FileFailure>(read)) << c.name;
    EXPECT_EQ(std::get<FileFailure>(read), c.text) << c.name;
  }
}

// A file another program keeps appending to while it is read: the answer is
// one fixed copy of a start of it, never a mix of two states.
TEST(ReadWholeFileSealed, AFileGrowingWhileReadGivesAFixedCopyOfItsStart) {
  TempFolder folder;
  // A 64 KiB block whose bytes vary with position, so a chunk read from the wrong offset would not
  // compare equal.
  std::string block(1 << 16, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  folder.write("growing", block);
  std::atomic<bool> reading{true};
  std::thread writer([&] {
    int fd = open(folder.file("growing").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Bounded by count, whatever the speed of either side.
    for (int i = 0; i < 256 && reading.load(); ++i) ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    close(fd);
  });
  std::vector<std::shared_ptr<const HeldFile>> copies;
  // Eight reads run while the writer appends up to 256 more blocks.
  for (int i = 0; i < 8; ++i) {
    auto read = read_whole_file_sealed(folder.file("growing"));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const HeldFile>>(read)) << std::get<FileFailure>(read);
    copies.push_back(std::get<std::shared_ptr<const HeldFile>>(read));
  }
  reading = false;
  writer.join();
  const std::string final = *folder.read("growing");
  // Appends only extend the file, so a consistent copy is a prefix of the final content, no
  // shorter than the first block. A mix of two states fails the comparison.
  for (const auto& copy : copies) {
    Bytes content = copy->bytes();
    ASSERT_EQ(content.size(), copy->size());
    ASSERT_GE(content.size(), block.size());
    ASSERT_LE(content.size(), final.size());
    EXPECT_EQ(content, Bytes(final.begin(), final.begin() + static_cast<std::ptrdiff_t>(content.size())));
  }
}

TEST(WriteFromSealedFile, ReplacesAndAppendsWithTheFilesBytes) {
  TempFolder folder;
  auto first = sealed(std::string(70000, 'a'));
  auto second = sealed("tail");
  ASSERT_EQ(replace_file(folder.file("out"), WriteSource(first.get())), std::nullopt);
  EXPECT_EQ(*folder.read("out"), std::string(70000, 'a'));
  // An appended file is opened to append, which the kernel's copy does not take: the bytes go through a buffer.
  ASSERT_EQ(append_to_file(folder.file("out"), WriteSource(second.get())), std::nullopt);
  EXPECT_EQ(*folder.read("out"), std::string(70000, 'a') + "tail");
  // Replacing after the append drops the earlier content entirely.
  ASSERT_EQ(replace_file(folder.file("out"), WriteSource(second.get())), std::nullopt);
  EXPECT_EQ(*folder.read("out"), "tail");
}

TEST(WriteFromSealedFile, AFailingWriteIsTheSystemsError) {
  auto file = sealed("bytes");
  int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The error comes back as the errno value: /dev/null opened read-only refuses writes with EBADF.
  EXPECT_EQ(file->write_to(readOnly), EBADF);
  close(readOnly);
}

}  // namespace
}  // namespace quillory
