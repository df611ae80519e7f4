// Print client of the design application: the printer table and printer
// profiles, the print dialog with its page layouts and page rasters, the
// printing thread that keeps the connections to the print servers and polls
// their queues, and the queue window. The print-queue protocol client itself
// is design/printclient/nc/nc.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct XwMenuItem;

// ---------------------------------------------------------------------------
// Printers and profiles

// A printer of the printer table (8768 bytes, among them its name, driver,
// driver mode, resolution, 150 papers of 56 bytes, port type and address, LPR
// queue, current paper and current profile); its layout belongs to the
// printer table.
struct PrinterRec;
constexpr int PRINTER_REC_BYTES = 8768;
constexpr int PAPER_SIZE_BYTES = 56;
constexpr int PRINTER_PAPERS = 150;
// The printer table file "%s/Velmora/PrinterList" of the shared folder: the
// byte 'I', then PRINTER_LIST_RECORDS records; an empty name ends the list.
constexpr int PRINTER_LIST_RECORDS = 64;
constexpr const char* PRINTER_LIST_NAME = "PrinterList";

// Port types of a printer.
enum : char {
  PORT_COMMAND = 'C',  // command pipe
  PORT_FILE = 'F',     // output folder
  PORT_LPR = 'N',      // LPR network printer
  PORT_PARALLEL = 'P',
  PORT_REMOTE = 'H',   // a printer of another print server
  PORT_SYSTEM = 'X',   // a printer of the system printing manager
};

// The settings preset of a printer profile: its ".cfg" file (72 bytes). For
// system printers (a PrinterID containing "MacOSX") the file holds the system
// printing manager's flattened settings instead.
struct DriverPreset {
  char name[40];
  int16_t gamma;          // %
  int16_t contrast;       // %
  int16_t max_density;    // %, 100 = off
  int16_t quality;        // index
  int16_t halftone;       // index
  int16_t print_mode;     // index
  int16_t dot_size;       // index
  int16_t microweave;     // index
  int16_t reserved[8];
};
static_assert(sizeof(DriverPreset) == 72);
static_assert(offsetof(DriverPreset, gamma) == 40);
static_assert(offsetof(DriverPreset, microweave) == 54);
static_assert(offsetof(DriverPreset, reserved) == 56);

// The folder name of a printer: "%s,%s-%s" of name, driver and mode with every
// character other than a letter, a digit or one of " ,.(){}[]-+" replaced by
// '_'; it names the printer's folder in the gamut folder "%s/Velmora/gamut".
constexpr int PRINTER_ID_BYTES = 200;
void GetPrinterID(const PrinterRec* printer, char* id);

// A menu table of every printer's profiles, command ids from 10000 on.
XwMenuItem* GetProfilesMenu();
// For a command of that menu: "<printer> - <profile>" into name and the
// profile's gamut file path into path.
void GetProfileNameAndPath(int command, char* name, char* path);

// The print settings of the preferences: the part of PrefsRec from this
// offset to its end belongs to the print client.
constexpr size_t PREFS_PRINT_SETTINGS_OFFSET = 15548;

// ---------------------------------------------------------------------------
// Page rasters: the pages the layouts draw and the page files are made of.
// Colours are colour words 0x00BBGGRR; angles 0, 90, 180 or 270 degrees.

struct PageRec;

// Writes a text with the print font, size the pixel height, (x, y) the top
// left of the line at angle 0.
void PAGE_DrawText(PageRec* page, int size, const char* text, int x, int y, uint32_t color,
                   int angle);
// Fills a clipped rectangle with one colour word.
void PAGE_FillRect(PageRec* page, int x, int y, int width, int height, uint32_t color);
// The 56 x 44 warning icon scaled to width x height at (x, y).
void DrawWarning(PageRec* page, int x, int y, int width, int height, uint32_t color, int angle);

// ---------------------------------------------------------------------------
// Printing thread, dialogs and windows

// The body of the printing thread (OS_StartThread; the argument is ignored);
// returns only when stopped.
void* StartPrintingSubsystem(void* unused);
// Asks the printing thread to stop; with wait non-zero until it has.
void StopPrintingSubsystem(int wait);
// The number of print jobs, kept up to date by the printing thread.
extern int PrintJobs;

// Print dialog kinds.
enum { PRINT_IMAGE = 0, PRINT_CHART = 1, PRINT_ATLAS = 2 };
// The print dialog, run to its end: kind PRINT_IMAGE; PRINT_CHART from page
// (counted from 1); PRINT_ATLAS with page, sub-page, gamma x 100 and code type.
void PrintDialog(int kind, int page, int sub_page, int gamma, int code_type);
// The printer setup window: 3 runs it until it is closed.
int PrinterSetup(int op);
// The print queue window: 3 opens it.
int ShowPrintQ(int op);
// Converts an older profile file into a gamut file (utilities menu).
void ConvertGamutFile();
