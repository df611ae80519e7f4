// MINIMAL BODIES of the commands of separations and film output that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include <cstdio>

#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// A command chosen before it is built says so through the shell's
// NotAvailable, and nothing changes.

void ML_Main() { NotAvailable("Layer composition from separation files"); }
// The auto-mounter is not built yet: op 3 says so and returns at once (its
// caller then ends the program); progress texts are not shown.
int Tarnello_ML_Window(int code, const char*) {
  if (code == 3) std::fprintf(stderr, "VelmoraX: the auto-mounter is not available in this build\n");
  return 0;
}
