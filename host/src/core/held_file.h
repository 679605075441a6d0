#pragma once
#include <cstddef>

#include "core/bridge_types.h"

namespace quillory {

// Bytes fixed for whoever holds them, kept where the platform can hand them
// to another process without a copy in this one (on Linux, a sealed memory
// file). The core asks only their size, and the bytes for an answer that
// travels as text; the platform's code hands the descriptor on.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  virtual int fd() const = 0;
  virtual std::size_t size() const = 0;
  // The whole content, for an answer that travels as text.
  virtual Bytes bytes() const = 0;
  // Writes the whole content at the current offset of `fd`; errno on failure.
  virtual int write_to(int fd) const = 0;
};

}  // namespace quillory
