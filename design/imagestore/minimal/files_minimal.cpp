// MINIMAL BODY of the image saver, standing in until image files are built:
// it writes nothing, names the file it was asked for on standard error and
// reports the failure.
// Remove this file when the image-file subsystem lands.
#include <cstdio>

#include "neighbours.h"

int SaveImage(const char* path, int mode) {
  std::fprintf(stderr, "SaveImage %s mode %d: not written\n", path ? path : "(dialog)", mode);
  return -1;
}
void LoadImage(const char*, int, int) {}
