// MINIMAL BODIES of the dialogs and windows of the print client that the
// application shell's menus and main loop call, standing in until they land:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/printclient/printclient.h"

void ConvertGamutFile() {}
void PrintDialog(int, int, int, int, int) {}
// The print queue window: there is no window to show yet.
int ShowPrintQ(int) { return 0; }
// The printer setup window: nothing to set up yet.
int PrinterSetup(int) { return 0; }
