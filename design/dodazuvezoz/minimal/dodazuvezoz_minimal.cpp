// MINIMAL BODIES of the commands of DodaZuvezoz that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "toolkit/xwctl.h"

void DW_ListWaveforms(XwMenuItem*, int) {}
int DodaZuvezoz(int) { return 0; }
XwToolbarItem TB_DodaZuvezoz[1] = {};
