#pragma once
#include <vector>

#include "core/sql/connection.h"
#include "core/sql/migration.h"

namespace quillory {

// Brings the database to the last registered version. Refuses (SqlError) a
// history that records a failed version, a version not registered, or a
// checksum that differs from the registered script's. Each missing migration
// runs in one transaction with its history row, in ascending version order.
void run_migrations(Connection& connection, const std::vector<Migration>& migrations);

}  // namespace quillory
