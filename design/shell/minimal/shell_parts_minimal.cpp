// MINIMAL BODIES of the shell's windows and tools that are not built yet:
// each does nothing, so that no image or setting changes. Remove each body
// when its window or tool lands.
#include "design/shell/shell.h"

