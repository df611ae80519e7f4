// MINIMAL BODIES of calls into areas, colourways and the application shell
// that the image store makes, standing in until those subsystems are built:
// there are no areas, no colourways and no toolbar to refresh.
// Remove each body when its owner lands.
#include "design/imagestore/neighbours.h"

void Area_refresh(int) {}
void CW_AddColors(int, const ColorEntry*) {}
void CW_Sort(const int*) {}
int ToolBar(int) { return 0; }
char RASTERS_DIRECTORY[512];
