/*
 * Sorts SQLite result codes into the interface's failure codes.
 */
#include "core/sql/sql_error.h"

#include <sqlite3.h>

namespace quillory {

std::string sqlite_failure_code(int rc) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT (517) & 0xff gives 5, SQLITE_BUSY.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return failure_code::kDatabaseLocked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return failure_code::kDatabaseDamaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return failure_code::kDatabaseNotWritable;
    case SQLITE_FULL:
      return failure_code::kDatabaseFull;
    default:
      return {};
  }
}

}  // namespace quillory
