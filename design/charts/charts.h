// Colour charts, colour atlases, colour codes, colourways and the
// colour-measuring instruments of the design application. The records here
// are stored byte for byte in chart files and inside native image files, so
// their sizes and offsets are part of those formats. All of it runs on the
// user-interface thread, except the colourway maps of layered images, which
// are computed on the worker pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/charts/chartentry.h"
#include "design/charts/codes/colorcodes.h"
#include "design/charts/spm/spm.h"
#include "zef/zef.h"

struct ColorEntry;  // palette entry of the image store
struct PrinterRec;  // printer record of the print client
struct PageRec;     // page raster of the print client
struct OsFileEntry; // folder-list entry of the platform layer
struct XwMenuItem;  // menu record of the window toolkit

// ---------------------------------------------------------------------------
// Named colours

// The image-file library hands the same record over as ZefChartEntry.
static_assert(sizeof(ChartEntry) == sizeof(ZefChartEntry));
static_assert(offsetof(ChartEntry, name) == offsetof(ZefChartEntry, name));
static_assert(offsetof(ChartEntry, data) == offsetof(ZefChartEntry, data));

// Header flags of a ChartRec.
constexpr uint32_t CHART_GAP_MASK = 0x0F;          // gap between patches in pixels
constexpr uint32_t CHART_COLUMN_ORDER = 0x10;      // entries run down the columns
constexpr uint32_t CHART_RESERVED_FLAG = 0x20;     // kept as loaded, no meaning
constexpr uint32_t CHART_LABELS = 0x40;            // patch labels always shown
constexpr uint32_t CHART_BACKGROUND = 0x80;        // background colour stored

// A colour chart is one heap block: this 32-byte header, count ChartEntry
// records, then one spare zeroed entry (an allocation is 100 x count + 132
// bytes). The count is always a whole number of pages (columns x rows).
struct ChartRec {
  uint8_t columns;          // of a page, 1-64
  uint8_t rows;             // of a page, 1-64
  uint16_t count;           // entries, whole pages
  uint16_t window_width;    // of the chart's free window, pixels
  uint16_t window_height;
  uint32_t flags;           // CHART_GAP_MASK | CHART_COLUMN_ORDER | ...
  uint8_t reserved1[2];
  uint8_t background[3];    // red, green, blue when CHART_BACKGROUND is set
  uint8_t reserved2[15];
};
static_assert(sizeof(ChartRec) == 32);
static_assert(offsetof(ChartRec, count) == 2);
static_assert(offsetof(ChartRec, window_width) == 4);
static_assert(offsetof(ChartRec, window_height) == 6);
static_assert(offsetof(ChartRec, flags) == 8);
static_assert(offsetof(ChartRec, background) == 14);
static_assert(offsetof(ChartRec, reserved2) == 17);

// The entries that follow a chart header.
inline ChartEntry* ChartEntries(ChartRec* chart) {
  return reinterpret_cast<ChartEntry*>(reinterpret_cast<uint8_t*>(chart) + sizeof(ChartRec));
}
inline const ChartEntry* ChartEntries(const ChartRec* chart) {
  return reinterpret_cast<const ChartEntry*>(reinterpret_cast<const uint8_t*>(chart) +
                                             sizeof(ChartRec));
}
// Bytes of a chart block of count entries (with the spare entry).
constexpr size_t ChartBytes(size_t count) { return sizeof(ChartRec) + (count + 1) * sizeof(ChartEntry); }

extern ChartRec* Chart;           // the current chart, null until the first load
extern ChartEntry C_Selected;     // the selected colour
extern ChartEntry* C_Current;     // the chart or atlas colour the current-colour panel shows

// ---------------------------------------------------------------------------
// Chart limits (every count read from a chart file is held to these)

// The entry count is a 16-bit header field, free cells of the last page included.
constexpr int CHART_MAX_ENTRIES = 65535;
// Name units one ".aco" name may hold; longer names are read and cut to 31 characters.
constexpr int ACO_NAME_UNITS_MAX = 8192;
// Layout of a spectral atlas file: header, page header, cells of a page and record size.
constexpr int ATL_HEADER_BYTES = 606;
constexpr int ATL_PAGE_HEADER_BYTES = 50;
constexpr int ATL_PAGE_CELLS = 400;  // 20 x 20 records, whatever the rows and columns
constexpr int ATL_RECORD_BYTES = 198;
// Text import types of ColorChart_ImportFile (the dialog's order).
enum : int {
  CHART_TEXT_COMMA_LAB = 0,  // "Code,L,a,b"
  CHART_TEXT_SEMICOLON_LAB,  // "Code;L;a;b"
  CHART_TEXT_SPACE_LAB,      // "Code L a b"
  CHART_TEXT_COMMA_RGB,      // "Code,R,G,B"
  CHART_TEXT_SEMICOLON_RGB,  // "Code;R;G;B"
  CHART_TEXT_SPACE_RGB,      // "Code R G B"
  CHART_TEXT_TAB_LAB,        // "L <tab> a <tab> b <tab> Code"
  CHART_TEXT_TYPES
};
extern const char* const ChartTextTypes[CHART_TEXT_TYPES];  // the dialog's texts

// ---------------------------------------------------------------------------
// Chart files. Readers return a new malloc block (free with free) holding the
// header and the entries, with the spare entry, or null with errno set: the
// system's number when the file cannot be opened, ZEF_ERR_DAMAGED when it is
// short or its counts, pages or values do not hold.

[[nodiscard]] ChartRec* ACO_Read(const char* path);  // Adobe Color Swatch, versions 1 and 2
[[nodiscard]] ChartRec* ATL_Read(const char* path);  // spectral atlas
// Reads a chart text file of one of the CHART_TEXT_* types into a new block
// of whole pages shaped like header (columns, rows, window, flags). 1 when
// every line was read; 0 when a line has fewer than three colour fields
// (*chart then holds the entries before it, that line's name with black, and
// *bad_line its number from 1); -1 with errno and *chart null when the file
// cannot be read, holds more lines than a chart holds, or memory runs out.
int ColorChart_ReadText(const char* path, int type, const ChartRec& header, ChartRec** chart,
                        int* bad_line);
// Writes the chart as export text ("chart;name;values;RGB|LAB" lines ended by
// CR LF) to path. 0 when written, else -1 with errno set.
int ColorChart_WriteText(const char* path, const char* chart_name, const ChartRec* chart);

// ---------------------------------------------------------------------------
// The current chart (Chart above and this state; user-interface thread only)

constexpr int CHART_NAME_SIZE = 64;
extern char C_Name[CHART_NAME_SIZE];  // shown and exported name, no extension
extern uint8_t C_Modified;            // changes not yet saved
// First entry of the page shown (named apart from the pen engine's span starts).
extern int32_t C_PageStart;
extern int32_t C_CurSel;              // selected entry, -1 for none
extern int32_t C_NumPages;
extern int32_t C_Zoom;                // 1..10
extern int32_t C_ox, C_oy;            // origin of the zoomed view, 0 or negative
extern uint8_t C_EditMode;            // the chart editor is active

// Entries of whole pages for count entries of chart (in the chart editor: one
// page after the page of the last entry in use); 0 for a chart without
// columns or rows, or past CHART_MAX_ENTRIES.
int ColorChart_PagedCount(const ChartRec* chart, int count);
// With count > 0 first sets the entry count; then brings the chart to whole
// pages, zeroes the entries past the old count and sets C_NumPages. 1 when
// done; 0 (chart unchanged) when the pages would pass CHART_MAX_ENTRIES or
// memory runs out.
int ColorChart_Realloc(int count);
[[nodiscard]] ChartRec* ColorChart_Copy();  // exact copy of Chart (malloc), null without
void ColorChart_UpdateName(const char* path);
void ColorChart_SelectColor(int index, int show_page);
int ColorChart_FindColor(const ChartEntry* entry);
// Overwrites entry with the nearest chart entry in use: L*a*b* against the
// L*a*b* entries, else display colour against display colour. Unchanged when
// the chart has no entry in use.
void ColorChart_Replace(ChartEntry* entry);
void ColorChart_Resize();
// Makes block (a reader's) the current chart: replace (append 0) or appended
// on fresh pages (append 1, the block then freed). 1 when done; 0 when the
// block does not fit (the current chart and the block kept as they were).
int ColorChart_Take(ChartRec* block, int append);
// Saves the current chart as ".xcd" in the colour folder through the chooser.
int ColorChart_Save();
// Writes the current chart to path (".xcd" added when missing): 1 when saved
// (C_Modified cleared), 0 after showing the error (the chart stays modified).
int ColorChart_SaveAs(const char* path);
// The chart chooser: 1 with the chosen name, 0 when cancelled. Answered by the
// interface part (ColorChart_ListWindow); without it every choice is cancelled.
int ColorChart_List(const char* title, char* name, int save);
extern int (*ColorChart_ListWindow)(const char* title, char* name, int save);
// The chooser's files of the colour folder ("*.xcd" to save, "*.xcd|*.atl|
// *.aco" to load), sorted by name, at most 127; free with free. Null when none.
[[nodiscard]] OsFileEntry* ColorChart_ListFiles(int save, int* count);
// The name the chooser gives back when accepted (".xcd" added to save names
// without it); 0 when it does not fit size or names no file of the folder.
int ColorChart_ListResult(const char* typed, int save, char* name, size_t size);
// The chooser's rules over its state: the files offered (ColorChart_ListFiles),
// the name chosen or typed, and whether OK is enabled.
struct ChartListState {
  int save;
  OsFileEntry* files;  // owned; freed by ColorChart_ListClose
  int count;
  int last_row;        // the row chosen last, -1 after typing
  int ok;              // OK enabled
  char name[256];
};
void ColorChart_ListOpen(ChartListState* state, int save);
void ColorChart_ListClose(ChartListState* state);
// A row chosen: OK enabled, the row's name taken; 1 when the same row was
// chosen twice in a row (the choice is then accepted). Rows outside the list: 0.
int ColorChart_ListRow(ChartListState* state, int row);
// The edit box's text typed: the name; OK enabled when it is not empty.
void ColorChart_ListTyped(ChartListState* state, const char* text);
// The chart window's load submenu: "RGB Palette" (id 10000), a separator
// (10001) and the colour folder's ".xcd" and ".aco" files by name, shown
// without their extension (10002 + k, at most 97), ended by a record without
// text. Rebuilt by ColorChart_BuildLoadMenu.
constexpr int CHART_LOAD_MENU_SIZE = 100;
constexpr int CHART_LOAD_MENU_ID = 10000;
extern XwMenuItem M_Load[CHART_LOAD_MENU_SIZE];
void ColorChart_BuildLoadMenu();
// Loads the chart of the record with that id (replacing the current chart):
// ColorChart_Load's result, or 0 when the id names no record.
int ColorChart_LoadMenuChoice(int id);
// Text import and export of the current chart (the dialog, then the file).
void ColorChart_ImportData();
// The import of one file in one of the CHART_TEXT_* types: 1 done, 0 stopped
// at a malformed line (message 133 shown, the lines before kept), -1 when the
// file could not be read (the error shown, the chart unchanged).
int ColorChart_ImportFile(const char* path, int type);

// Built-in charts: each replaces the current chart (C_Modified untouched).
// 1 when built, 0 when memory ran out (the current chart kept).
int ColorChart_RGBPalette();
int ColorChart_RGBExtended();
int ColorChart_RGBTestPage();
int ColorChart_LChChart(int part);  // 1 or 2
int ColorChart_GreyExtended();

// Turns every RGB entry of the current chart into L*a*b* through the
// characterisation at path (gamut file or ICC profile), renaming them after a
// file name "prefix-suffix.ext". 1 when converted (the chart is modified), 0
// when the file could not be loaded.
int ColorChart_ConvertByProfile(const char* path);
void ColorChart_ConvertUsingProfile();  // the command: dialog, then the conversion

// Makes C_Selected the drawing colour of the edited image.
void UpdateSelectedColor();

// ---------------------------------------------------------------------------
// Colour database: the colours of every chart file whose names begin with a text

struct ColorDBRec {
  char file[80];     // the chart file's name as listed
  ChartEntry entry;  // copied whole
};
static_assert(sizeof(ColorDBRec) == 180);
extern ColorDBRec* Clist;  // results of the last scan
extern int Ccnt;
void ColorDB_Scan(const char* prefix);
void ColorDB_Search(const OsFileEntry* file, const char* prefix);
int ColorDB_Sort(const ChartEntry* a, const ChartEntry* b);

// ---------------------------------------------------------------------------
// Colourways

constexpr int CW_MAX = 200;  // colourways of one image

// One colourway of the image: colour i is the colour of colour group i when
// the image has colour groups, else of ink layer i when it is layered, else of
// palette colour i. Stored in native field 23 (28 with colour groups) as 256
// bytes, the colours pointer as four zero bytes; in memory laid out exactly as
// the image-file library's XpfColorway, which reads and writes whole tables.
struct ColorwayRec {
  char name[250];       // unique among the image's colourways
  uint16_t count;       // entries of colors
  ChartEntry* colors;   // owned by the record
};
static_assert(sizeof(ColorwayRec) == sizeof(XpfColorway));
static_assert(offsetof(ColorwayRec, name) == offsetof(XpfColorway, name));
static_assert(offsetof(ColorwayRec, count) == offsetof(XpfColorway, count));
static_assert(offsetof(ColorwayRec, colors) == offsetof(XpfColorway, colors));
static_assert(offsetof(ColorwayRec, count) == 250);
static_assert(sizeof(ColorwayRec) == 264);

// Limits of the colourways mode, each applied to tables read from files.
constexpr int CW_VIEW_TILES = 50;      // CW_View entries (the grid shows at most 30)
constexpr int CW_UNDO_MAX = 50;        // records of each undo stack
constexpr uint32_t CW_MAX_COLORS = 65535;  // a colourway's colour count is 16-bit
constexpr int CW_MAP_SLICE = 250000;   // colour indices of one worker task (layered maps)

// One colour edit for undo: the colour's earlier contents. Colour numbers
// are kept whole (32 bits), so that edits above colour 255 undo the right one.
struct ColorwayUndoRec {
  int16_t colorway;
  uint32_t color;
  ChartEntry before;
};

extern int16_t CW_Active;   // the active colourway, -1 while the mode does not run
extern int32_t CW_CurrCol;  // the current colour (group, layer) of the active colourway
extern uint8_t CW_CmapState;  // 1: the maps highlight the current colour
extern uint32_t* CW_Cmaps[CW_MAX];  // one display map per colourway while the mode runs
extern int16_t CW_View[CW_VIEW_TILES];  // per tile: colourway + 1, 0 empty
extern uint8_t auto_adv;    // bit 0: next colour, bit 1: next colourway after a colour is set
extern ColorwayUndoRec CW_Undo_list[CW_UNDO_MAX];
extern int CW_Undo_cnt;
extern ColorwayUndoRec CW_Redo_list[CW_UNDO_MAX];
extern int CW_Redo_cnt;
// The list window's requests (2 scroll to the active colourway, 6 redraw the
// rows), answered by the interface part while the mode runs; null otherwise.
extern int (*CW_ListWindow)(int code);

// Colours per colourway: the colour groups when the image has them, else the
// layers when it is layered, else the palette colours.
uint32_t CW_ColorCount();
// Appends a colourway named "# k" (the first k that is free): the image's own
// colours for the first, else a copy of the active one. Its number, or -1 at
// CW_MAX colourways or when the colour rule passes CW_MAX_COLORS.
int CW_Add();
// Copies the colours of colourway src over those of dst (names and counts kept).
void CW_Copy(int dst, int src);
// Removes colourway k; the later ones move down one place.
void CW_Remove(int k);
// Brings the image's colourways and colour groups into the shape the mode and
// the maps rely on (tables read from a file are bounded only in their
// counts): at most CW_MAX colourways, every colour count equal to the colour
// rule's (short ones completed with the image's own colours, long ones cut),
// group members at or above the colour count left out. The number of changes
// made, or -1 when the rule passes CW_MAX_COLORS (the mode cannot start).
int CW_CheckTables();
// Colour word 0x00BBGGRR of colour col of colourway cw (its display colour
// derived first); 0 when there is no such colour.
uint32_t CW_Rgb(int cw, int col);
// The current colour of the active colourway, or null.
ChartEntry* CW_CurrentEntry();
// Makes colour n (modulo the rule's count) current; a layered image selects
// that layer alone.
void CW_SetCurrCol(int n);
// Makes colourway n (modulo the count) the active one.
void CW_SetCurrVar(int n);
// Sets the current colour of the active colourway, then advances by auto_adv.
void CW_SetColor(ChartEntry entry);
// Records colour col of colourway cw for undo (before it changes); empties redo.
void CW_StoreColor(int cw, int col);
void CW_Undo();
void CW_Redo();
// The mode's state back to its start-up values, the maps freed.
void CW_Reset();
// Display maps of every colourway into CW_Cmaps (each CW_MapEntries words):
// 0, or -1 when memory ran out. CW_FreeMaps frees them and clears the tile
// maps that pointed at them.
int CW_AllocMaps();
void CW_FreeMaps();
// Words of a colourway map: the colour count, or the display's reach over the
// values of the size class when that is more.
size_t CW_MapEntries();
// Worker task: the map entries from..to-1 of a layered image (arguments as
// the worker pool passes them: map, from, to).
intptr_t CW_ComputeColormap(intptr_t map, intptr_t from, intptr_t to, intptr_t, intptr_t);

// The colourways mode's own state (kept between runs where noted).
struct CwModeState {
  int numline = 3;             // visible rows of the list (kept)
  int origin = 0;              // colourway of the first visible row
  int cwheel = 0;              // the colour window is open for the mode
  int search_into_chart = 0;   // picked colours snap to the open chart (kept)
  int delete_all = 0;          // every colourway dropped when the mode ends
};
extern CwModeState CW_Mode;
// The mode's start (1 when it runs; 0 when the design cannot have colourways
// now: a full-colour design without colour groups, a colour rule past 16
// bits) and end (colourway 0 written back into the palette or inks).
int CW_Start();
void CW_End();
// One event of the mode's loop: 0 when taken, else the event type.
int CW_Event(int type);
// Add and remove as the toolbar and the Insert and Delete keys do: 1 when done.
int CW_Add_Command();
int CW_Remove_Command();
// Tab: the next colour, past the last one the next colourway's first.
void CW_TabAdvance();
// The tile grid chosen in the layout picker (at most 6 x 5).
void CW_ChooseLayout(int columns, int rows);
// List window geometry: the width for n colours per row on a screen that
// wide, and the least width it may be resized to; both held to the screen.
int CW_ListWidth(int n, int screen_width);
int CW_ListMinWidth(int n, int screen_width);
// Hit box (from 1) of a list of n colours per row: 1 with its row (colourway)
// and column (0 marker, 1 name, k >= 2 colour k - 2) when the row exists.
int CW_ListHit(int box, int n, int origin, int* row, int* column);
// origin moved so that the active colourway is among numline rows.
void CW_ScrollToActive(int* origin, int numline);
// The tile (row-major from 0) under canvas point x, y of a grid of columns x
// rows over a canvas that wide and high; -1 off the canvas or off the tiles.
int CW_TileAt(int x, int y, int columns, int rows, int canvas_width, int canvas_height);
// CW_GetMousePos for canvas point x, y.
int CW_PointedColor(int x, int y, int* colorway, int* color);
// Every tile map from its view entry (an empty entry: no map).
void CW_TilesFromView();
// The tiles show colourways row, row + 1, ... while they exist; the rest empty.
void CW_ShowFromRow(int row);
// The order of the list while row from is dragged onto row to: order[p] the
// colourway shown in row p. 1 when it differs from the identity.
int CW_DragOrder(int from, int to, int count, uint8_t* order);
// Moves the colourways and their maps into that order (position p takes the
// old colourway order[p]); the active colourway follows its colourway and the
// undo stacks are emptied. 0 when order is no permutation of the colourways.
int CW_ApplyOrder(const uint8_t* order, int count);
// Sorts the colourways by name (strcmp order), maps and tiles following.
int CW_SortByName();
// Renames colourway k within the 250-byte name: 0 when another one has it.
int CW_Rename(int k, const char* name);

// The colour search's typed colour: "+a50c20" channel percentages (kind
// inks), "*L C h" lightness, chroma, hue, three numbers with a full stop
// L* a* b*, three whole numbers R G B (read as L*a*b* through the search
// profile when there is one), else a colour code. 1 with the colour in out
// (L*a*b* colours with their display colour), 0 when the text is not valid
// ("nan" and "inf" are not numbers).
int CW_ParseColor(const char* text, int search_profile, ChartEntry* out);  // profile: CcsHandle
// A key or event while the search dialog browses count results from the
// colour database, k the one shown: k moved (held to the results) and 0,
// 1 to accept result k, -1 to go back to typing.
int CW_SearchBrowseKey(int key, int* k, int count);
// The search profile (Gl.search_profile, its name and gamut path): the one
// loaded before is unloaded; a command of the printer profile menu
// (GetProfilesMenu) loads that profile, any other command leaves none. 1
// when a profile is loaded; a profile that does not load leaves none, its
// name and path cleared.
int CW_SetSearchProfile(int command);
// The colour search dialog: 1 with the colour in C_Selected, 0 when
// cancelled. A text is looked up at once as a colour name; one match is
// taken without showing the dialog.
int CW_SearchColor(int code, const char* text, int flag);
// The import windows: 3 opens a design's colourways in a new window (up to
// 30), 4 closes them all; else the windows' own events.
int CW_Import(int code);

// The swatch file: 16 x 50 pixels per colour of colourway 0, the colour table
// colourway 0's, field 23 every colourway (layered images: one layer of two
// levels per colour). 0 when written; -1 with errno set, and an earlier file
// of that name kept, when any step failed.
int CW_WriteSwatchFile(const char* path);
// The name proposed for it: the image path without its extension, then "_cw".
void CW_SwatchName(const char* image_path, char* out, size_t size);

// The colourways of another native file as an import window offers them.
constexpr int CW_IMPORT_PLAIN_MAX = 32;     // colours of a file without colourways
constexpr int CW_IMPORT_TOO_MANY = -247;    // CW_ImportRead: more than that
struct CwImportRec {
  ColorwayRec* table = nullptr;  // owned; CW_ImportFree
  int field = 0;      // the field it came from (23 or 28), 0 when made here
  int all = 0;        // records in the table
  int count = 0;      // colourways offered (at most CW_MAX)
  int colours = 0;    // the largest colour count (the window's width); each
                      // record keeps its own (CW_ImportColorCount)
  int rows = 0;       // visible rows
  int origin = 0;     // first visible row
  int layered = 0;    // the file has more than one layer
};
// 0 with rec filled; else errno's number, the library's, or CW_IMPORT_TOO_MANY.
int CW_ImportRead(const char* path, CwImportRec* rec);
void CW_ImportFree(CwImportRec* rec);
// The colours of row's colourway, 0 for no such row.
int CW_ImportColorCount(const CwImportRec* rec, int row);
// Copies row's colours over colourway target, colour 0 of layered images
// (the paper) left out on both sides. The number of colours copied.
int CW_ImportCopy(const CwImportRec* rec, int row, int target);
// Copies row's colours from first on over target's from current on.
int CW_ImportCopyFrom(const CwImportRec* rec, int row, int first, int target, int current);
// A name no colourway has: base itself, else "base-j" with the first free j,
// cut to the 250-byte name. j (0 for base), -1 when none is free.
int CW_UniqueName(const char* base, char* out);
// Names every colourway text followed by its number from 1, within the name.
void CW_NameAll(const char* text);

// Appends n colours to every colourway, each a zeroed entry (kind RGB) with
// the red, green and blue of the matching palette entry. A count never
// passes CW_MAX_COLORS: colours past it are not added.
void CW_AddColors(int n, const ColorEntry* entries);
// In every colourway moves colour j to positions[j], for every j below the
// colour count of the colourway rule. Nothing without colourways.
void CW_Sort(const int* positions);
// Fills the colourways' entries of the change notices (colours appended and
// moved); called at start-up.
void CW_InstallEvents();
// ask 0 frees every colourway and the colour groups of the image; ask 1 asks
// first when there are colourways. 1 when they are gone (or there were none),
// 0 when the user declined. Rebuilds the menus.
int CW_Free(int ask);
// Builds the display map of colourway n (one colour word per colour index of
// the image) into map, or into the colourway's own map slot when map is null.
// L*a*b* colours are converted through the display profile and their display
// bytes and out-of-gamut bit rewritten. Nothing when n is not a colourway.
void CW_SetColormap(int n, uint32_t* map);
// Derives an entry's display colour when CHART_DERIVED is clear (kind L*a*b*
// through the display profile, with its out-of-gamut bit); sets CHART_DERIVED.
void CW_ConvertColor(ChartEntry* entry);
// The active colourway and its current colour.
void CW_GetCurrent(int* colorway, int* color);
// 1 with the colourway colour under the pointer in the tiled colourway view,
// else 0 (colorway and color then the active ones).
int CW_GetMousePos(int* colorway, int* color);
// Toggles the colourway mode's highlight and redraws.
void CW_ToggleColormapState();
// The colourways mode (function code 90): 3 runs it until the function code
// changes; as the list window's procedure the other codes and events. Returns
// the current event's type word.
int CW_Main(int code);
// A report text with its keys ($n name, $c colours, $s and $S size, $r
// resolution, $e repeat, $t $d $m $y time and date, $$ a dollar) replaced:
// a static text of at most 259 characters.
const char* expandtext(const char* text);

// ---------------------------------------------------------------------------
// Charts, atlas and colour codes

// Loads the named chart (null: chosen with the chooser); append 0 replaces the
// current chart, 1 adds to it. 1 when done, -1 when cancelled; a chart that
// cannot be read gives the built-in palette.
int ColorChart_Load(const char* name, int append);
// 1 to go on: asks before a modified chart is discarded.
int ColorChart_Proceed();
// Derives every L*a*b* colour again after the display profile changed.
void ColorChart_UpdateColors();
// Writes the current chart as "<name up to its first .>.txt" in the current
// folder; nothing without a chart.
void ColorChart_ExportData();
// The chart window: 2 image changed, 3 open, 4 close, 5 refresh, 7 open or
// close, 10 lock, 11 unlock, 32 hide; as its callback the toolkit events.
// Returns the event type the waiting loop is to see (0 consumed).
int ColorChart(int code);
// The atlas window: 3 open, 4 close, 7 open or close, 5 and 6 redraw, 12
// recompute the colours, 32 hide; as its callback the toolkit events. 0, or
// 1025 after a patch was picked into C_Selected.
int ColorAtlas(int code);
// The windows behind ColorChart and ColorAtlas, installed by the interface
// part (null: every request answers 0).
extern int (*ColorChart_Window)(int code);
extern int (*ColorAtlas_Window)(int code);

// The chart window's state.
constexpr int CHART_SEARCH_SIZE = 32;  // a name searched, as long as a name
constexpr int CHART_SCREEN_LABEL_LINES = 10;  // label lines of a patch on the screen
extern uint8_t C_Lock;            // lock count: the toolbar is disabled while above 0
extern int32_t C_Blink;           // blink phase 0-12 of the found patch
extern uint8_t C_ShowOutOfGamut;  // out-of-gamut marks drawn
extern char C_LastSearch[CHART_SEARCH_SIZE];
// Where the page is drawn in a window w x h: the drawing area (zoomed), left
// margin, gap, cell pitch and whether labels are drawn.
struct ChartViewGeometry {
  int width, height, margin, gap, cell_width, cell_height, labels;
};
int ChartView_PerPage();
ChartViewGeometry ChartView_Geometry(int w, int h, int docked);
// Top-left corner of the k-th cell of the shown page (entry order of the page).
void ChartView_Cell(const ChartViewGeometry& g, int k, int* x, int* y);
// The label lines of a patch (its name split at "|", else a line by its kind).
int ChartView_Labels(const ChartEntry& e, char lines[][CHART_NAME_BYTES]);
int ChartView_ShownPage();  // from 1
// Home, End, Page Up, Page Down: 1 when the key moved (or kept) the page.
int ChartView_Key(int key);
void ChartView_ScrollTo(int page);  // from 0, held to the chart's pages
// The zoomed view's origin for the selection (centred on it) or the middle.
void ChartView_SetZoomOrigin(int w, int h);
int ChartView_Zoom(int in, int w, int h);  // 1 when the zoom changed
// Panning with the first button: nothing until the pointer has moved 10
// pixels from the press; then the origin follows, held to the zoomed area.
struct ChartPan {
  int press_x, press_y, ox, oy, panned;
};
void ChartView_PanStart(ChartPan* pan, int x, int y);
int ChartView_PanMotion(ChartPan* pan, int x, int y, int w, int h);  // 1 when the origin moved
// Picks the entry of hit box item (from 1): 1025 when a colour was selected, else 0.
int ChartView_Pick(int item);
// Name search from entry 0 (the found entry selected, its page shown, the
// blink started); the entry found or -1. Steps from the selection with
// wrap-around; the entry found or -1.
int ChartView_Search(const char* text);
int ChartView_SearchStep(int forward);
// One blink tick after the redraw: 0 when the blinking has ended.
int ChartView_BlinkTick();
int ChartView_Flashed(int index);  // the entry is drawn in its flash colour now

// The chart editor's state and rules over the current chart (C_CurSel the
// current entry).
constexpr int CHART_EDIT_NAME_SIZE = 80;
struct ChartEditState {
  char last_name[CHART_EDIT_NAME_SIZE];  // the base of automatic numbering
  int hand_set;                          // the display colour was picked by hand
};
extern ChartEditState ChartEd;
extern uint8_t CodeType;  // code type (0-3) of RGB values shown in the editor
// The next name after last: its first run of digits counted up as text
// (A-99 gives A-100), cut to 31 characters. 0 when last has no digit.
int ChartEdit_NextName(const char* last, char* out, size_t size);
void ChartEdit_Begin();  // zoom 1, undo reset, C_CurSel 0, one free page
void ChartEdit_End();    // the chart cut after its last entry in use, marked modified
// Moves to the entry C_CurSel: the chart grown when it lies past the end,
// the next name given to a free or unnamed entry.
void ChartEdit_MoveTo();
// The value box's text of an entry (empty for a free one).
void ChartEdit_ValueText(const ChartEntry& e, char* out, size_t size);
// Return in the name box: the entry named (1); 3 for "=text", a colour search
// the caller runs; 0 when nothing changed.
int ChartEdit_Name(const char* text);
// The colour found by a search (in C_Selected) becomes the current entry, in
// use, and the selection moves on; name_by_code names an unnamed RGB colour
// by its base-28 code. 0 without a current entry.
int ChartEdit_TakeFound(int name_by_code);
// Return in the value box: R G B (0-255), L* a* b* (with a "."), or a colour
// code. 1 when stored and moved on; 0 when refused (nothing changed).
int ChartEdit_Value(const char* text);
// An instrument reading in C_Selected stored into the current entry: 2 when
// it moved on, 1 when the entry waits for a name, 0 without an entry.
int ChartEdit_Reading();
// The editor's commands (137 undo, 208 insert page, 209 delete page, 270
// clear, 314 insert entry, 315 delete entry): 1 done, 0
// nothing to do, -1 refused because the chart would pass CHART_MAX_ENTRIES.
int ChartEdit_Command(int item);
// A drag of the entry pressed: a plain drag swaps it with the entry under the
// pointer (one swap in effect), a drag with the control key moves it there.
struct ChartDrag {
  int from, at, last, moved;
};
void ChartEdit_DragStart(ChartDrag* drag, int index);
int ChartEdit_DragOver(ChartDrag* drag, int index, int control);  // 1 when rearranged
// The undo ring of 30 chart copies: 1 push, 2 undo, 3 reset, 4 free all.
int ColorChart_Undo(int operation);
int ColorChart_UndoCount();

// The chart properties dialog's rules over the current chart. Its boxes:
enum { CHART_PROPS_PAGES = 468, CHART_PROPS_COLUMNS = 469, CHART_PROPS_ROWS = 470,
       CHART_PROPS_GAP = 472 };
// What the dialog's controls show for the current chart (zeros without one).
struct ChartPropsValues {
  int pages, columns, rows, gap, column_order, labels;
};
ChartPropsValues ChartProps_Values();
// A number typed into a box: decimal, clamped to low..high; a text that is no
// number reads as 0 and is clamped.
int ChartProps_ReadNumber(const char* text, int low, int high);
// Return in a box: pages 1-250 (the entries become pages x columns x rows),
// columns or rows 1-64 (the pages read back from pages_text, the first page
// shown), gap 0-15. 1 when applied; 0 when the chart would pass
// CHART_MAX_ENTRIES or memory runs out: the chart is unchanged and the
// dialog tells the user.
int ChartProps_Enter(int box, const char* text, const char* pages_text);
// Sets or clears a header flag (CHART_COLUMN_ORDER, CHART_LABELS).
void ChartProps_SetFlag(uint32_t flag, int on);
// 1 when an image is open with fewer than 4096 colours: a new chart can hold its palette.
int ChartProps_CanFillFromImage();
// Fills a new chart: the image's palette on whole pages, or one empty page;
// the header stays, the name empties and the chart is marked modified.
// 1 when done, 0 (chart unchanged) when it does not fit.
int ChartProps_Fill(int from_image);

// The atlas window's atlas type (ATLAS_*) and the code shown on its patches
// (ATLAS_CODE_*); printed atlas pages use the same.
extern int32_t A_AtlasType;
extern int32_t A_CodeType;
// The patch columns and rows of a page of the atlas window's type.
void ColorAtlas_GetSize(int* columns, int* rows);

// The atlas window's position and view, kept while it is closed.
extern int32_t A_Page;     // 0..72
extern int32_t A_SubPage;  // HLS sub-page 0..135
extern double A_Gamma;     // of HLS shades
extern int32_t A_Zoom;     // 1..10
extern int32_t A_CurSel;   // selected patch, -1 none
extern int32_t A_ox, A_oy; // origin of the zoomed page, 0 or negative
extern int32_t A_Blink;    // blink phase 0-12 of the found patch
extern int32_t A_Width, A_Height;  // the window's size while it is open
// The page shown, built again when its atlas type, code type, page, sub-page
// or gamma changed (owned here); null when out of memory.
const ChartEntry* AtlasView_Page(int* nx, int* ny);
void AtlasView_Invalidate();  // the display profile changed
int AtlasView_Patches();      // patches drawn and hit (137 on HLS pages above 0)
// Page Up/Down and the arrow keys: 1 when the page changed (selection cleared).
int AtlasView_Key(int key);
// The page field: "page[.sub-page][/gamma x 100]", each part taken when valid.
int AtlasView_PageField(const char* text);
void AtlasView_FieldText(char* out, size_t size);
int AtlasView_StripPage(int x, int w);  // the page of the strip under x
struct AtlasPatch {
  int x, y, w, h;
};
// Where patch i lies in a window w x h (zoom and origin applied).
AtlasPatch AtlasView_Patch(int i, int w, int h);
void AtlasView_SetZoomOrigin(int w, int h);
int AtlasView_Zoom(int in, int w, int h);  // 1 when the zoom changed
void AtlasView_PanStart(ChartPan* pan, int x, int y);
int AtlasView_PanMotion(ChartPan* pan, int x, int y, int w, int h);
// A click on hit box item: the patch becomes the selected and drawing
// colour; 1025, or 0 outside the page's patches.
int AtlasView_Pick(int item);
// A click with the control key: a main page's patch opens its sub-page, the
// base colour of a sub-page returns to the main page. 1 changed, -1 refused
// (beep), 0 nothing.
int AtlasView_SubPage(int item);
// The find field: 1 with the position of the code found (blink started).
int AtlasView_Find(const char* text);
int AtlasView_BlinkTick();  // 0 when the blinking has ended
// Shows the patch nearest to a colour in the atlas window (centred when open).
int ColorAtlas_FindNearestColor(const ChartEntry* entry);

// Patch colours: light when trunc(0.3 R + 0.59 G + 0.11 B) is above 128.
// Texts and marks on a patch are black on light patches, white on the others.
int Chart_IsLight(int red, int green, int blue);
uint32_t Chart_TextColor(int red, int green, int blue);
// Label lines of a printed patch; a name with more "|" keeps its first lines.
constexpr int CHART_PRINT_LABEL_LINES = 18;
// Splits a patch name (at most 31 characters read) at each "|" into at most
// max_lines lines; the number of lines, 0 for an empty name.
int Chart_SplitLabel(const char* name, char lines[][CHART_NAME_BYTES], int max_lines);

// Draws one chart page (page counted from 1) of chart into the raster at the
// place x, y, width, height (pixels); sizes in millimetres, scale in pixels
// per millimetre; rotated 1 turns texts and marks to 270 degrees. A page
// beyond the chart draws nothing.
void ColorChart_PrintPage(const PrinterRec* printer, PageRec* page, double patch_width,
                          double patch_height, double gap_x, double gap_y, int x, int y,
                          int width, int height, double scale, int page_number, int rotated,
                          const ChartRec* chart);
// Draws one atlas page (0-72) at that place; profile is the characterisation
// handle for LCh pages (0 the display profile); gamma = gamma x 100 / 100.
void ColorAtlas_PrintPage(const PrinterRec* printer, PageRec* page, int profile, int x, int y,
                          int width, int height, double scale, int page_number, int sub_page,
                          float gamma, int rotated);

// Colour codes (tocod, ColorAtlas_GetCode, ColorAtlas_GetRGB): see
// design/charts/codes/colorcodes.h.


// ---------------------------------------------------------------------------
// Measuring instruments

// The shared instrument of the design application, counted by its users.
// 1 joins: the first user opens the chosen instrument and starts the main
// window's polling timer 493 at 500 ms; the number of users, 0 when there is
// no instrument choice or opening or calibrating failed. 0 leaves: the last
// user closes it; the users left. 2 calibrates when due: 1 ready, 0 after
// three failed attempts.
int Spectro(int request);

// One polling tick of the shared instrument (the main window's timer 493):
// checks the calibration, takes a reading and makes its L*a*b* the selected
// colour, posting EVENT_SPECTRO_READING. Does nothing while a tick is still
// working or after a calibration check failed, until the next join.
void SpectroTick();

// The main window's instrument polling timer and its period.
constexpr int SPECTRO_TIMER = 493;
constexpr int SPECTRO_TIMER_MS = 500;
// The event posted to the main window when a reading is in C_Selected.
constexpr int EVENT_SPECTRO_READING = 1036;
