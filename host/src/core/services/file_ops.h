#pragma once
// Whole-file operations on absolute paths whose folders are already resolved
// (as a scope check leaves them). Each acts through the held parent folder
// and never follows a link at the final name: reads and stat see what is
// there, writes replace a link, removal removes it. Each failure is the
// system's own message ("No such file or directory"); callers add what and where.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/bridge_types.h"
#include "core/held_file.h"
#include "core/services/held_folder.h"

namespace quillory {

// The largest file read whole: a backup, the largest file the interface reads.
constexpr std::uint64_t kMaxWholeRead = 512ull << 20;

// Only a regular file is read: a pipe or a device is refused at once, never
// waited on; one above kMaxWholeRead is refused before it is read.
std::variant<Bytes, FileFailure> read_whole_file(const std::string& path);

// The same read, the bytes copied by the kernel into a sealed memory file:
// they never pass through a buffer of this process, and whoever the file is
// handed to reads a fixed copy of them that reaches nothing else.
std::variant<std::shared_ptr<const HeldFile>, FileFailure> read_whole_file_sealed(const std::string& path);

// The first `length` bytes of a regular file (all of it when it is shorter).
std::variant<Bytes, FileFailure> read_file_start(const std::string& path, std::uint64_t length);

struct FileStat {
  bool isFile = false;
  bool isDirectory = false;
  std::uint64_t size = 0;
};

// What the path names; nothing is opened.
std::variant<FileStat, FileFailure> stat_path(const std::string& path);

// Whom a file or folder that an operation makes is for: Own, in the program's
// own folders, is the user's alone (files 0600, folders 0700), whatever the
// umask and whatever an older file there allowed; Shared takes the umask's.
enum class Access { Shared, Own };

// What a write puts in the file: bytes in memory or a sealed memory file's.
using WriteSource = std::variant<const Bytes*, const HeldFile*>;

// Replaces the file so that readers see either the old or the new content:
// the bytes go to a new temporary file in the same folder, are synced to disk
// and renamed over the target (a link there is replaced, not written
// through). A failure leaves the old file as it was.
std::optional<FileFailure> replace_file(const std::string& path, WriteSource data, Access access = Access::Shared);
inline std::optional<FileFailure> replace_file(const std::string& path, const Bytes& data,
                                               Access access = Access::Shared) {
  return replace_file(path, WriteSource(&data), access);
}

// Whether `name` is the temporary file of an interrupted replace_file of the
// file named `target` in the same folder.
bool is_partial_write_of(const std::string& name, const std::string& target);

// A link at the name is replaced by a new file holding only `data`.
std::optional<FileFailure> append_to_file(const std::string& path, WriteSource data, Access access = Access::Shared);
inline std::optional<FileFailure> append_to_file(const std::string& path, const Bytes& data,
                                                 Access access = Access::Shared) {
  return append_to_file(path, WriteSource(&data), access);
}

// Removes a file, a link (never its target) or an empty folder; `recursive`
// also removes a folder's contents, never following a link out of it.
std::optional<FileFailure> remove_path(const std::string& path, bool recursive);

// `recursive` makes missing parents too and accepts an existing folder.
std::optional<FileFailure> make_directory(const std::string& path, bool recursive, Access access = Access::Shared);

std::variant<bool, FileFailure> path_exists(const std::string& path);

}  // namespace quillory
