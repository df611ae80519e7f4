// MINIMAL BODIES of the view geometry that the image store calls after it
// changed the image, standing in until the display lands: there is no view
// to recompute. Remove this file when the view geometry is built.
#include "design/shell/shell.h"

int ComputeImageExtension() { return 1; }
int ComputeDisplayOrigin(int) { return 0; }
