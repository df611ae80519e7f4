// MINIMAL BODIES of shell calls that the image store makes, standing in until
// the application shell (status bar and progress, view geometry, display,
// start-up and shut-down) is built. Each does the least its callers rely on.
// Remove this file when the shell's own bodies land.
#include <cstdlib>

#include "design/shell/shell.h"

namespace {
int progress_levels = 0;  // open progress levels, at most 4 nest
}

int Progress(intptr_t op, intptr_t) {
  if (op >= 4096) {
    if (progress_levels < 4) ++progress_levels;
  } else if (op == 0) {
    if (progress_levels > 0) --progress_levels;
  }
  return 0;  // no stop is ever asked for
}

int StatusBar(intptr_t) { return 0; }
void End(int code) { std::exit(code); }

int ComputeImageExtension() { return 1; }
int ComputeDisplayOrigin(int) { return 0; }
void UpdateScrollBars() {}
int Rulers(int) { return 0; }

int DisplayImage(int) { return 0; }
void DisplayLine(int, const uint32_t*) {}
void _GetLine(int, int, int) {}
void ClearCanvas(int) {}
int Orient(int) { return 0; }
