// MINIMAL BODIES of colour editing calls, standing in until the colour
// editing subsystem is built: the display colour map is left as it is.
// Remove this file when colour editing lands.
#include "neighbours.h"

int SetColormap(int) { return 0; }
void SetMaskColormap(int, int) {}
void CurrentColor(int, int) {}
void ZK_ColorTable(int) {}
