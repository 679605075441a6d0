/*
 * Carries out whole-file reads, stats, atomic replacement, appends, removal and folder creation
 * with POSIX calls, turning errno into the system's message as a FileFailure. Descriptor closes
 * the descriptor it holds when it leaves scope, and lets writers close early to see a failing
 * close. replace_file writes a hidden temporary file with a unique name in the target's folder,
 * syncs it and renames it over the target. is_partial_write_of recognises such temporary files by
 * their name pattern.
 */
#include "core/services/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quillory {

namespace {

FileFailure system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

FileFailure last_error() { return system_message(errno); }

// Closes the descriptor when it goes out of scope (error paths included).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failing close (delayed write errors) is reported.
  std::optional<FileFailure> close() {
    // fd_ is cleared before closing, so the destructor never closes the same number again, even
    // when close fails.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return last_error();
    return std::nullopt;
  }

 private:
  int fd_;
};

std::optional<FileFailure> write_all(int fd, const Bytes& data) {
  std::size_t done = 0;
  // A short write advances done and the loop writes the rest; EINTR retries without progress.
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

// "/a/b.txt" gives "/a", "/b.txt" gives "/", and a name with no slash gives ".".
std::string parent_folder(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr const char* kPartialSuffix = ".part";

// Unique within this process by the counter and across processes by the
// process id; O_EXCL still guards against a leftover of the same name.
std::string temporary_name(const std::string& path) {
  // Shared by every thread; fetch_add hands each call its own number.
  static std::atomic<unsigned long> counter{0};
  std::string folder = parent_folder(path);
  std::string base = path.substr(path.find_last_of('/') + 1);
  // For "/data/notes.txt" in process 42 with counter 3 this gives "/data/.notes.txt.42-3.part";
  // the root folder becomes empty first so "/x" does not get a doubled slash.
  return (folder == "/" ? "" : folder) + "/." + base + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + kPartialSuffix;
}

}  // namespace

bool is_partial_write_of(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  const std::size_t suffix = std::char_traits<char>::length(kPartialSuffix);
  // At least one character must lie between prefix and suffix; for target "notes.txt",
  // ".notes.txt.42-3.part" passes and ".notes.txt.part" does not.
  if (name.size() <= prefix.size() + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kPartialSuffix) != 0)
    return false;
  // Between them: the writer's process id, "-", a counter.
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix);
  const std::size_t dash = middle.find('-');
  auto digits = [](const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  };
  // Both sides of the first dash must be non-empty runs of digits, so "42-" or "a-3" fail.
  return dash != std::string::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

namespace {

std::variant<Bytes, FileFailure> read_regular_file(const std::string& path, std::uint64_t length) {
  // Opening a pipe for reading would wait for a writer; O_NONBLOCK makes it return at once.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return last_error();
  struct stat info {};
  // fstat on the opened descriptor checks the same object that is then read, not whatever the name
  // points to later.
  if (::fstat(fd.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return system_message(EISDIR);
  if (!S_ISREG(info.st_mode)) return FileFailure("not a regular file");
  Bytes data;
  // The reservation is capped by the reported size, so a huge length such as UINT64_MAX from
  // read_whole_file allocates no more than the file holds.
  data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, static_cast<std::uint64_t>(info.st_size))));
  unsigned char buffer[1 << 16];
  // Reading stops after length bytes or at end of file, so a file that grows during the read is
  // cut at length, and one that shrinks ends early.
  while (data.size() < length) {
    ssize_t n = ::read(fd.get(), buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, length - data.size())));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

}  // namespace

std::variant<Bytes, FileFailure> read_whole_file(const std::string& path) {
  return read_regular_file(path, UINT64_MAX);
}

std::variant<Bytes, FileFailure> read_file_start(const std::string& path, std::uint64_t length) {
  return read_regular_file(path, length);
}

std::variant<FileStat, FileFailure> stat_path(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  FileStat stat;
  stat.isFile = S_ISREG(info.st_mode);
  stat.isDirectory = S_ISDIR(info.st_mode);
  stat.size = static_cast<std::uint64_t>(info.st_size);
  return stat;
}

std::optional<FileFailure> replace_file(const std::string& path, const Bytes& data) {
  std::string temp;
  int raw = -1;
  // Up to eight names are tried: only EEXIST moves on to the next name, and any other open error
  // is returned at once.
  for (int attempt = 0; attempt < 8 && raw < 0; ++attempt) {
    temp = temporary_name(path);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) return last_error();
  }
  if (raw < 0) return last_error();
  Descriptor fd(raw);

  // Every failure after the temporary file exists removes it, so the target stays untouched and no
  // partial file is left.
  auto fail = [&](FileFailure failure) -> std::optional<FileFailure> {
    ::unlink(temp.c_str());
    return failure;
  };
  // A replaced file keeps its permissions.
  struct stat old {};
  // A missing or non-regular target leaves the new file at 0666 under the umask.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
    return fail(last_error());
  if (auto failure = write_all(fd.get(), data)) return fail(*failure);
  // Syncing before the rename means a crash cannot leave the target replaced by a file whose bytes
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail(last_error());
  if (auto failure = fd.close()) return fail(*failure);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(last_error());

  // The new content is in place; syncing the folder only makes the rename
  // itself durable sooner, so its failure changes nothing for the caller.
  Descriptor folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return std::nullopt;
}

std::optional<FileFailure> append_to_file(const std::string& path, const Bytes& data) {
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!fd.valid()) return last_error();
  if (auto failure = write_all(fd.get(), data)) return failure;
  if (::fsync(fd.get()) != 0) return last_error();
  return fd.close();
}

std::optional<FileFailure> remove_path(const std::string& path, bool recursive) {
  struct stat info {};
  // lstat sees a link itself, so a link to a folder is unlinked rather than its target removed.
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return std::nullopt;
  }
  if (!recursive) {
    if (::rmdir(path.c_str()) != 0) return last_error();
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return error.message();
  return std::nullopt;
}

std::optional<FileFailure> make_directory(const std::string& path, bool recursive) {
  if (!recursive) {
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return error.message();
  // create_directories accepts an existing path without saying what it is.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  if (!S_ISDIR(info.st_mode)) return system_message(ENOTDIR);
  return std::nullopt;
}

std::variant<bool, FileFailure> path_exists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  // A missing name, or a non-folder inside the path, means false; other errors, such as permission
  // denied, are failures.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return last_error();
}

}  // namespace quillory
