#pragma once
// The check a staged restore passes before it may replace the live database:
// SQLite's integrity check of "restore-staged.db", run on the file as it lies,
// read-only, so a backup whose sealed database is damaged never goes live.
#include <optional>
#include <string>

namespace quillory {

// The user's text when the database at `path` is damaged, or nothing when it passed.
inline constexpr const char* kStagedDatabaseDamaged =
    "The database inside this backup is damaged, so it was not restored. Nothing has been changed.";

std::optional<std::string> check_staged_database(const std::string& path);

}  // namespace quillory
