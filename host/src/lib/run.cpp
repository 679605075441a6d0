#include "lib/run.h"

namespace quillory {
void run() {}
}  // namespace quillory
