// MINIMAL BODIES of the drawing calls whose parts are not built yet: the
// handle cursors. Remove each body when its part lands.
#include "design/drawing/drawing.h"

// No handle cursors are made yet: every handle shows the system arrow.
int CS_CORNER[10] = {};
