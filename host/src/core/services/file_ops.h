#pragma once
// Whole-file operations on absolute paths. Each failure is the system's own
// message ("No such file or directory"); callers add what and where.
#include <optional>
#include <string>
#include <variant>

#include "core/bridge_types.h"

namespace quillory {

using FileFailure = std::string;

std::variant<Bytes, FileFailure> read_whole_file(const std::string& path);

// Replaces the file so that readers see either the old or the new content:
// the bytes go to a temporary file in the same folder, are synced to disk and
// renamed over the target. A failure leaves the old file as it was.
std::optional<FileFailure> replace_file(const std::string& path, const Bytes& data);

std::optional<FileFailure> append_to_file(const std::string& path, const Bytes& data);

// Removes a file or an empty folder; `recursive` also removes a folder's
// contents (symbolic links inside are removed, never followed).
std::optional<FileFailure> remove_path(const std::string& path, bool recursive);

// `recursive` makes missing parents too and accepts an existing folder.
std::optional<FileFailure> make_directory(const std::string& path, bool recursive);

std::variant<bool, FileFailure> path_exists(const std::string& path);

}  // namespace quillory
