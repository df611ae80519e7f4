// MINIMAL BODY of area picking, standing in until it is built: no area is
// picked from the canvas yet.
#include "design/areas/areas.h"

int Check_area() { return -1; }
