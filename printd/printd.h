// zk-printd, the print daemon: launcher, job daemon and layout server. The job
// daemon takes a printer's oldest request from the spool folder, has the
// client's layout server stream the page line by line, converts, halftones and
// encodes it in the printer's language and writes it to an output channel.
// The state of one run lives in the globals below (one process, one page copy).
//
// Job daemon states (one run):
//   choose     Look4Request      oldest request of the printer, or end
//   printing   PD_PrintRequest   status 1 with progress while the driver reads lines
//   counted    PD_CountCopy      copy/page counted; request rewritten or deleted
//   failed     PD_SetResult      status and text of the errmsgs entry; retried later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "design/printclient/printers/printers.h"
#include "printd/request.h"

// ---------------------------------------------------------------------------
// Limits applied to everything that arrives from outside (requests, streams,
// printer tables, presets)

constexpr int PD_IO_TIMEOUT_S = 60;       // a silent peer (layout server, LPD, command) fails the page
extern int PD_IoTimeout;                  // seconds; PD_IO_TIMEOUT_S unless VELMORA_IO_TIMEOUT sets it
constexpr uint32_t PD_GAMUT_MAX = 64u << 20;  // characterisation bytes S of a layout stream
constexpr int PD_LINE_MAX = 200000;       // device pixels of a line: 16.9 m at 300 dpi
constexpr int PD_LINES_MAX = 2000000;     // lines of a page
constexpr int PD_RES_MAX = 4800;          // dots per inch
constexpr int PD_GRID_COLUMNS_MAX = 10;   // caption and box block slots
constexpr int PD_BOXES_MAX = 64;          // colour boxes of a cell
constexpr size_t PD_WD_BUFFER = 32768;    // direct LPR data held until the length is known
constexpr int PD_CAPTION_MAX = 200;       // characters of an expanded caption

// ---------------------------------------------------------------------------
// Printer table ("%s/Velmora/PrinterList": 'I' then 64 records of 8768 bytes)

constexpr int PD_PRINTERS = PRINTER_LIST_RECORDS;
constexpr size_t PD_PRINTER_BYTES = sizeof(PrinterRec);
constexpr size_t PD_PRINTER_LIST_BYTES = PRINTER_LIST_BYTES;

// The records are the printer table's own (design/printclient/printers).
using PdPaper = PaperSize;
using PdPrinter = PrinterRec;
// The 72-byte settings preset of a profile (".cfg").
using PdPreset = DriverPreset;

// Reads a printer table from bytes as stored: 'I' and whole records. A table
// too short for one record or without the mark gives no printers; a short
// table keeps every whole record it holds. Names are cut to their fields.
// Returns the number of printers (up to the first empty name).
int PT_Parse(std::span<const uint8_t> bytes, std::vector<PdPrinter>* out);
// Reads the shared table file; -1 when it cannot be read, else the count.
// owner_ok (may be null) is set to 1 when the file is owned by root or this
// account and not writable by others (command ports are allowed).
int PT_Load(std::vector<PdPrinter>* out, int* owner_ok);
// Reads only the record of printer from the shared table file (the rules of
// PT_Load): 1 with it in *out, 0 when the table has no such printer (or there
// is no table), -1 when the file cannot be read. owner_ok as for PT_Load.
int PT_Find(const char* printer, PdPrinter* out, int* owner_ok);
// "%s,%s-%s" of name, driver and mode with characters other than letters,
// digits and " ,.(){}[]-+" replaced by '_'.
void PD_PrinterID(const PdPrinter& p, char* id, size_t size);

// ---------------------------------------------------------------------------
// Job state (one run of the job daemon, or one layout server)

struct PdPage {
  double xstep, ystep;   // image pixels per device pixel
  int brick;             // brick offset, device pixels (layout) / image pixels (open)
  int width, lines;      // the page's device size
  int cell_w, cell_h, image_w, image_h;
  int box_col, caption_h, box_w, box_h, gap_x, gap_y;
  int boxes;
};

// The readers of a profile's ".cfg" file, from its bytes: the 72-byte preset
// of the printer drivers, and the system printer's job options
// (whitespace-separated "name=value" items of printable characters, names of
// letters, digits, "-" and "_", at most PD_SETTINGS_MAX bytes). Both return 0,
// or PD_CFG_SHORT, PD_CFG_LONG or PD_CFG_BAD for bad input, *out then empty.
constexpr size_t PD_SETTINGS_MAX = PR_SETTINGS_MAX;
constexpr int PD_CFG_SHORT = -1;                // fewer bytes than a preset
constexpr int PD_CFG_LONG = PR_SETTINGS_LONG;  // more than PD_SETTINGS_MAX bytes of options
constexpr int PD_CFG_BAD = PR_SETTINGS_BAD;    // an item that is not "name=value"
int PD_ParsePreset(std::span<const uint8_t> bytes, PdPreset* out);
int PD_ParseSettings(std::span<const uint8_t> bytes, std::vector<std::pair<std::string, std::string>>* out);

extern PrintRequest PD_Rq;
extern char PD_RqFile[512];
extern PdPreset Profile;
extern PdPrinter PR_act;
extern char PrinterID[256];
extern int PR_Res;
extern double PR_Resf;
extern int PR_Szx, PR_Szy;
extern std::vector<uint32_t> Pline;  // packed device pixels, byte 0 in the low byte
extern int Socket;                   // layout-stream connection of the job daemon
extern PdPage Page;
extern int MULTICOPY, MULTIPAGE, LPR_DIRECT, LPR_CONTROL, LPR_WAIT;
extern int PD_CommandPortsAllowed;   // printer table trusted for "C" and "F" ports

// Puts every piece of the daemon's job state back as a fresh process has it:
// request, printer, preset, page, resolution, driver flags and colour
// conversion; the output channel, the page file, the layout stream, the
// printer's lock and a system print job are closed or cancelled, their
// buffers freed. The time-out and the catalogue stay. Tests call it before
// each print in their own process.
void PD_Reset();

// Result codes and the errmsgs table: status and catalogue message of code r.
constexpr int PD_ERRMSGS = 14;
int PD_ErrStatus(int code);
const char* PD_ErrText(int code);
// Message n of the catalogue (English fall-back when none was loaded).
const char* PD_Msg(int n);

// ---------------------------------------------------------------------------
// Layout stream (pd_stream.cpp)

// Exact reads and writes with the daemons' time-out: n, or -1.
int PD_ReadFd(int fd, void* buffer, size_t n);
int PD_WriteFd(int fd, const void* buffer, size_t n);
// The layout server's side: reads from in, writes to out. preview selects
// the preview variant. 0 when the page was sent, -1 otherwise.
int CreateLayout(int in, int out, int preview);
// The job daemon's side, after command 8: sends request, mark, preset and the
// characterisation read from gamut_fd (-1: none; a file past PD_GAMUT_MAX
// goes as none), reads width and lines. 1 when read, 0 when the stream
// failed (the page fails).
int LS_SendHeader(int fd, const PrintRequest& rq, const PdPreset& preset, int gamut_fd);
// Reads line y into Pline (or into, Page.width pixels). 0 when read, -1 after
// a short read (reported on the standard error; the page then fails, never
// printed as success).
int ReadLine(int y, uint32_t* into = nullptr);
// Reads count lines from y into into (count * Page.width pixels) in one go;
// 0, or -1 as ReadLine.
int ReadLines(int y, int count, uint32_t* into);
extern int LS_Failed;  // set when a line could not be read

// ---------------------------------------------------------------------------
// Colour conversion (pd_color.cpp)

enum { CV_RGB = 0, CV_CMY = 1, CV_CMYK = 2, CV_GRAY = 3, CV_CMYKED = 4, CV_PREVIEW = 5 };
extern uint8_t RGB_curve[256];
extern double MaxDens;
extern uint32_t White, Black;
extern int PD_Conversion;  // -1 until chosen
void SetColorConversion(int conversion, int gamma, int contrast, int max_density);
uint32_t ConvertColor(int r, int g, int b, int curve);
void rgb_to_cmyked(int r, int g, int b, int* c, int* m, int* y, int* k);

// ---------------------------------------------------------------------------
// Page layout and line raster (pd_layout.cpp)

// Set for a layout server started for a peer: IM_open then opens only a
// page file named by the request of the same id in the spool folder (the
// current folder), stored from LS_Peer's address, or a page file that the
// print client wrote for a print server on another machine
// (PR_IsTempPageFile).
extern int LS_StoredOnly;
extern char LS_Peer[sizeof(PrintRequest::client_addr)];
// Set: the lines of an indexed page file are laid from its whole row of
// indices even where its row can be picked and mapped in one pass (the two
// give the same pixels; tests compare them). Read by IM_Layout.
extern int IM_ThroughIndexRow;
// Opens the request's page file inside the allowed folders. 0, or 1-3.
int IM_open(const PrintRequest& rq, int cms_handle);
void IM_Layout(PrintRequest* rq);
int IM_getline(int y);  // 0, or 1 when the image could not be read
// Lays line y into out (Page.width pixels) as IM_getline does into Pline. A
// layout whose lines leave parts alone (gaps, box columns, empty cells of an
// RGB image) keeps there what out held before: such lines are only right in
// a buffer that carries the page's previous line (Pline).
int IM_LayLine(int y, uint32_t* out);
// True when every line of the open layout writes each of its pixels, so that
// IM_LayLine may lay any line into any buffer.
bool IM_LinesComplete();
void IM_close();
// Box k of colourway entry n of the open page: its code text and device
// colour; the result is 1 when the colour lies outside the printer's gamut,
// 0 when not, -1 for no such box.
int IM_BoxCode(int entry, int box, const char** code, uint32_t* colour);
// The folders a page file may lie in (real paths checked): the spool folder,
// the suite's temporary folder and the shared folder. 1 when allowed.
int IM_PathAllowed(const char* path);

// Bitmap fonts.
struct ZFont {
  int height = 0, scale = 1;
  int width[256] = {};
  uint32_t offset[256] = {};
  uint32_t bytes[256] = {};
  std::vector<uint8_t> data;
};
// Loads the caption font for size pixels (empty font when missing or < 30).
ZFont LoadFont(int size);
// Parses font bytes; 1 when valid (every bitmap inside the file).
int PD_ParseFont(std::span<const uint8_t> bytes, ZFont* out);
void DrawFont(const ZFont& f, const char* text, int64_t fg, int64_t bg, int x, int y,
              uint32_t* target, int tw, int th);
int GetFontStringWidth(const ZFont& f, const char* text);

// Caption text of cell n (template expansion) into out.
void PD_ExpandCaption(const PrintRequest& rq, int cell, const char* colorway_name, char* out,
                      size_t size);

// ---------------------------------------------------------------------------
// Halftoning (pd_halftone.cpp)

struct HalftoneState;
HalftoneState* DT_CreateSquareMatrix();
HalftoneState* DT_CreateDitherMatrix();
// noise: pairs (highest level, bits) ending with highest level 255, or null.
HalftoneState* DT_CreateErrorDiffusion(int length, const uint8_t (*noise)[2], int pairs);
int DT_DitherLine(HalftoneState* h, int line, const uint8_t* in, int n, int stride, uint8_t* out);
// Byte c of each 4-byte pixel with h[c] into out[c], for each c whose h[c] is
// set: the same bits and states as DT_DitherLine(h[c], line, in + c, n, 4,
// out[c]) for each in turn, in one pass where the halftoners allow. Bit c of
// the result is set when plane c got a dot.
int DT_DitherPlanes(HalftoneState* const h[4], int line, const uint8_t* in, int n, uint8_t* const out[4]);
// 1 when DT_DitherPlanes does the planes of h in one pass for lines of n
// pixels (error diffusion, all planes noisy alike or all plain, on a
// processor with AVX2), 0 when it dithers them one at a time.
int DT_PlanesSideBySide(HalftoneState* const h[4], int n);
// Caps the instructions of the side-by-side path: 2 the widest the
// processor has (the default), 1 AVX2 only, 0 one plane at a time; gives
// the cap before. For tests and benchmarks that compare the paths; not
// while another thread dithers.
int DT_CapSideBySide(int cap);
void DT_FreeMatrix(HalftoneState* h);
// Builds a threshold matrix from the 131072 bytes of a threshold file; 1 when valid.
int DT_ParseThresholdFile(std::span<const uint8_t> bytes, uint8_t matrix[65536]);
extern const uint8_t SquareMatrix[16][16];
extern const uint8_t RTL_Noise[11][2];

// ---------------------------------------------------------------------------
// Drivers (pd_drivers.cpp, and one file per printer language)

using PdDriver = int (*)(int op);
PdDriver LoadDriver(const char* name);
int HP_RTL(int op);       // pd_rtl.cpp
int EN_RTL(int op);
int HP_PCL5(int op);      // pd_pcl5.cpp
int Epson_ESCP2(int op);  // pd_escp2.cpp: standard and weaving
extern const uint8_t EP_Noise[17][2];
int Canon_BJC(int op);    // pd_bjc.cpp
int PostScript(int op);   // pd_ps.cpp
int ColorPass(int op);
int TekPhaser(int op);
// The PostScript flavour of the page set-up: "", "ColorPass" or "Tektronix".
extern char PS_Options[16];
extern const char* const PS_Tmode[2];  // image data procedure of level 1 and 2
// Bytes to the channel, length 0 = text; flags 2 RunLength first (1: with
// its end-of-data byte), 4 hexadecimal, 8 ASCII85 (16: fixed-length zero
// groups). 0, or 4 when the write failed.
int PS_Write(const void* data, int length, int flags);
// RunLength of n bytes into out (room for 2 n + 2); its length.
int PS_RunLengthEncode(const uint8_t* in, uint8_t* out, int n, int last);
int ImageFile(int op);    // pd_imagefile.cpp
// The output file of an "Image File" request: the request's plain name (page
// numbered for several page files) in the printer's output folder. 1 when
// the name is allowed and the folder exists.
int PD_ImageFilePath(char* out, size_t size);
int MacOSX(int op);       // pd_sysprint.cpp: the system printer

// ---------------------------------------------------------------------------
// Output channels (pd_channel.cpp)

extern char PR_Ptype;
// Set by a driver's initialisation when it writes its output itself (no
// channel is opened); cleared by P_Close.
extern int PD_DriverOutput;
// Bytes given to P_Write since P_Open; the length last given to LPR_Start
// (-1: none) and the bytes written before it.
extern long long PD_BytesWritten, PD_Announced, PD_AnnouncedAt;
int P_Open();
// Why the last P_Open failed, when it knows more than that it failed (a text
// for the request's status); null otherwise.
const char* P_OpenFailure();
// Ends a file printer's job once its result is known (ok: printed whole):
// the copy joins the earlier ones, and after the last copy the output file
// takes the output name; a failed copy is dropped (the whole copies stay
// for the retry), a cancelled job leaves nothing. 0, 4 when the output
// could not be kept, -1 when it failed with its own status text set. Does
// nothing for other channels.
int P_Finish(int ok);
int P_Write(const void* data, size_t length);
int P_WriteText(const char* text);
int P_Ready();
int LPR_Start(long long remaining);
int P_Close();
int LPR_Send(const char* spool_path);
extern char LPR_SpoolPath[512];
// Next LPR job number from the count file in the current folder.
int LPR_NextJob();
// Control file of job n for host and job name (control characters dropped).
std::string LPR_ControlFile(int n, const char* host, const char* job);
// Job name made safe inside a PJL quoted string.
std::string PD_PjlName(const char* name);

// ---------------------------------------------------------------------------
// Job daemon (pd_daemon.cpp)

int SetLock(const char* printer);
// The job daemon of printer, holding its lock, found nothing to print: the
// lock goes and the spool (the current folder) is looked at once more, since
// a request stored while the lock was held started no daemon of its own.
// 1 when the lock was taken back for such a request (in PD_Rq); 0 when the
// lock is free or another daemon holds it.
int PD_LastLook(const char* printer);
// Opens the file name of the current printer's folder in the gamut folder
// ("%s/Velmora/gamut/<PrinterID>/<name>") for reading, through no link and
// only when it is a regular file; -1 otherwise.
int PD_OpenPrinterFile(const char* name);
int AbortPrint();
int PD_SetStatus(int status, const char* text);
void PD_SetProgress(const char* text, int line, int count);
void PD_SetResult(int code);
// The printers whose job daemons the launcher starts: those of the table
// (host-driven ones aside) with a stored request a daemon would take up or go
// on with; every one when the spool folder cannot be read.
void PD_PrintersToStart(const std::vector<PdPrinter>& table, const char* spool, std::vector<std::string>* out);
// Starts the job daemons of PD_PrintersToStart, reading only their printers'
// records; the last of them runs in the launcher's own process (its result
// is then that daemon's).
int PD_Launcher();
int PD_JobDaemon(const char* printer);
int PD_Main(int argc, char** argv);
