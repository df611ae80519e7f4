// MINIMAL BODY of the image saver, standing in until image files are built:
// it writes nothing and reports the failure.
// Remove this file when the image-file subsystem lands.
#include "neighbours.h"

int SaveImage(const char*, int) { return -1; }
void LoadImage(const char*, int, int) {}
