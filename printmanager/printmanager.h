// Printer manager core (VelmoraX Print without its windows): the preferences
// record and file, the program state, the image information, the print
// servers with the merged queue, the filling and sending of requests, the
// page-layout geometry, the preview-stream reader, and the rules of the
// window's controls. Module state: PM_Prefs, PM, PM_Image, PM_Printers,
// PM_Servers, RQ_list and RQ_Selected, all cleared by PM_Reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <pthread.h>
#include <span>
#include <vector>

#include "design/printclient/printers/printers.h"
#include "printd/request.h"

// ---------------------------------------------------------------------------
// Preferences "PrintDialogPrefs" (174 bytes, in the user's own folder)

constexpr uint16_t PM_PREFS_VERSION = 750;
constexpr const char* PM_PREFS_NAME = "PrintDialogPrefs";
constexpr int PM_MIN_WIDTH = 772, PM_MIN_HEIGHT = 389;

#pragma pack(push, 1)
struct PrintManagerPrefsRec {
  uint16_t version;           // 0: 750
  int16_t x, y;               // 2, 4: window position
  int16_t width, height;      // 6, 8: window size
  int16_t gap_x, gap_y;       // 10, 12: mm between cells
  int16_t box_width;          // 14: mm
  int16_t box_height;         // 16: mm
  uint8_t copies;             // 18: 1 ... 255
  uint8_t size_mode;          // 19: 0 real size, 1 fit, 2 typed
  uint8_t printer;            // 20: index in the printer table
  char caption[100];          // 21: template, NUL-ended
  uint8_t boxes;              // 121
  uint8_t boxes_over;         // 122
  uint8_t caption_on;         // 123
  uint8_t codes;              // 124
  uint8_t beep;               // 125: queue option 38
  uint8_t show_printer;       // 126: queue option 1
  uint8_t option39;           // 127: queue option 39
  uint8_t preview;            // 128: rendered preview (check box 37)
  char folder[45];            // 129: last folder of the image dialog
};
#pragma pack(pop)
static_assert(sizeof(PrintManagerPrefsRec) == 174);
static_assert(offsetof(PrintManagerPrefsRec, copies) == 18);
static_assert(offsetof(PrintManagerPrefsRec, caption) == 21);
static_assert(offsetof(PrintManagerPrefsRec, boxes) == 121);
static_assert(offsetof(PrintManagerPrefsRec, preview) == 128);
static_assert(offsetof(PrintManagerPrefsRec, folder) == 129);

// The defaults of every field.
PrintManagerPrefsRec PM_DefaultPrefs();
// Reads preferences bytes from outside: anything but 174 bytes of version 750
// gives the defaults (result 0); otherwise the record (result 1) with its
// texts ended inside their fields, copies 0 as 1, the size mode back to 0
// (typed sizes are not kept from one start to the next), gaps and boxes held
// to 0 ... 255 (the request's byte fields). The printer index is checked
// against the table by PM_ChoosePrinter.
int PM_ParsePrefs(std::span<const uint8_t> bytes, PrintManagerPrefsRec* out);

// ---------------------------------------------------------------------------
// State

constexpr int PM_SERVERS = 20;
constexpr int PM_REQUESTS = 256;
constexpr int PM_COLORWAYS = 255;
constexpr int PM_BOXES = 32;
constexpr int PM_GRID_MAX = 6;        // the grid chooser's columns and rows
constexpr int PM_TIMER_MS = 5000;

struct PrintManagerState {
  int first_row;              // first visible row of the queue list
  int requests;               // requests in RQ_list
  int paper_w, paper_h;       // chosen paper, mm (height 0: roll paper)
  int page_w, page_h;         // page last laid out, mm
  int profiles;               // profiles of the chosen printer
  uint8_t cells[PR_GRID_CELLS];  // colourway of each cell (0 empty)
  int servers;                // entries of PM_Servers
  char local_addr[20];        // the print client's host address
  char image_path[200];       // "" = no image
  char preview_copy[256];     // private copy of the image the preview server reads
  uint8_t changed;            // queue changed mark
  int printer;                // current printer index, -1 none
};

struct PrintImageInfo {
  int32_t width, height;      // pixels
  int32_t colors;             // colour boxes, at most PM_BOXES
  double resolution;          // pixels per mm
  int32_t image_w, image_h;   // mm on paper
  int32_t cell_w, cell_h;     // mm; 0 and 0: the image
  int32_t columns, rows;
  int32_t shift_x, shift_y;   // mm (shown only)
  uint8_t loaded;
  uint8_t colorways;
  uint8_t repeat;
  char colorway_names[PM_COLORWAYS][256];
};

struct PmServerEntry {
  char host[64];              // entry 0: the local address text
  int connection;             // -1 after a disconnect
  uint32_t connected;         // set once the connection is ready
};

extern PrintManagerPrefsRec PM_Prefs;
extern PrintManagerState PM;
extern PrintImageInfo PM_Image;
extern PrinterRec PM_Printers[PRINTER_LIST_RECORDS];
extern int PM_PrinterCount;
extern PmServerEntry PM_Servers[PM_SERVERS];
extern PrintRequest RQ_list[PM_REQUESTS];
extern char RQ_Selected[16];     // id of the selected request, "" none
extern int RQ_SelectedServer;    // its server index, -1 none

// Clears every record above and disconnects the servers; removes the private
// preview copy.
void PM_Reset();

// Path of the printer table "%s/Velmora/PrinterList" of the shared folder.
int PM_TablePath(char* out, size_t size);
// Reads the preferences (user's own folder) and the printer table.
void LoadConfig();
// Writes the preferences into the user's own folder (the old file stays
// when writing fails). 1 when written.
int SaveConfig();
// The program's start up to the window: state cleared, configuration loaded,
// local address found. With "-c" as first argument it returns 0 (the program
// ends there with status 0); otherwise 1.
int PM_Start(int argc, char** argv);

// Image information of PM.image_path; 0 when read, 1 when there is no path or
// the file cannot be opened.
int GetImageInfo();
// A new image chosen by the user: becomes the path when it can be read (0;
// 1 when it is readable but not an image: the path stays, not loaded, so
// printing stays disabled), else the path is cleared (-1: the caller beeps).
// Cells cleared, cell 0 gets 1; a typed size mode falls back to 0; the
// private preview copy is made anew.
int PM_SetImage(const char* path);

// ---------------------------------------------------------------------------
// Printers, servers and requests

// Makes index the current printer: an index outside the table becomes 0;
// paper size taken from its current paper. -1 when the table is empty.
int PM_ChoosePrinter(int index);
const PrinterRec* PM_CurrentPrinter();
// A paper index of the current printer becomes its current paper; 0 when
// outside its list.
int PM_ChoosePaper(int index);

void CreateServerList();
int FindServerIndex(const PrinterRec* printer);
void DisconnectServer(int index);
// Refills RQ_list; the number of requests. on_ready is called when a pending
// connection became ready (the window refreshes its printer fields).
int GetRequestList(void (*on_ready)() = nullptr);

// The host name a request carries: name with ".local" cut off where it first
// occurs.
void PM_ShortHost(const char* name, char* out, size_t size);
// Fills rq from the settings (a preview's request when buffer); 0 when there
// is no image or no printer.
int PM_FillRequest(PrintRequest* rq);
// Asks for the output file of a file printer into out (256 bytes): 1 chosen
// or not needed, 0 cancelled.
int GetOutFile(const PrinterRec* printer, const char* job_name, char* out);
// With buffer: fills it (1, or 0 when nothing to fill). Without: sends the
// request (1 sent, 0 nothing sent, -1 server error). error is told the
// message number of a failure.
int SendRequest(PrintRequest* buffer);
int WriteRequest(PrintRequest* rq);
int PauseRequest();
int RemoveRequest();
// Index of the selected request in RQ_list, or -1.
int PM_SelectedIndex();
// Message shown by the program's Error box (set by the core, shown by the
// window): catalogue number, 0 none.
extern int PM_LastError;

// Writes a copy of the file at source as a new file of the suite's temporary
// folder (exclusive name, same extension, readable by the print service)
// into out; 1, or 0 (nothing left behind).
int PM_CopyToTemp(const char* source, char* out, size_t size);

// ---------------------------------------------------------------------------
// Layout geometry

struct PmGeometry {
  int shown;                  // 0: W is 0, the window is hidden
  int valid;                  // 1 when every cell is larger than 0 (Print possible)
  int xframe, yframe;
  int page_w, page_h;         // laid out, mm (W x Hd)
  double s;                   // mm per pixel
  int pw, ph;                 // page in pixels
  int win_x, win_y;           // preview window place in the main window
  int image_w, image_h;       // mm
  int cell_w, cell_h;         // mm
  int cut_right, cut_bottom;
  int box_column, caption_band;
  double kx, ky;              // pixels per mm
  int step_x, step_y;
};

// Lays the page out for a frame of xframe x yframe pixels; writes the image
// size back into the image record (modes 0 and 1) and the page size into PM.
PmGeometry PM_Layout(int xframe, int yframe);

// One cell in pixels (LayoutRect): cell frame, image extent, boxes.
struct PmCellRect {
  int x, y, cw, ch;           // cell frame
  int iw, ih;                 // image extent
  int dashed;                 // the image extent is drawn dashed (smaller than the cell)
  int boxes, bw, bh, box_x;   // colour boxes: count, size, left edge; y + i (bh + 1)
  uint32_t frame_color;       // black with a colourway, grey when empty
};
PmCellRect PM_CellRect(const PmGeometry& g, int row, int column);

// ---------------------------------------------------------------------------
// Preview stream

// Reads a preview server's answer through read (exact reads: n, or <= 0 on
// failure or end) into canvas (xframe x yframe colour words, filled white
// first): width and line count are held to the canvas, the rest is read and
// dropped. 1 read (also width 0: white), 0 when the answer broke off.
using PmReadFn = int (*)(void* context, void* buffer, int n);
int PM_ReadPreview(PmReadFn read, void* context, uint32_t* canvas, int xframe, int yframe);
// Memory of a canvas of w x h colour words (a whole page at printer
// resolution is hundreds of megabytes): a mapping of its own on huge pages
// where the system gives them, faulted in ahead instead of a fault per
// 4 KiB page as the rows arrive; a large one is faulted in by threads of its
// own while the caller already fills it from the front. Reads as zeros;
// null when there is no room (or w or h is not positive).
struct PmCanvasRelease {
  size_t bytes = 0;
  mutable std::vector<pthread_t> fillers;  // ended before the memory goes
  void operator()(uint32_t* pixels) const;
};
using PmCanvas = std::unique_ptr<uint32_t[], PmCanvasRelease>;
PmCanvas PM_NewCanvas(int w, int h);
// Milliseconds the preview server may stay silent before it is ended.
extern int PM_PreviewTimeoutMs;
// Starts the preview server beside this program, sends the preview's request
// and page size and reads the answer into canvas; 1, 0 when the server could
// not be started (canvas unchanged). server: the program to start (null:
// zk-printd beside the program).
int BuildPreview(uint32_t* canvas, int xframe, int yframe, int pw, int ph, const char* server = nullptr);

// ---------------------------------------------------------------------------
// Rules of the window's controls

int PM_ListHeight(int window_height);
int PM_ListRows(int window_height);
// The text of a queue row ("host:plot #2 (2/4) on printer - status").
void PM_RowText(const PrintRequest* rq, char* out, size_t size);
uint32_t PM_RowColor(int status);
// A press at y of a window height_px high: selects the row's request (or
// clears the selection).
void PM_ClickList(int y, int window_height);
struct PmButtons {
  int print, pause, resume, remove, browse;
};
PmButtons PM_Buttons();
// Return in edit box id with the typed text.
void PM_Typed(int id, const char* text);
// The grid chooser's answer: columns and rows (held to 1 ... 6) and the cells'
// colourways.
void PM_SetGrid(int columns, int rows);
// A click on cell: with fewer than two colourways toggles empty / 1 (not in a
// single-cell layout); otherwise choice k (0 empty, k colourway k). 1 when
// the cell changed.
int PM_CellClick(int cell, int choice);
// The layout field "%dx%d".
void PM_LayoutText(char* out, size_t size);
