// MINIMAL BODY of the image loader, standing in until loading designs is
// built: it loads nothing.
// Remove this file when loading lands.
#include "design/imagestore/neighbours.h"

void LoadImage(const char*, int, int) {}
