/*
 * Opens each folder of an absolute path in turn, starting from the root, using one openat per
 * folder that never follows a link. It hands back the last folder held open, together with the
 * final name, so that name can later be acted on relative to that descriptor. Descriptor owns one
 * file descriptor and closes it on destruction, on move assignment or on an explicit close.
 * Failures come back as an errno together with its generic message.
 */
#include "core/services/held_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/path_components.h"

namespace quillory {

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// fd_ is cleared before the close call, so the descriptor is given up even when close fails, and
// the destructor never closes the same number twice.
std::optional<FileFailure> Descriptor::close() {
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return system_message(errno);
  return std::nullopt;
}

FileFailure system_message(int error) { return std::error_code(error, std::generic_category()).message(); }

namespace {

HoldFailure failure(int error) { return {error, system_message(error)}; }

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why `name` in `folder` could not be opened as a folder: a link met where
// the check saw a folder gets its own text.
HoldFailure open_failure(int folder, const std::string& name, int error) {
  struct stat info {};
  // With O_NOFOLLOW, opening a link fails with ELOOP, or with ENOTDIR when it leads to a
  // non-folder. The lstat-style check confirms that the name is a link before the specific message
  // is used.
  if ((error == ENOTDIR || error == ELOOP) && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    return {ELOOP, "a folder on the path has been replaced by a link: " + name};
  return failure(error);
}

}  // namespace

std::variant<HeldEntry, HoldFailure> hold_entry(const std::string& path, MissingFolders missing, unsigned folderMode) {
  std::vector<std::string> parts = path_components(path);
  // Refuses relative paths and paths with no components, such as "/", and any "." or ".."
  // component, so the walk can only go down from the root.
  if (path.empty() || path.front() != '/' || parts.empty()) return failure(EINVAL);
  for (const auto& part : parts)
    if (part == "." || part == "..") return failure(EINVAL);

  // Only the folders are opened; the last component is kept as a name and is never opened here.
  HeldEntry held{Descriptor(::open("/", kFolderFlags)), parts.back()};
  if (!held.folder.valid()) return failure(errno);
  parts.pop_back();
  for (const auto& part : parts) {
    int next = ::openat(held.folder.get(), part.c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && missing == MissingFolders::Create) {
      // Another writer making it first is as good.
      if (::mkdirat(held.folder.get(), part.c_str(), static_cast<mode_t>(folderMode)) != 0 && errno != EEXIST) return failure(errno);
      // The folder is reopened with the same no-follow flags, so whatever stands there after the
      // mkdir, including an entry made by another writer, is checked again.
      next = ::openat(held.folder.get(), part.c_str(), kFolderFlags);
    }
    if (next < 0) return open_failure(held.folder.get(), part, errno);
    held.folder = Descriptor(next);
  }
  return held;
}

}  // namespace quillory
