// MINIMAL BODIES of the colourway calls the rest of the program makes,
// standing in until colourways are built: an image has no colourways, so
// there is nothing to extend or reorder.
// Remove each body when its own lands.
#include "design/charts/charts.h"

void CW_AddColors(int, const ColorEntry*) {}
void CW_Sort(const int*) {}
