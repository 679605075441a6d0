/*
 * Unpacks a tar archive, under any compression libarchive can read, into an existing folder and
 * refuses every entry that could write or point outside that folder. unpack_package reads the
 * headers one by one and caps the number of entries. unpack_entry checks each path, refuses hard
 * links and special files, and makes folders, files and links through descriptors opened from the
 * tree's root by open_parent, which never follows a link. A single byte budget is shared by every
 * file in the archive. Links are checked as written when they are made, and again with realpath
 * once all entries are in. The first failure stops the unpacking and is returned as text, and
 * whatever was already written stays in place.
 */
#include "core/updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace quillory {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;

// libarchive leaves the text unset for some failures.
std::string error_of(archive* in) {
  const char* text = archive_error_string(in);
  return text ? text : "no further detail";
}

std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using <= takes the text after the last slash as well. Empty parts and "." are dropped, so
  // "a//./b/" gives {"a", "b"}.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// The entry's path inside the tree, or nothing when it is absolute, climbs
// with "..", or holds a NUL.
std::optional<std::vector<std::string>> safe_path(const std::string& path, std::size_t maxPath) {
  // maxPath bounds the raw path length before it is split.
  if (path.empty() || path.size() > maxPath || path[0] == '/') return std::nullopt;
  auto parts = components(path);
  for (const auto& part : parts)
    if (part == "..") return std::nullopt;
  return parts;
}

// True when a link at `parts` pointing to `target` stays inside the tree,
// read as written (the final check resolves it for real).
bool link_stays_inside(const std::vector<std::string>& parts, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  // parts is never empty here, because unpack_entry returns early when it is. depth counts the
  // folders between the tree root and the link. For example, a link at "a/b/l" starts at depth 2:
  // the target "../../x" reaches depth 0 and is accepted, while a third ".." is refused.
  std::size_t depth = parts.size() - 1;  // the link's folder
  for (const auto& part : components(target)) {
    if (part != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  return true;
}

struct Tree {
  // root is the descriptor every entry is made through, and folder is the same tree as a path for
  // the final realpath check.
  int root;
  std::string folder;
};

// Opens the folder of `parts` inside the tree, making missing folders and
// never following a link on the way.
int open_parent(const Tree& tree, const std::vector<std::string>& parts, std::string* failure) {
  // The root is duplicated so that the loop can close each descriptor it steps past, the first one
  // included, without closing tree.root.
  int dir = dup(tree.root);
  for (std::size_t i = 0; i + 1 < parts.size() && dir >= 0; ++i) {
    // EEXIST is accepted because the openat that follows, with O_NOFOLLOW and O_DIRECTORY, refuses
    // anything there that is not a real folder.
    if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      *failure = "could not make the folder " + parts[i] + ": " + std::strerror(errno);
      close(dir);
      return -1;
    }
    int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A failed open leaves dir at -1, which ends the loop and is returned together with this
    // message.
    if (next < 0) *failure = "the update package writes through a link or a file: " + parts[i];
    close(dir);
    dir = next;
  }
  return dir;
}

std::optional<std::string> write_file(archive* in, int dir, const std::string& name, mode_t mode, la_int64_t size,
                                      std::uint64_t& budget) {
  int out = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   (mode & 0755) | 0600);
  if (out < 0) return "could not write " + name + ": " + std::strerror(errno);
  const void* block = nullptr;
  std::size_t length = 0;
  la_int64_t offset = 0;
  std::optional<std::string> failure;
  for (;;) {
    int rc = archive_read_data_block(in, &block, &length, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      failure = std::string("the update package is damaged: ") + error_of(in);
      break;
    }
    // The budget is shared by the whole archive and is checked for each block before that block is
    // written.
    if (length > budget) {
      failure = std::string("the update package unpacks to more than an update may hold");
      break;
    }
    budget -= length;
    const char* bytes = static_cast<const char*>(block);
    // Each block is written at its own offset, so the holes of a sparse member stay in place.
    if (lseek(out, offset, SEEK_SET) < 0) failure = std::string("could not write ") + name;
    while (!failure && length > 0) {
      ssize_t written = ::write(out, bytes, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) failure = "could not write " + name + ": " + std::strerror(errno);
      else bytes += written, length -= static_cast<std::size_t>(written);
    }
    if (failure) break;
  }
  // A sparse member may end in a hole, which no block covers: the size is set as the entry gives it.
  if (!failure && size >= 0 && ftruncate(out, size) != 0)
    failure = "could not write " + name + ": " + std::strerror(errno);
  // fsync is called even after a failure, but its error is reported only when nothing failed
  // earlier.
  if (fsync(out) != 0 && !failure) failure = "could not write " + name + ": " + std::strerror(errno);
  close(out);
  return failure;
}

std::optional<std::string> unpack_entry(archive* in, archive_entry* entry, const Tree& tree,
                                        const UnpackLimits& limits, std::uint64_t& budget,
                                        std::vector<std::string>& links) {
  const char* rawPath = archive_entry_pathname(entry);
  std::string path = rawPath ? rawPath : "";
  auto parts = safe_path(path, limits.maxPath);
  if (!parts) return "the update package holds a path outside its tree: " + path.substr(0, 200);
  // For example, "./" has no parts and is skipped.
  if (parts->empty()) return std::nullopt;  // the tree's own folder
  const std::string relative = path.substr(0, 200);

  // A hard link could join a file from anywhere the tree's links reach; the
  // install tree has none.
  if (archive_entry_hardlink(entry)) return "the update package holds a hard link: " + relative;

  std::string failure;
  const std::string& name = parts->back();
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR: {
      int dir = open_parent(tree, *parts, &failure);
      if (dir < 0) return failure;
      int rc = mkdirat(dir, name.c_str(), 0755);
      struct stat info;
      // mkdirat may fail because open_parent already made the folder for an earlier child entry.
      // Success is judged by whether a real folder, not a link, stands there afterwards.
      bool isDir = fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      close(dir);
      if (rc != 0 && !isDir) return "could not make the folder " + relative;
      return std::nullopt;
    }
    case AE_IFREG: {
      int dir = open_parent(tree, *parts, &failure);
      if (dir < 0) return failure;
      // A size of -1 means the header gives no size, which skips both the early budget check and
      // the final truncate.
      const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
      // A file whose declared size exceeds the remaining budget is refused before any of it is
      // written. write_file still checks each block against the budget.
      if (size > 0 && static_cast<std::uint64_t>(size) > budget) {
        close(dir);
        return std::string("the update package unpacks to more than an update may hold");
      }
      auto written = write_file(in, dir, name, archive_entry_perm(entry), size, budget);
      close(dir);
      return written;
    }
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // The target is checked as written before anything is made, and the link's path is
      // remembered for the resolved check at the end.
      if (!target || !link_stays_inside(*parts, target))
        return "the update package links outside its tree: " + relative;
      int dir = open_parent(tree, *parts, &failure);
      if (dir < 0) return failure;
      int rc = symlinkat(target, dir, name.c_str());
      close(dir);
      if (rc != 0) return "could not make the link " + relative + ": " + std::strerror(errno);
      links.push_back(path);
      return std::nullopt;
    }
    default:
      return "the update package holds a device or another special file: " + relative;
  }
}

// Links read as written may still leave through another link: resolve each for real.
std::optional<std::string> links_resolve_inside(const Tree& tree, const std::vector<std::string>& links) {
  char rootReal[PATH_MAX];
  // The resolved root is given a trailing slash so that a sibling such as "/tx" is not taken for a
  // path inside "/t".
  if (!realpath(tree.folder.c_str(), rootReal)) return std::string("could not read the unpacked tree");
  const std::string root = std::string(rootReal) + "/";
  for (const auto& link : links) {
    char resolved[PATH_MAX];
    std::string full = tree.folder + "/" + link;
    if (!realpath(full.c_str(), resolved)) return "the update package holds a link that leads nowhere: " + link;
    // A link may resolve to the root itself or to anything under it. For example, with root "/t/",
    // the results "/t" and "/t/a" pass while "/tx/a" is refused.
    if (std::string(resolved) + "/" != root && std::string(resolved).rfind(root, 0) != 0)
      return "the update package links outside its tree: " + link;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unpack_package(const std::string& archivePath, const std::string& folder,
                                          const UnpackLimits& limits) {
  // The unique_ptr frees the archive reader on every return path.
  Archive in(archive_read_new(), archive_read_free);
  if (!in) return std::string("the archive library could not start");
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_filename(in.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::string("the update package is not a compressed tar: ") + error_of(in.get());

  Tree tree{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder};
  if (tree.root < 0) return "could not open " + folder + ": " + std::strerror(errno);
  std::uint64_t budget = limits.maxBytes;
  std::vector<std::string> links;
  std::optional<std::string> failure;
  // The count is checked after each header has been read, so exactly maxEntries entries are
  // allowed. For example, with maxEntries 2, the third header arrives with count 2 and fails.
  // Headers that read with ARCHIVE_WARN are still unpacked.
  for (std::size_t count = 0;; ++count) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      failure = std::string("the update package is damaged: ") + error_of(in.get());
      break;
    }
    if (count >= limits.maxEntries) {
      failure = std::string("the update package holds too many files");
      break;
    }
    if ((failure = unpack_entry(in.get(), entry, tree, limits, budget, links))) break;
  }
  // The resolved check for links runs only when every entry was unpacked without a failure.
  if (!failure) failure = links_resolve_inside(tree, links);
  close(tree.root);
  return failure;
}

}  // namespace quillory
