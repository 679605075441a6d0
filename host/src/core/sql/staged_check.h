#pragma once
// The check a staged restore passes before it may replace the live database:
// SQLite's integrity check of "restore-staged.db", run on the file as it lies,
// read-only, and a schema exactly as the migrations make it, so a backup
// whose database is damaged or brings a trigger of its own never goes live.
#include <optional>
#include <string>

namespace quillory {

// The user's text when the database at `path` is damaged or not Quillory's
// own, or nothing when it passed.
inline constexpr const char* kStagedDatabaseDamaged =
    "The database inside this backup is damaged, so it was not restored. Nothing has been changed.";

std::optional<std::string> check_staged_database(const std::string& path);

}  // namespace quillory
