// MINIMAL BODIES of the commands of colour editing that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/colors/colors.h"

void ColorTable_Import() {}
// The colour window is not built yet: nothing to open or refresh.
int ColorWindow(int, ColorwayFunc, ChartEntry*) { return 0; }
