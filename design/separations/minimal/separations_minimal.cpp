// MINIMAL BODIES of the commands of separations and film output that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/separations/separations.h"

int DQ_Main(int) { return 0; }
void MF_Main() {}
void ML_Main() {}
int RasterPanel(int) { return 0; }
