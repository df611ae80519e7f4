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

// The separation output dialog: film mode hands a layered design to it.
int MF_output(int) {
  NotAvailable("Separation output");
  return 0;
}
// The output-request window: nothing to show yet.
int MF_status(int) { return 0; }
int RasterPanel(int) { return 0; }
// The screen lists of the screen editor's module: no list until it lands
// (callers then offer no screen choice).
char** GetScreensList(int) { return nullptr; }
void FreeScreensList(char**) {}
