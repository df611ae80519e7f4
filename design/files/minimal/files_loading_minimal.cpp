// MINIMAL BODY of the image loader, standing in until loading designs is
// built: it loads nothing, so the image state stays as it was.
// Remove this file when loading lands.
#include "design/files/files_services.h"

void LoadImage(const char*, int, int) {}
