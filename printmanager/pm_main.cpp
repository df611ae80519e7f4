// VelmoraX Print, the printer manager: started without arguments by the
// design application (or alone); "-c" loads the preferences and the printer
// table, finds the local address and ends before any window.
#include <cstdio>

#include "msgcat/msgcat.h"
#include "printmanager/printmanager.h"

int main(int argc, char** argv) {
  if (PM_Start(argc, argv) == 0) return 0;
  fprintf(stderr, "VelmoraX Print: the printer manager's window is not built yet\n");
  return 1;
}
