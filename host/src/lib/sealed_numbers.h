#pragma once
#include <string>

namespace quillory {

// Whether an account of a database holds a sealed account number: a key may
// be made only when none does.
struct SealedNumbers {
  enum class State { None, Stored, Unknown } state;
  std::string reason;  // why it cannot tell, for Unknown
};

// Reads the database at `path` without creating it: a missing file, or one
// without accounts yet, holds none.
SealedNumbers sealed_numbers_in(const std::string& path);

}  // namespace quillory
