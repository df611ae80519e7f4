// MINIMAL BODIES of the commands of the print client that the application
// shell's menus and main loop call, standing in until the subsystem lands:
// each command does nothing, so no image, file or setting changes, and a
// command that reports a result reports that nothing was done. Remove each
// body when its command lands.
#include "design/printclient/printclient.h"

void ConvertGamutFile() {}
void PrintDialog(int, int, int, int, int) {}
// The printing thread: there is no print queue to serve yet.
void* StartPrintingSubsystem(void*) { return nullptr; }
void StopPrintingSubsystem(int) {}
int PrintJobs = 0;
// The print queue window: there is no queue to show yet.
int ShowPrintQ(int) { return 0; }
// The printer setup window: nothing to set up yet.
int PrinterSetup(int) { return 0; }
