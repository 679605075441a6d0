#pragma once
#include <stdexcept>

namespace quillory {

// A failure of the SQL bridge; its text is what the interface receives.
struct SqlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace quillory
