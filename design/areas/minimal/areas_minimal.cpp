// MINIMAL BODIES of the area display calls, standing in until the area
// display is built: nothing is drawn over the image. Remove each body when
// its own lands.
#include "design/areas/areas.h"

void Area_refresh(int) {}
void Area_ShowBound() {}
void Area_HideBound() {}
// No area is picked from the canvas yet.
int Check_area() { return -1; }
