// MINIMAL BODIES of the commands of colour charts and colourways that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/charts/charts.h"

int ColorAtlas(int) { return 0; }
int ColorChart(int) { return 0; }
