#include <cstring>
#include <iostream>

#include "core/updater/self_check.h"
#include "core/version.h"
#include "run.h"

int main(int argc, char** argv) {
  // The self-check an update runs before this program may replace the installed one.
  if (argc == 2 && std::strcmp(argv[1], quillory::kSelfCheckArgument) == 0) {
    std::cout << quillory::running_version() << '\n' << std::flush;
    return std::cout ? 0 : 1;
  }
  quillory::run();
  return 0;
}
