// norvelmap-cli: the engine without a window, for batch work and tests.
#include <cstdio>
#include <cstring>

static int Usage() {
  std::fprintf(stderr,
               "usage: norvelmap-cli info FILE\n"
               "       norvelmap-cli render FILE OUT [--width W] [--height H] [--color-mode 0|1|2] "
               "[--hide-layer NAME]...\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::fprintf(stderr, "norvelmap-cli: %s is not available yet\n", argv[1]);
  return 1;
}
