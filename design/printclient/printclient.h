// Print client of the design application: the printer table and printer
// profiles, the print dialog with its page layouts and page rasters, the
// printing thread that keeps the connections to the print servers and polls
// their queues, and the queue window. The print-queue protocol client itself
// is design/printclient/nc/nc.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/printclient/printers/printers.h"
#include "printd/request.h"

struct XwMenuItem;

// ---------------------------------------------------------------------------
// Printers and profiles (records and Drvs: design/printclient/printers)

// The printer table: 64 records, ended by the first empty name.
extern PrinterRec PR_list[PRINTER_LIST_RECORDS];

// Writes PR_list to "%s/Velmora/PrinterList" of the shared folder and gives
// every printer without a profile folder its folder and driver presets
// (remote printers excepted). 1 when the table was saved, 0 when it could not
// be (the caller tells the user).
int SavePrinterList();

// Merges the system printing manager's printers into PR_list (port type
// 'X', driver "MacOSX") with their papers and a "Default.cfg" of the system's
// default settings; without the printing manager the table is unchanged.
void ConfigureSystemPrinters();
// Replaces a system printer's papers by the system's page formats.
void MacOSX_UpdatePaperSizeList(PrinterRec* printer);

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

struct PageRec {
  uint32_t* pixels;          // width x height words, row by row
  int32_t offset_x, offset_y;  // page coordinates of the first pixel
  int32_t width, height;
  int32_t turned_width, turned_height;  // physical page size with angle 270
  int32_t angle;             // 0 or 270
  int32_t clip_x, clip_y, clip_w, clip_h;  // page coordinates; clip_w 0 = none
};

// Largest raster the writer allocates: one band of 32 MiB of pixels.
constexpr int64_t PAGE_BAND_BYTES = 33554432;

// A new raster (pixels not cleared); null when it cannot be allocated.
PageRec* PAGE_Alloc(int width, int height);
void PAGE_Free(PageRec* page);
void PAGE_Offset(PageRec* page, int x, int y);
void PAGE_SetClip(PageRec* page, int x, int y, int width, int height);
void PAGE_Rotate(PageRec* page, int angle, int page_width, int page_height);
void PAGE_Clear(PageRec* page, uint32_t color);
// Fills a clipped rectangle with one colour word.
void PAGE_FillRect(PageRec* page, int x, int y, int width, int height, uint32_t color);
// Writes a text with the print font, size the pixel height, (x, y) the top
// left of the line at angle 0. Texts are skipped when the font is missing.
void PAGE_DrawText(PageRec* page, int size, const char* text, int x, int y, uint32_t color,
                   int angle);
// A 1-bit icon (rows of icon_w / 8 bytes, least significant bit leftmost)
// scaled to width x height at (x, y); angle 0 or 270.
void PAGE_DrawIcon(PageRec* page, int x, int y, int icon_w, int icon_h, int width, int height,
                   uint32_t color, int angle, const uint8_t* bits);
// The pixel at page point (x, y), or null outside the raster.
uint32_t* PAGE_GetPointer(PageRec* page, int x, int y);
// The raster row of page row y (inside the band).
uint32_t* PAGE_GetLine(PageRec* page, int y);
// The print font file; when set before the first raster, it is loaded in
// place of "<bundle folder>/VelmoraX.app/Contents/Resources/fonts/Print.ttf".
extern const char* PAGE_FontPath;

// The 56 x 44 warning icon scaled to width x height at (x, y).
void DrawWarning(PageRec* page, int x, int y, int width, int height, uint32_t color, int angle);

// ---------------------------------------------------------------------------
// Layout settings and page layouts

enum {
  LAYOUT_IMAGE = 0,
  LAYOUT_CHART = 1,
  LAYOUT_ATLAS = 2,
  LAYOUT_CAL_MANUAL = 3,
  LAYOUT_CAL_SPECTROSCAN = 4,
  LAYOUT_CAL_STRIPES = 5,
};
constexpr int LAYOUT_CELLS = 100;

struct LayoutSettings {
  PageRec* page;            // raster to draw into
  uint8_t cells[LAYOUT_CELLS];  // image: 0 empty, n >= 1 colourway n - 1
  uint8_t tiled;            // cut into sheets of the paper
  uint8_t copies;
  uint8_t cell_size_set;    // image: cell is cell_w x cell_h
  uint8_t kind;             // LAYOUT_*
  uint8_t size_mode;
  uint8_t turned;           // chart and atlas pages turned
  uint8_t first_page;       // chart/atlas first page; Stripes: the half
  uint8_t last_page;
  uint8_t two_pages;        // Stripes on two sheets
  int32_t profile;          // CcsHandle of the printer profile, 0 = display profile
  int32_t atlas_subpage;
  int32_t atlas_gamma;      // hundredths
  int32_t columns, rows;
  double page_w, page_h;    // mm
  double copy_w, copy_h;    // image: copy size; chart, atlas: patch size (mm)
  double gap_w, gap_h;      // chart: gap between patches (mm)
  double cell_w, cell_h;    // image: cell size (mm)
  double resolution;        // pixels per mm, 0 = chosen by the page writer
};

// The print dialog's own settings.
extern LayoutSettings UI_Layout;
// The layout callback: mode 0 size, 1 begin, 2 draw, 3 end (w, h may be null
// in modes 1 to 3).
using LayoutProc = void (*)(int mode, LayoutSettings* settings, int* width, int* height);
extern LayoutProc DrawLayout;
void DrawImageLayout(int mode, LayoutSettings* settings, int* width, int* height);
void DrawChartLayout(int mode, LayoutSettings* settings, int* width, int* height);
void DrawAtlasLayout(int mode, LayoutSettings* settings, int* width, int* height);
void DrawCalibrationLayout(int mode, LayoutSettings* settings, int* width, int* height);
// The layout of a kind (LAYOUT_*), null for none.
LayoutProc PC_LayoutOfKind(int kind);
// Cell pitch of the image layout in page pixels (last geometry).
extern int BoundingBoxW, BoundingBoxH;
// The page layouts' state back to its start (PC_Reset calls them): the
// dialog's layout, the cell pitch, the cell colours, the chart copy and the
// calibration samples.
void PC_ImageLayoutReset();
void PC_ChartLayoutReset();
void PC_CalibrationLayoutReset();
// Expands a caption template for a cell showing colourway name (null: none).
void PC_ExpandCaption(const char* templ, const char* colorway, char* out, size_t size);

// ---------------------------------------------------------------------------
// Page files and print requests

// 'F' printers: the save dialog; others: a new hidden temporary name. Non-zero
// when path (256 bytes) was set.
int OutputFilenameDialog(const PrinterRec* printer, const char* job_name, char* path);
// Renders the layout band by band and writes its page files. The number of
// files written, 0 when the user stopped, -1 on failure (the files of the
// failing sheet are removed).
int SavePrintPages(const char* path, const LayoutSettings* settings);
// Hands the request to the printer's print server; 1 only when the server
// answered that it stored it, else 0.
int CreatePrintJob(const PrinterRec* printer, PrintRequest* request);
// Fills a request of the current printer for a layout (job name from kind).
void PC_FillRequest(const PrinterRec* printer, const LayoutSettings* settings, PrintRequest* rq);
// The whole road of the print dialog and the profile window: request, page
// path, page files, request submission. 1 when the pages were written (and,
// for printers other than 'F', the request stored), else 0.
int PC_PrintLayout(PrinterRec* printer, const LayoutSettings* settings);
// The two halves of it, for a dialog that closes between them: the request
// filled and its page file named (1), or 0 when the name dialog was cancelled
// or no name could be had; then the pages written and the request submitted
// as PC_PrintLayout does.
int PC_NameRequest(const PrinterRec* printer, const LayoutSettings* settings, PrintRequest* rq);
int PC_PrintNamed(PrinterRec* printer, const LayoutSettings* settings, PrintRequest* rq);
// Removes the page files of a request (count files, or the one path).
void PC_RemovePageFiles(const char* path, int count);

// ---------------------------------------------------------------------------
// Print servers (the printing thread owns the connections)

struct PrintServerEntry {
  char name[63];        // host name; entry 0 is the local server
  uint8_t busy;         // 1 while one thread uses the connection
  int32_t connection;   // 0 = not connected
};
constexpr int PR_SERVERS = 30;
constexpr int PR_JOBS = 256;        // requests of all servers together
constexpr int PR_REMOTE_PROFILES = 50;
extern PrintServerEntry PR_serv[PR_SERVERS];
extern int N_serv;
extern char LocalHost[67];
extern PrintRequest PrintJobList[PR_JOBS];
extern volatile uint8_t ForceQueueReading;
extern volatile int PrintingSubSystemReady;

PrintServerEntry* FindPrintServer(const PrinterRec* printer);
void ConnectToPrintServers();
void ReconnectToPrintServers();
void DisconnectFromPrintServer(PrintServerEntry* entry);
void ReservePrintServer(PrintServerEntry* entry);
void ReleasePrintServer(PrintServerEntry* entry);
void ReservePrintJobList();
void ReleasePrintJobList();
void UpdatePrintJobList();
// The print servers and the job list back to their start; nothing while the
// printing thread runs (it owns them then). 1 when reset.
int PC_ServersReset();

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
