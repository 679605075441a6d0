#pragma once
#include <map>
#include <string>
#include <vector>

namespace quillory {

// Migrations only go forward: there are no scripts that undo one.
enum class MigrationKind { Up };

// One schema version registered with the SQL bridge.
struct Migration {
  int version;
  std::string description;
  std::string script;  // several statements ended by ";", run as one batch
  MigrationKind kind = MigrationKind::Up;
};

// The bridge's record of applied migrations, kept inside the database file.
// The schema version is the highest `version` whose `success` is 1.
inline constexpr const char* kMigrationHistoryTable = "migration_history";

// Database address ("sqlite:quillory.db") to its migrations, ascending by version.
using MigrationMap = std::map<std::string, std::vector<Migration>>;

// The eight versions of quillory.db, with the scripts embedded from host/migrations.
std::vector<Migration> quillory_migrations();

}  // namespace quillory
