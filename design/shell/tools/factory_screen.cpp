// Build tool: writes the factory screen "Default.efx" (the default screen,
// round, 45 degrees, 30 lines per cm) to the path given, for the install
// tree's factory folder "/usr/lib/Velmora/.efx". Exit status 0 when written.
#include <cstdio>

#include "screens/efx.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: factory_screen OUTPUT.efx\n");
    return 2;
  }
  EfxScreen* screen = EFX_Create(nullptr, nullptr);
  if (!screen) {
    std::fprintf(stderr, "factory_screen: no memory for the default screen\n");
    return 1;
  }
  const int failed = EFX_Write(argv[1], screen);
  EFX_Free(screen);
  if (failed) std::perror(argv[1]);
  return failed ? 1 : 0;
}
