#include "lib/run.h"

int main() {
  quillory::run();
  return 0;
}
