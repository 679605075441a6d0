#pragma once
// Whether a database file's schema is exactly what its migrations make. A
// file can bring objects of its own (a trigger that rewrites every check
// written, a view, a table) that the statement guard would never let a page
// create; such a file is neither staged, swapped in nor opened.
#include <optional>
#include <string>
#include <vector>

#include "core/sql/migration.h"

struct sqlite3;

namespace quillory {

// What differs from the schema that the migrations recorded in the file's
// history make (tables with their columns, indexes, and no trigger, view or
// table more), such as `the trigger "stamp"`; nothing when it is the same.
// A file whose history names a version not registered is left to the
// migration runner, which refuses it. Reads only.
std::optional<std::string> schema_difference(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace quillory
