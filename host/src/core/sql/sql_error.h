#pragma once
#include <stdexcept>
#include <string>

namespace quillory {

// What the interface is told a failure of the database is, to choose its
// words and its advice by; the text beside it is the system's own.
namespace failure_code {
inline constexpr const char* kDatabaseNewer = "database-newer";
inline constexpr const char* kDatabaseLocked = "database-locked";
inline constexpr const char* kDatabaseDamaged = "database-damaged";
inline constexpr const char* kDatabaseNotWritable = "database-not-writable";
inline constexpr const char* kDatabaseForeign = "database-foreign";
inline constexpr const char* kDatabaseFull = "database-full";
inline constexpr const char* kDatabaseMoved = "database-moved";
}  // namespace failure_code

// The code of a failure SQLite reported with result code `rc` (extended or
// primary); empty for one the interface has no words of its own for.
std::string sqlite_failure_code(int rc);

// A failure of the SQL bridge; its text is what the interface receives, with
// its code where it has one.
struct SqlError : std::runtime_error {
  explicit SqlError(const std::string& text, std::string failureCode = {})
      : std::runtime_error(text), code(std::move(failureCode)) {}
  std::string code;
};

}  // namespace quillory
