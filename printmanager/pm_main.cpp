// VelmoraX Print, the printer manager: started without arguments by the
// design application (or alone); "-c" loads the preferences and the printer
// table, finds the local address and ends before any window.
#include <cstdio>

#include "platform/platform.h"
#include "printmanager/pm_window.h"
#include "printmanager/printmanager.h"

int main(int argc, char** argv) {
  char reason[256];
  if (!OS_CheckRoot(reason, sizeof reason)) {
    std::fprintf(stderr, "%s\n", reason);
    return 1;
  }
  if (PM_Start(argc, argv) == 0) return 0;
  return PM_Run(argc, argv);
}
