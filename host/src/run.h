#pragma once

namespace quillory {
// Starts the application; does not return while it runs.
void run();
}  // namespace quillory
