// The print client's windows through the toolkit (the interface library
// printclient_gui): PC_InstallToolkit fills the window table that the print
// commands of the menus go through; the rest is for the windows' tests.
#pragma once

#include "design/printclient/printclient.h"

struct XwWindow;

// Makes the print dialog, the queue window and the printer setup window
// reachable from the print client's commands (called once at start).
void PC_InstallToolkit();

// The windows, as the command table calls them.
void PC_PrintDialog(int kind, int page, int sub_page, int gamma, int code_type);
int PC_ShowPrintQ(int op);   // 3 opens, 4 closes, 6 redraws
int PC_PrinterSetup(int op); // 3 runs the window until it is closed

// Dialogs of the profile and setup windows. Each returns 1 when confirmed.
int Velmora_PrinterProperties();
int Windows_PrinterProperties(XwWindow* window);
int Linux_PrinterProperties();
// The settings of a system printer's current profile: the destination's media
// and resolution; 1 when accepted and saved, 0 otherwise (the file untouched).
int MacOSX_PrinterProperties();
int ProfileNameDialog(char* name);   // at least 40 bytes
int EditProfile(int op);             // 3 runs the profile window, 6 refreshes it
int EditPaperSize(char* name, int* width, int* height);  // name: 84 bytes
void PaperSizeList(PrinterRec* printer);
int AddLocalPrinter(const char* title, PrinterRec* printer);
int AddRemotePrinter(PrinterRec* printer);
int SetRenderResolution(PrinterRec* printer);

// The open windows (null when closed), for tests.
XwWindow* PC_QueueWindow();
XwWindow* PC_PrintDialogWindow();  // while the print dialog is open
XwWindow* PC_SetupWindow();
