// The application shell's services to the other subsystems of the design
// application: the interface services (message boxes, progress, status bar,
// menus, display; design/shell/shellui.h), the worker pool
// (design/shell/mt.h) and the view geometry.
#pragma once

#include <cstdint>

#include "design/shell/shellui.h"

// View geometry
// Folds a point into the repeat tile (floor division, right for negative and
// far coordinates).
void GetRepeatXY(int* x, int* y);
int ComputeImageExtension();
int ComputeDisplayOrigin(int key);
