// Rules of the print client's dialogs and windows, kept apart from the toolkit:
// each window's state record and the plain functions that change it (what a
// control does, what enables OK, how typed values reduce), the profile files
// and their lists, the queue rows, the preview geometry, the printer and paper
// tables' editing rules and the gamut conversion. The windows in the interface
// library are thin layers over these; tests drive them headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/base/prefs.h"
#include "design/printclient/printclient.h"

// ---------------------------------------------------------------------------
// Limits (each fixed by a stored field or by a list of the windows)

constexpr int PC_PROFILE_NAME_MAX = 39;    // PrinterRec.profile and DriverPreset.name hold 40 bytes
constexpr int PC_PROFILE_LIST_MAX = 50;    // profiles a list shows (dialog 50, profile window 49)
constexpr int PC_MENU_SLOTS = 64;          // profile menu slots; slot 0 stands for no profile
constexpr int PC_MENU_PRINTER_MAX = 39;    // printer name in a menu slot
constexpr int PC_MENU_PROFILE_BYTES = 60;  // profile name of a menu slot
constexpr int PC_MENU_PATH_MAX = 119;      // path of a menu slot
constexpr int PC_MENU_NAME_BYTES = PC_MENU_PRINTER_MAX + 3 + PC_MENU_PROFILE_BYTES + 1;  // "%s - %s"
constexpr int PC_MENU_PATH_BYTES = PC_MENU_PATH_MAX + 1;
constexpr int PC_MENU_FIRST = 10000;       // command of slot 0
constexpr int PC_PRINTER_NAME_MAX = 79;    // PrinterRec.name
constexpr int PC_PORT_TEXT_MAX = 39;       // host, command and folder (PrinterRec.port_address)
constexpr int PC_QUEUE_MAX = 40;           // PrinterRec.queue
constexpr int PC_PAPER_NAME_MAX = 39;      // PaperSize.name
constexpr int PC_PAPER_MM_MAX = 65535;     // PaperSize width and height are 16 bits

// Results of the rule functions.
constexpr int PC_OK = 1;
constexpr int PC_REFUSED = 0;
constexpr int PC_FULL = -1;       // the table or list holds its limit
constexpr int PC_TOO_LONG = -2;   // a text longer than its field
constexpr int PC_BAD_NAME = -3;   // empty, "/", "..", control characters

// ---------------------------------------------------------------------------
// Profile files: "%s/%s/%s<ext>" of the gamut folder, the PrinterID and a name

// The path of a printer's profile file; 1 when name is a usable profile name
// (PR_SafeName within PC_PROFILE_NAME_MAX) and the path fits size, else 0
// with out empty.
int PC_ProfilePath(const PrinterRec* printer, const char* name, const char* ext, char* out, size_t size);
// The profile folder "%s/%s" of a printer; 1 when it fits.
int PC_ProfileFolder(const PrinterRec* printer, char* out, size_t size);

// One listed profile file: its name without the extension, its time.
struct PcProfileEntry {
  char name[PC_PROFILE_NAME_MAX + 1];
  long time;
};
// The ordinary files "*<ext>" of folder, oldest first (ties by name), at most
// max entries. A file whose base name is not a usable profile name, or does
// not fit the 40-byte field, is left out (never cut onto another name).
std::vector<PcProfileEntry> PC_ListProfiles(const char* folder, const char* ext, int max);
// The profiles of a printer (its ".cfg" files), at most PC_PROFILE_LIST_MAX.
std::vector<PcProfileEntry> PC_PrinterProfiles(const PrinterRec* printer);
// Selects the printer's current profile in the list (else the first, made
// current); the index, -1 for an empty list (the current name unchanged).
int PC_SelectCurrentProfile(PrinterRec* printer, const std::vector<PcProfileEntry>& list);

// ---------------------------------------------------------------------------
// Settings files (".cfg") of the suite's drivers

// Loads a settings file; 1 when a file was read, 0 when it does not open
// (the defaults are then given).
int PC_LoadPreset(const char* path, const DriverRec* driver, DriverPreset* out);
// Writes the 72 bytes so that a failed write keeps the previous file; 1 when
// saved, 0 otherwise.
[[nodiscard]] int PC_SavePreset(const char* path, const DriverPreset* preset);
// Control ids of the settings dialog.
enum {
  PCS_GAMMA_SLIDER = 293, PCS_CONTRAST_SLIDER = 294, PCS_DENSITY_SLIDER = 633,
  PCS_GAMMA_FIELD = 630, PCS_CONTRAST_FIELD = 631, PCS_DENSITY_FIELD = 632,
  PCS_PRESETS = 634, PCS_OPTION_FIRST = 10000, PCS_PRESET_FIRST = 20000,
};
struct SettingsState {
  DriverPreset preset;
  const DriverRec* driver;   // null: a driver not in Drvs (no option rows, no presets)
  int rows;                  // pop-up rows shown
  int row_option[5];         // option k of each shown row
  int height;                // window height (130 + 30 per row)
  char path[1024];           // the settings file
  char title[PC_PROFILE_NAME_MAX + 1];
};
// Opens the state on the printer's current profile (reads the file); 0 when
// the profile has no usable name (nothing to edit).
int PCS_Open(SettingsState* s, const PrinterRec* printer);
// A slider moved: the value is held to the slider's range.
void PCS_Slider(SettingsState* s, int id, int value);
// Return in a number field: the typed text reduces to the field's range.
void PCS_Typed(SettingsState* s, int id, const char* text);
// A pop-up choice (id 10000 + k).
void PCS_Choose(SettingsState* s, int id, int index);
// A preset command (20000 + k): the whole preset, name included.
void PCS_Preset(SettingsState* s, int command);
// The number field's text of a value.
void PCS_FieldText(const SettingsState* s, int id, char* out, size_t size);
// OK: writes the file; 1 when written, 0 when it could not be (the caller
// says so and the dialog's result is 0).
[[nodiscard]] int PCS_Save(const SettingsState* s);

// ---------------------------------------------------------------------------
// Settings of a system printer's profile (port type 'X'): the job options the
// system print service starts its jobs with, of which the window offers the
// destination's media and resolutions.

struct SysSettingsState {
  char path[1024];                  // the profile's ".cfg"
  char dest[PC_PORT_TEXT_MAX + 1];  // the destination's id (the port address)
  PrOptions items;                  // as stored; the defaults when none or unreadable
  std::vector<std::string> media;   // pop-up rows: the service's default, then each media
  std::vector<std::string> dpi;     // pop-up rows: each resolution ("600" or "600x300")
  int media_row, dpi_row;           // the rows the items choose
};
// Opens on the printer's current profile: 1, or 0 when the profile name is not
// usable or the service does not know the destination (nothing to edit).
int PCX_Open(SysSettingsState* s, const PrinterRec* printer);
// A pop-up choice: media row (0 = the service's default) or resolution row.
void PCX_ChooseMedia(SysSettingsState* s, int row);
void PCX_ChooseResolution(SysSettingsState* s, int row);
// Accepted: writes the items so that a failed write keeps the previous file;
// 1 when written.
[[nodiscard]] int PCX_Save(const SysSettingsState* s);

// ---------------------------------------------------------------------------
// Profile names and the profile menu

// The name the name dialog proposes: "Profile%d", the smallest free number.
void PC_ProposeProfileName(const PrinterRec* printer, char* name, size_t size);
// 1 when OK of the name dialog is enabled for text: a usable name within 39
// characters for which no settings file exists.
int PC_ProfileNameFree(const PrinterRec* printer, const char* text);

// Rebuilds the profile menu from PR_list (see GetProfilesMenu).
// The slot of a command, -1 when the command names no built slot.
int PC_MenuSlot(int command);
// Frees the menu's tables.
void PC_MenuReset();

// ---------------------------------------------------------------------------
// Profile window actions (on the printer's current profile)

// Deletes the profile's ".cfg" and ".gamut"; 1 when the name was usable.
int PC_DeleteProfile(const PrinterRec* printer, const char* name);
// Renames both files to new_name and makes it current; PC_BAD_NAME or
// PC_REFUSED (a settings file of that name exists) change nothing.
int PC_RenameProfile(PrinterRec* printer, const char* new_name);
// Moves the characterisation to "removed-<name>.gamut"; 1 when moved.
int PC_WithdrawGamut(const PrinterRec* printer);
// Loads file and saves it as the current profile's characterisation; 1 when
// saved, 0 when it does not load or is not a gamut handle (ICC).
int PC_ImportGamut(const PrinterRec* printer, const char* file);
// The characterisation of the current profile, 0 when there is none.
int LoadPrinterGamut(const PrinterRec* printer);
int SavePrinterGamut(const PrinterRec* printer, int handle);

// The calibration kinds of the print and measure menus.
enum { PC_CAL_MANUAL = 0, PC_CAL_SPECTROSCAN = 1, PC_CAL_STRIPES = 2 };
// The layout of a calibration page on the printer's current paper; 1 when the
// paper is large enough, 0 when too small (message 831).
int PC_CalibrationLayout(const PrinterRec* printer, int kind, LayoutSettings* out);
// The calibration program's arguments for measure menu entry kind: the kind's
// name ("Manual", "SpectroScan", "Stripes"), the printer's PrinterID and its
// current profile. 1 when the kind is one of the three and the profile name
// is usable, else 0 (nothing to start).
struct PcCalibratorArgs {
  const char* mode;
  char printer_id[PRINTER_ID_BYTES];
  char profile[PC_PROFILE_NAME_MAX + 1];
};
int PC_CalibratorArgs(const PrinterRec* printer, int kind, PcCalibratorArgs* out);

// ---------------------------------------------------------------------------
// Print queue window

struct QueueState {
  int cursel;            // index into PrintJobList or -1
  int njobs;             // PrintJobs at the last drawing
  char sel_id[16];       // id of the selected request
  int sel_server;        // its server index
};
void PCQ_Reset(QueueState* q);
// Drawing: clears the selection when the count changed or the selected row no
// longer holds the selected request; returns the row to act on, or -1.
int PCQ_Sync(QueueState* q, const PrintRequest* list, int count);
// A click at pointer y with visible rows.
void PCQ_Click(QueueState* q, const PrintRequest* list, int count, int y, int visible);
// Row colour words (background) by status; 0xFFFFFF white.
uint32_t PCQ_RowColor(int status);
// First column and status column texts of a request.
void PCQ_NameText(const PrintRequest* rq, char* out, size_t size);
void PCQ_StatusText(const PrintRequest* rq, char* out, size_t size);
// Which buttons are enabled for the selected request (null: none).
struct QueueButtons { int remove, pause, resume; };
QueueButtons PCQ_Buttons(const PrintRequest* selected);
// The request to act on: the selected one found by id and server in the list
// (its index), or -1 when it is gone.
int PCQ_Find(const QueueState* q, const PrintRequest* list, int count);
int DeletePrintJob(PrintRequest* rq);
int PauseOrReprintPrintJob(PrintRequest* rq);

// ---------------------------------------------------------------------------
// Print preview

constexpr int PV_WIDTH = 262, PV_HEIGHT = 342;   // preview area, pixels
constexpr int PV_X = 259, PV_Y = 94;             // its place in the dialog
struct PreviewGeometry {
  double frame_w, frame_h;   // mm shown
  float scale;               // mm per pixel
  int x, y, width, height;   // the shown page in the dialog
  int step_x, step_y;        // sheet lines (tiled), pixels; 0 none
};
// The geometry of a layout (measured size for tiled) on a paper of paper_w x
// paper_h mm. A paper side of 3 mm or less draws no sheet lines.
PreviewGeometry PV_Geometry(const LayoutSettings* s, int measured_w, int measured_h, double paper_w,
                            double paper_h);
// Redraws the layout into page (PV_WIDTH x PV_HEIGHT raster); the geometry.
PreviewGeometry PV_Redraw(const LayoutSettings* layout, double paper_w, double paper_h, PageRec* page);
// A click at (x, y) of the shown page: the cell index, -1 outside the grid or
// before any layout has run.
int PV_CellAt(const LayoutSettings* s, int x, int y);
// The cell choice without a pop-up (fewer than two colourways): 1 when changed.
int PV_ToggleCell(LayoutSettings* s, int cell);

// ---------------------------------------------------------------------------
// Print dialog rules

// Grid chosen: cells refilled (colourways n).
void PD_FillCells(LayoutSettings* s, int columns, int rows, int colorways);
// Atlas page text "12.3/105": 1 when the page was taken.
int PD_AtlasPage(LayoutSettings* s, const char* text, int* page, int max_page);
// Return in a copy-size box (width = 1 or height = 0) of an image of image_w x
// image_h mm.
void PD_CopySize(LayoutSettings* s, int width, double value, double image_w, double image_h);
// The fit of an image.
void PD_FitImage(LayoutSettings* s, double image_w, double image_h);
// Return in a cell-size box: the cell width (width = 1) or height; 0 makes
// the cell the copy size. A negative value changes nothing.
void PD_CellSize(LayoutSettings* s, int width, double value);

// Pages of a chart of entries in pages of columns x rows patches (rounded up);
// 0 for an empty or shapeless chart.
int PD_ChartPages(int entries, int columns, int rows);
// The patch size of an atlas page when the dialog opens: the paper shared by
// the grid (4 mm per page kept for its caption) over patch columns x rows.
void PD_AtlasPatch(LayoutSettings* s, int patch_columns, int patch_rows, double gap_x, double gap_y);
// The fit of chart or atlas patches (size_mode 1) to the sheet: pages of patch
// columns x rows with gap_x, gap_y between them; a turned page gives its 4 mm
// to the width. Sizes never fall below 0.
void PD_FitPatches(LayoutSettings* s, int patch_columns, int patch_rows, double gap_x, double gap_y);

// Controls of the image's colour boxes, caption and texts (the print settings
// of the preferences); the catalogue message of each, except where a message
// names two controls.
enum {
  PD_BOXES = 127,            // check: bit 0, show colour boxes
  PD_BOXES_INSIDE = 718,     // check: bit 1, inside the image area
  PD_BOX_POSITION = 554,     // pop-up "Sopra", "Sotto", "A destra", "A sinistra": bits 2-3
  PD_BOX_LABEL = 775,        // pop-up "Nessuno", "Sopra", "In alto", "In basso", "Sotto": bits 4-6
  PD_CAPTION_ON = 121,       // check
  PD_CAPTION_POSITION = 5540,  // pop-up "Sopra", "Sotto"
  PD_TEXT_SIZE = 829,        // pop-up "3mm" to "8mm"
};
// A choice in one of these controls (a check state or a pop-up index) put
// into the print settings; 1 when it was taken, 0 for another control or an
// index outside its pop-up.
int PD_PrintChoice(PrefsRec* cfg, int control, int value);
// The pop-up index each of these controls shows for cfg (check states 0/1).
int PD_PrintChoiceValue(const PrefsRec* cfg, int control);

// The caption macros and the catalogue message that explains each.
struct PdMacro {
  const char* macro;
  int message;
};
constexpr int PD_MACROS = 11;
extern const PdMacro PD_MacroList[PD_MACROS];
// The label of macro i: "%s = %s" of the macro and its message text.
void PD_MacroLabel(int i, char* out, size_t size);

// ---------------------------------------------------------------------------
// Papers and the printer table

// The standard papers of the editor.
extern const char* const PC_StandardPapers[10];
// A standard chosen: name, width and height from its text; 1 when it parsed.
int PP_Standard(int index, char* name, size_t size, int* width, int* height);
// OK of the paper editor: a name within 39 characters, sides 1 to 65,535 mm.
int PP_OkEnabled(const char* name, int width, int height);
int PP_Count(const PrinterRec* p);
// Adds a paper: PC_OK, PC_FULL (151st), PC_TOO_LONG, PC_REFUSED (bad sides).
int PP_Add(PrinterRec* p, const char* name, int width, int height);
int PP_Set(PrinterRec* p, int index, const char* name, int width, int height);
void PP_Remove(PrinterRec* p, int index);
// "'%s' [%d x %d mm]".
void PP_Text(const PaperSize* paper, char* out, size_t size);

// Printer setup window and local printer dialog.
struct SetupState { int cursel; };
// Appends a printer: PC_OK or PC_FULL (a 65th printer).
int PS_Append(PrinterRec* list, const PrinterRec* printer);
void PS_Remove(PrinterRec* list, int index);
// A click in the list: toggles the hidden flag in the check-mark column.
void PS_Click(SetupState* st, PrinterRec* list, int x, int y);
struct SetupButtons { int edit, papers, remove; };
SetupButtons PS_Buttons(const SetupState* st, const PrinterRec* list);
// The port column: "Velmora - ..." or "System printer".
void PS_PortText(const PrinterRec* p, char* out, size_t size);

// Port menu commands.
enum { PS_PORT_NETWORK = 0x4E00, PS_PORT_FILE = 0x4600, PS_PORT_COMMAND = 0x4300 };
int PL_PortEnabled(const PrinterRec* p, int code);
void PL_Template(PrinterRec* p, int index);
void PL_Driver(PrinterRec* p, int index);
// The mode at index in the record's driver's list; empty when the index
// selects nothing or lies past the list.
void PL_Mode(PrinterRec* p, int index);
void PL_Port(PrinterRec* p, int code);
// Return in the IP field: host before the first comma, queue after.
int PL_HostQueue(PrinterRec* p, const char* text);
// The port button's text.
void PL_PortLabel(const PrinterRec* p, char* out, size_t size);
// OK of the local printer dialog: a port chosen (or none needed) and every
// typed text within its field.
int PL_OkEnabled(const PrinterRec* p, const char* typed_name, const char* typed_port);
// The printers another machine offers, from its table bytes: remote and file
// printers left out, each made a remote printer of host.
int PL_RemoteList(uint8_t mark, std::span<const uint8_t> bytes, const char* host, std::vector<PrinterRec>* out);

// ---------------------------------------------------------------------------
// The windows, filled by the interface library at start (null: no windows)

struct PcWindowOps {
  void (*print_dialog)(int kind, int page, int sub_page, int gamma, int code_type);
  int (*show_print_q)(int op);
  int (*printer_setup)(int op);
};
extern PcWindowOps PC_Windows;
// The print client's writable state back to its start (tests' fixtures): the
// profile menu, the page layouts' state and, unless the printing thread runs,
// the print servers and the job list.
void PC_Reset();

// ---------------------------------------------------------------------------
// Gamut file conversion

// The ".dcc" target of a ".gamut" name; 0 when the name holds no ".gamut".
int GC_TargetName(const char* name, char* out, size_t size);
// Converts: load, build with progress, save. 1 saved; 0 stopped (nothing
// written); -1 the file is not a gamut; -2 the save failed.
int GC_Convert(const char* source, const char* target, CcsProgress progress);
// The conversion's progress callback: 0 when the user stopped, else 1.
int ConvertGamutFile_progress(int percent);
