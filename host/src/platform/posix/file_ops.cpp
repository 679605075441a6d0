#include "core/services/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/linux/sealed_file.h"

namespace quillory {

namespace {

FileFailure last_error() { return system_message(errno); }

std::optional<FileFailure> write_bytes(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<FileFailure> write_all(int fd, WriteSource data) {
  if (auto* bytes = std::get_if<const Bytes*>(&data)) return write_bytes(fd, **bytes);
  if (int error = std::get<const HeldFile*>(data)->write_to(fd)) return system_message(error);
  return std::nullopt;
}

constexpr const char* kPartialSuffix = ".part";

// Read and write, for the owner, the group and others.
constexpr mode_t kDataModeBits = 0666;
constexpr mode_t kOwnFileMode = 0600;
constexpr mode_t kOwnFolderMode = 0700;

mode_t file_mode(Access access) { return access == Access::Own ? kOwnFileMode : 0666; }

// Unique within this process by the counter and across processes by the
// process id; O_EXCL still guards against a leftover of the same name.
std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned long> counter{0};
  return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + kPartialSuffix;
}

}  // namespace

bool is_partial_write_of(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  const std::size_t suffix = std::char_traits<char>::length(kPartialSuffix);
  if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kPartialSuffix) != 0)
    return false;
  // Between them: the writer's process id, "-", a counter.
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
  const std::size_t dash = middle.find('-');
  auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

namespace {

const FileFailure kTooLarge = "the file is larger than " + std::to_string(kMaxWholeRead >> 20) + " MiB";

// The regular file at the name, opened for reading; `whole`: within kMaxWholeRead.
std::variant<Descriptor, FileFailure> open_regular_file(const std::string& path, bool whole, std::uint64_t* size) {
  auto held = hold_entry(path);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return failure->text;
  auto& entry = std::get<HeldEntry>(held);
  // Opening a pipe for reading would wait for a writer; O_NONBLOCK makes it return at once.
  Descriptor fd(::openat(entry.folder.get(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!fd.valid()) return last_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return system_message(EISDIR);
  if (!S_ISREG(info.st_mode)) return FileFailure("not a regular file");
  if (whole && static_cast<std::uint64_t>(info.st_size) > kMaxWholeRead) return kTooLarge;
  *size = static_cast<std::uint64_t>(info.st_size);
  return fd;
}

std::variant<Bytes, FileFailure> read_regular_file(const std::string& path, std::uint64_t length, bool whole) {
  std::uint64_t size = 0;
  auto opened = open_regular_file(path, whole, &size);
  if (auto* failure = std::get_if<FileFailure>(&opened)) return *failure;
  const Descriptor& fd = std::get<Descriptor>(opened);
  // One byte past the limit tells a file that grew while it was read.
  if (whole) length = kMaxWholeRead + 1;
  Bytes data;
  data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, size)));
  unsigned char buffer[1 << 16];
  while (data.size() < length) {
    ssize_t n = ::read(fd.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, length - data.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  if (whole && data.size() > kMaxWholeRead) return kTooLarge;
  return data;
}

// The entry at the name, not followed when it is a link.
std::variant<struct stat, HoldFailure> entry_stat(const std::string& path) {
  auto held = hold_entry(path);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return *failure;
  auto& entry = std::get<HeldEntry>(held);
  struct stat info {};
  if (::fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return HoldFailure{errno, last_error()};
  return info;
}

// Removes the contents of the folder `fd` holds, depth first; a link inside
// is removed as a name, never followed.
std::optional<FileFailure> empty_folder(int fd) {
  int listingFd = ::dup(fd);
  if (listingFd < 0) return last_error();
  DIR* listing = ::fdopendir(listingFd);
  if (!listing) {
    ::close(listingFd);
    return last_error();
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* item = ::readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  const int listError = errno;
  ::closedir(listing);
  if (listError != 0) return system_message(listError);

  for (const auto& name : names) {
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) {
      Descriptor inner(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner.valid()) return last_error();
      if (auto failure = empty_folder(inner.get())) return failure;
    }
    if (::unlinkat(fd, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0) return last_error();
  }
  return std::nullopt;
}

}  // namespace

std::variant<Bytes, FileFailure> read_whole_file(const std::string& path) { return read_regular_file(path, 0, true); }

std::variant<std::shared_ptr<const HeldFile>, FileFailure> read_whole_file_sealed(const std::string& path) {
  std::uint64_t size = 0;
  auto opened = open_regular_file(path, true, &size);
  if (auto* failure = std::get_if<FileFailure>(&opened)) return *failure;
  // As above, one byte past the limit tells a file that grew while it was copied.
  auto copy = sealed_copy_of(std::get<Descriptor>(opened).get(), kMaxWholeRead + 1);
  if (auto* failure = std::get_if<std::string>(&copy)) return *failure;
  auto& file = std::get<std::shared_ptr<const SealedFile>>(copy);
  if (file->size() > kMaxWholeRead) return kTooLarge;
  return std::move(file);
}

std::variant<Bytes, FileFailure> read_file_start(const std::string& path, std::uint64_t length) {
  return read_regular_file(path, length, false);
}

std::variant<FileStat, FileFailure> stat_path(const std::string& path) {
  auto result = entry_stat(path);
  if (auto* failure = std::get_if<HoldFailure>(&result)) return failure->text;
  const struct stat& info = std::get<struct stat>(result);
  FileStat stat;
  stat.isFile = S_ISREG(info.st_mode);
  stat.isDirectory = S_ISDIR(info.st_mode);
  stat.size = static_cast<std::uint64_t>(info.st_size);
  return stat;
}

std::optional<FileFailure> replace_file(const std::string& path, WriteSource data, Access access) {
  auto held = hold_entry(path);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return failure->text;
  auto& [folder, name] = std::get<HeldEntry>(held);

  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp = temporary_name(name);
    raw = ::openat(folder.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode(access));
    if (raw < 0 && errno != EEXIST) return last_error();
  }
  if (raw < 0) return last_error();
  Descriptor fd(raw);

  auto fail = [&](FileFailure failure) -> std::optional<FileFailure> {
    ::unlinkat(folder.get(), temp.c_str(), 0);
    return failure;
  };
  // A replaced file keeps who may read and write it; a link's target lends
  // it nothing. What is written is data: it never becomes a program that
  // runs, so execute, set-user-id and set-group-id bits are not carried over.
  struct stat old {};
  if (access == Access::Own) {
    if (::fchmod(fd.get(), kOwnFileMode) != 0) return fail(last_error());
  } else if (::fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
             ::fchmod(fd.get(), old.st_mode & kDataModeBits) != 0) {
    return fail(last_error());
  }
  if (auto failure = write_all(fd.get(), data)) return fail(*failure);
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto failure = fd.close()) return fail(*failure);
  if (::renameat(folder.get(), temp.c_str(), folder.get(), name.c_str()) != 0) return fail(last_error());

  // The new content is in place; syncing the folder only makes the rename
  // itself durable sooner, so its failure changes nothing for the caller.
  ::fsync(folder.get());
  return std::nullopt;
}

std::optional<FileFailure> append_to_file(const std::string& path, WriteSource data, Access access) {
  auto held = hold_entry(path);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return failure->text;
  auto& [folder, name] = std::get<HeldEntry>(held);
  // O_NONBLOCK: a pipe at the name is refused below instead of waited on.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  Descriptor fd(::openat(folder.get(), name.c_str(), kFlags, file_mode(access)));
  if (!fd.valid() && errno == ELOOP) {
    // A link at the name: it goes, and a new file takes the name.
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return last_error();
    fd = Descriptor(::openat(folder.get(), name.c_str(), kFlags | O_EXCL, file_mode(access)));
  }
  if (!fd.valid()) return last_error();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return FileFailure("not a regular file");
  // As a replaced file: what a page adds to a program must not run.
  const mode_t allowed = access == Access::Own ? kOwnFileMode : kDataModeBits;
  if ((info.st_mode & 07777 & ~allowed) != 0 && ::fchmod(fd.get(), info.st_mode & allowed) != 0) return last_error();
  if (auto failure = write_all(fd.get(), data)) return failure;
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

std::optional<FileFailure> remove_path(const std::string& path, bool recursive) {
  auto held = hold_entry(path);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return failure->text;
  auto& [folder, name] = std::get<HeldEntry>(held);
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  const bool isFolder = S_ISDIR(info.st_mode);
  if (isFolder && recursive) {
    Descriptor tree(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!tree.valid()) return last_error();
    if (auto failure = empty_folder(tree.get())) return failure;
  }
  if (::unlinkat(folder.get(), name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) return last_error();
  return std::nullopt;
}

std::optional<FileFailure> make_directory(const std::string& path, bool recursive, Access access) {
  const mode_t mode = access == Access::Own ? kOwnFolderMode : 0777;
  auto held = hold_entry(path, recursive ? MissingFolders::Create : MissingFolders::Fail, mode);
  if (auto* failure = std::get_if<HoldFailure>(&held)) return failure->text;
  auto& [folder, name] = std::get<HeldEntry>(held);
  if (::mkdirat(folder.get(), name.c_str(), mode) == 0) return std::nullopt;
  if (errno != EEXIST || !recursive) return last_error();
  // A recursive mkdir accepts a folder already there, and only a folder.
  struct stat info {};
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) return system_message(ENOTDIR);
  // A folder of its own that an older version made open to others is narrowed.
  if (access == Access::Own && (info.st_mode & 077) != 0 && info.st_uid == ::geteuid() &&
      ::fchmodat(folder.get(), name.c_str(), info.st_mode & kOwnFolderMode, 0) != 0)
    return last_error();
  return std::nullopt;
}

std::variant<bool, FileFailure> path_exists(const std::string& path) {
  auto result = entry_stat(path);
  if (std::holds_alternative<struct stat>(result)) return true;
  const HoldFailure& failure = std::get<HoldFailure>(result);
  if (failure.error == ENOENT || failure.error == ENOTDIR) return false;
  return failure.text;
}

}  // namespace quillory
