// MINIMAL BODIES of the shell's folder names, standing in until the shell's
// start-up is built: the names stay empty until start-up fills them.
// Remove this file when start-up lands.
#include "design/shell/shell.h"

char RASTERS_DIRECTORY[512];
