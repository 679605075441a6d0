/*
 * Closes every descriptor from 3 upward except the listed ones, so standard input, output and
 * error stay open. Kept numbers above 2 are sorted, and the gaps between them are closed as
 * ranges.
 */
#include "core/descriptors.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace quillory {

namespace {

void close_between(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  // A kernel without close_range: one by one, up to the descriptor limit.
  rlimit limit{};
  // The fallback stops at the soft limit, capped at 2^20, or at 2^16 when the limit is unknown or
  // infinite, so the loop never runs up to UINT_MAX.
  const unsigned top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1u << 20))
                           : 1u << 16;
  for (unsigned fd = first; fd <= last && fd < top; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

void close_descriptors_except(const std::vector<int>& keep) {
  std::vector<unsigned> kept;
  for (int fd : keep)
    if (fd > 2) kept.push_back(static_cast<unsigned>(fd));
  std::sort(kept.begin(), kept.end());
  unsigned from = 3;
  for (unsigned fd : kept) {
    if (fd > from) close_between(from, fd - 1);
    // max makes duplicates harmless. With keep {5, 5, 9}, the ranges 3–4, 6–8 and 10 onward are
    // closed.
    from = std::max(from, fd + 1);
  }
  close_between(from, UINT_MAX);
}

}  // namespace quillory
