// The calibration program's procedures with their windows. Each returns the
// program's exit status: 0 when a gamut was saved or the display test ended
// normally, 1 otherwise.
#pragma once

struct XwWindow;

int MonitorCalibration(int n);
int MonitorTest();
int ManualPrinterCalibration(const char* printer, const char* profile);
int StripesPrinterCalibration(const char* printer, const char* profile);
int AutoPrinterCalibration(const char* printer, const char* profile);
int BuildCalibration(int n, const char* printer, const char* profile);

// Window callbacks (also called directly with 3 create, 5 redraw, 6 progress).
// n: the levels per channel, at creation (3).
int MonitorCalibrationWindow(int type, int n = 0);
int MonitorTestWindow(int type);
int ManualPrinterCalibrationWindow(int type);
int StripesPrinterCalibrationWindow(int type);
int AutoPrinterCalibrationWindow(int type);
int BuildCalibrationWindow(int type);

// The printer folder and profile of the page procedures, and the page title.
void CAL_SetNames(const char* printer, const char* profile);
const char* CAL_PageTitle();
// The procedure's window (none before it is created).
XwWindow* CAL_Window();
