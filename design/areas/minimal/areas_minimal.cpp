// MINIMAL BODIES of the area calls the rest of the program makes, standing in
// until the area subsystem is built: there are no areas to refresh.
// Remove each body when its own lands.
#include "design/areas/areas.h"

void Area_refresh(int) {}
void Area_End() {}  // no floating areas to end
// No floating areas: none lies under the pointer.
int Check_area() { return -1; }
