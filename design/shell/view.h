// The main view of the design application: the main frame's layout, the
// canvases of the display pipeline, ruler marks and the window side of the
// view. The rules (layout table, geometry, sampling, canvases) are core code;
// what reaches a window goes through the view's window table (ShellViewOps),
// whose headless table only counts what would be shown.
//
// View geometry and line sampling are declared in shell_services.h; the
// display calls (DisplayImage, DisplayLine, _GetLine, ClearCanvas, ...) in
// shellui.h.
#pragma once

#include <cstdint>

#include "design/base/shellinput.h"
#include "toolkit/xw.h"

// ---------------------------------------------------------------------------
// Limits of the view

namespace view {
constexpr int kMaxMagnification = 16;  // m: canvas pixels per reduced pixel
constexpr int kMaxReduction = 255;     // r and the largest reduction are bytes
constexpr int kMargin = 50;            // grey canvas pixels allowed before and after the image
constexpr int kFitMargin = 100;        // room kept around a fitted extent
constexpr int kRulerThickness = 24;
constexpr int kScrollThickness = 16;
constexpr int kToolbarHeight = 40;
constexpr int kStatusBarHeight = 25;
constexpr int kChartBandHeight = 140;  // bottom band when the colour chart is docked
constexpr int kMaxOverlayLevels = 8;   // Canvas levels 0..7
constexpr int kFar = 10000000;         // Home and End push the origin this far; the clamp brings it back
constexpr uint32_t kGrey = 0x80808080u;
constexpr int kSpanRows = 2000;       // cell rows of the overlay's span band
constexpr int kRegionSteps = 20000;   // undo steps a region keeps (clicks and strokes)
// Whole redraws and their copies to the window are shared among at most this
// many threads of the worker pool (they are bound by memory: more do not help,
// and on a loaded machine a thread that loses its processor holds up the frame).
constexpr int kDisplayWorkers = 4;
}  // namespace view

// ---------------------------------------------------------------------------
// Event layer
//
// The shell's answers to the base's input services (design/base/shellinput.h:
// SH_Inp, Mouse, WaitEvent, EventManager, ...), entered in ShellInput by
// SH_InstallHooks; the shell itself calls them by these names.

int SH_WaitEvent();
int SH_EventManager();
void SH_UpdateMousePosition();
void SH_HideWindow(XwWindow* window);
// WaitEvent with the wait that drops timer ticks.
int GrabEvent();
// Waits until the first button is up.
void WaitSelectReleased();
// Makes a colour index the current drawing colour; the event becomes 1024.
void GetColorFromImage(uint32_t index);
// Tick of the save reminder (every 10 s while the reminder is on).
void TimerSave();

// ---------------------------------------------------------------------------
// Main frame layout

// What the layout is computed from: the main window's inner size, the Cfg
// flags word, the tile grid, and the sizes of the docked panels (0 when a
// panel is closed or floating).
struct LayoutInput {
  int topx, topy;
  int flags;                 // PREFS_TOOLBAR, PREFS_SCROLLBARS, PREFS_RULERS
  int tiles;                 // tiles across x tiles down
  int color_table_width;     // open and docked at the right
  int separations_width;     // the separations panel at the left
  int chart_docked;          // colour chart open and docked
  int gc_width, gc_height;   // graphic-context panel, docked
  int coords_width, coords_height;
  int current_width, current_height;
  int second_view;           // second view open
};

struct LayoutRect {
  int x, y, width, height;
};

// Every placement of the main window's layout. A rectangle of width or
// height 0 is hidden.
struct LayoutResult {
  int scrx, scry, scrx2, scry2;
  int toolbar, ruler, scroll, gap, bottom, right, left;
  LayoutRect canvas, second_view, status_bar;
  LayoutRect hscroll, vscroll, hruler, vruler;
  LayoutRect color_table, graphic_context, coords, current_color, chart, separations;
};

LayoutResult SH_ComputeLayout(const LayoutInput& in);

// The clamp of one axis of a view after a view command: the origin that keeps
// an extent of canvas tile pixels in view with its margins at zoom m:r.
int SH_ClampAxis(int origin, int extent, int tile, int m, int r);

// The largest reduction for the canvas as laid out (the whole tile, no
// margin): max(ceil(extent width / tile width), ceil(extent height / tile
// height)) within 1..255.
int SH_LayoutLargestReduction();

// Reallocates the canvases to SCRX x SCRY: the index canvas zeroed, every
// level of Canvas to grey. 0 when done, -1 when memory ran out (the canvases
// are then empty and SCRX = SCRY = 0).
int SH_AllocCanvases(int scrx, int scry);
// Frees the canvases and forgets their callbacks and counters, as at start.
void VIEW_Reset();
// Frees the overlay's block maps and puts its colours, spans and cursor
// state back as at start.
void OVL_Reset();

// ---------------------------------------------------------------------------
// Canvases (display pipeline)

// Canvas[level]: SCRX x SCRY colour words 0x00BBGGRR, row stride SCRX; level
// 0 is the view's RGB canvas, levels 1 .. Gl.overlay_level the overlays.
extern uint32_t* Canvas[view::kMaxOverlayLevels];

// The redraw of a tool that draws its own graphics (entry 0), and refreshers
// of the overlay levels.
using CanvasCallbackFunc = int (*)(int event);
extern CanvasCallbackFunc CB_CanvasRedraw[view::kMaxOverlayLevels];
extern CanvasCallbackFunc CB_CanvasRefresh[view::kMaxOverlayLevels];

// The part of the image a whole redraw shows at the current scale: m and r
// (magnification and reduction), the first background cell (col0, row0), the
// reduced pixels of the image left out at the left and top (skip_x, skip_y),
// and the reduced columns and rows in view (n, rows), clipped to one tile of
// the canvas; the tiles across and down (ta, td) and a tile's size in
// background cells (tw, th). Snaps the origin to the reduction first. False when nothing of
// the image is in view.
struct ViewSpan {
  int m, r, col0, row0, skip_x, skip_y, n, rows;
  int ta, td, tw, th;
};
bool VIEW_SpanInView(ViewSpan* span);

// The pipeline behind DisplayImage, DisplayLine, _GetLine, ClearCanvas,
// UpdateScrollBars and Rulers (shellui.h): the entries of every interface
// table, which tests may replace to watch the calls.
int SH_DisplayImage(int flags);
void SH_DisplayLine(int y, const uint32_t* values);
void SH_GetLine(int y, int x0, int x1);
void SH_ClearCanvas(int flag);
void SH_UpdateScrollBars();
int SH_Rulers(int code);
// Index-canvas entries sampled from the store since SH_ResetShown.
extern int64_t SH_Sampled;

// The redraw after a view change: DisplayImage (7), then the cursor.
void MoveImage();
// Maps the index canvas into Canvas[0] over the image's on-screen rectangle.
void ComputeRgbBackground();
// Stores n values into the index canvas at reduced (col, row), maps them into
// Canvas[0] and shows that block.
void WriteBackground(int row, int col, int n, const uint32_t* values);
// Maps n index-canvas entries at (col, row) into Canvas[0]; shows nothing.
void WriteCanvas(int row, int col, int n);
// _GetLine without showing (the pen shows what it drew).
void UpdateCanvas(int y, int x0, int x1);
// Refreshes columns x0..x1 of image row y (clipped to the image), then _GetLine.
void GetLine(int y, int x0, int x1);
// The view moved by (dx, dy) image pixels (old origin minus new): moves the
// current level's canvas and rebuilds the uncovered strips; the window moves
// its pixels along and is given only the strips and the borders (a window
// that cannot move them is given the whole canvas).
void DisplayScroll(int dx, int dy);
void RebuildRgbBackground(int sx, int sy);
// Grey outside the image in every canvas level.
void DrawBorders();
// Copies a rectangle of the current level's canvas to the canvas window.
void RedrawBackground(int x, int y, int w, int h);
// Copies the top-left w x h pixels of a block (row stride SCRX) to (x, y) of
// the canvas window, the parts off the canvas cut away.
void ShowBlock(const uint32_t* block, int x, int y, int w, int h);
// Calls the refreshers of levels 0 .. current - 1 that are set.
void RefreshCanvas();
void CanvasCallback(CanvasCallbackFunc callback);
// The image's on-screen rectangle in canvas pixels.
void GetImageClipWindow(int* x, int* y, int* w, int* h);
// The repeat tile frame, the pivot mark, then the whole canvas to the window.
void ShowDisplayOptions();
void ShowBasicFrame();
void ShowPivot();
// The canvas window's event callback: expose (769) copies the rectangle.
int MainWindow(int event);

// The scroll bars' settings (UpdateScrollBars): per bar (0 horizontal, 1
// vertical) minimum, maximum, step, page and value, in reduced pixels.
void SH_ScrollRanges(int out[2][5]);

// A canvas-sized level for the overlay (its pixels uninitialised), and its
// release; null when memory ran out.
uint32_t* SH_AllocCanvasLevel();
void SH_FreeCanvasLevel(uint32_t* pixels);

// ---------------------------------------------------------------------------
// Overlay layer and cursor

// One byte per 16 x 16 block of the canvas, rows of SCRX / 16 + 1 blocks:
// drawn on the current level since the last erase, and restored by the last
// erase and still to be shown. Blk_map_size bytes each.
extern uint8_t* Blk_write_map;
extern uint8_t* Blk_clear_map;
extern uint32_t Blk_map_size;
// The canvas in cells (SCRX / m, SCRY / m), set by SetOverlayClipRectangle.
extern int32_t Scrx, Scry;
// The span band of previews: per cell row its first and last cell, rows
// Lmin..Lmax (empty: Lmin > Lmax).
extern int32_t Ls[view::kSpanRows], Le[view::kSpanRows];
extern int32_t Lmin, Lmax;
extern int ThinFlag;          // 1: points are single cells, 0: the pen shape
extern uint32_t OvlColor;     // colour of polygon previews
extern int OvlDashCount;      // points of the current black or white dash
extern uint32_t DashColor;    // 0x000000 or 0xFFFFFF
extern int ActCurs;           // the cursor mode word
extern uint32_t CursorColor;  // of the software cursor and its text

// The shell's answers to Overlay, SetOverlayWriteRect, SetOverlayColor,
// ZK_SetCursor, ZK_SetCursorMarks and DrawPolygon_display (shellinput.h).
void SH_Overlay(int op);
void SH_SetOverlayWriteRect(int x, int y, int w, int h);
void SH_SetOverlayColor();
int SH_SetCursor(int code);
void SH_SetCursorMarks(int mode, int x, int y);
void OverlayCopy(uint32_t* dst, const uint32_t* src, int x, int y, int w, int h);
void SetOverlayClipRectangle(int x, int y, int w, int h);
// Saved cursor modes on the stack.
int ZK_CursorDepth();

void DrawSpan(int row, int x0, int x1, uint32_t colour);
void DrawBlock(int x, int y, int w, int h, uint32_t colour);
void DrawStart(int flags);
void SetSpan(int row, int x0, int x1);
void DrawEnd();
void DrawOverlayLine3(int x0, int y0, int p0, int x1, int y1, int p1, int flags);
void DrawOverlayDash(int x, int y, int p);
void DrawOverlayPoint3(int x, int y, int p);
void SH_DrawPolygonDisplay(const VertexRec* vertices, int n, int flags);
// The open dashed polyline through n vertices (image pixels), each at the
// centre of its screen cell, drawn straight in the canvas window (not in the
// overlay); the parts off the canvas are clipped away.
void DrawSelectionPolyLine(const VertexRec* vertices, int n, int dash);
void DrawAxes(int x, int y, int mode);
void DrawCursor(int x, int y, int count, const char* text);
void DrawCursorText(int x, int y, const char* text);

// ---------------------------------------------------------------------------
// Point, region and rectangle input

// The shell's answers to GetVertex, GetRegion, GetWindow and the GW_ steps
// (shellinput.h).
int SH_GetVertex(VertexRec* vertices, int index, int flags, VertexPreview preview, int capacity);
int SH_GetRegion(VertexRec* vertices, int* count, int flags, int capacity);
int SH_GetWindow(VertexRec* rectangle);
void SH_GW_SetVertex(VertexRec* rectangle);
void SH_GW_Move();
void SH_GW_Draw(int show);
int SH_GW_Select(int show, void (*callback)(VertexRec* rectangle));
void GetVertexDraw(VertexRec* vertices, int index, int flags, VertexPreview preview);
// The rectangle the GW_ steps edit, and the handle whose cursor shows.
extern VertexRec* GW_v;
extern int GW_curs;
// The handle under the pointer, numbered as the keypad (0 none, 5 inside).
int GW_Check();
// The typed-coordinates box: 1 with the point in Gl.current_x/y, 0 cancelled.
int GetCoords();

// ---------------------------------------------------------------------------
// Rulers

// One mark of a ruler: a tick at position pos (canvas pixels along the
// ruler) of length len starting at offset off across it, and a label when
// label >= 0 (drawn at label_x, label_y in the ruler window).
struct RulerMark {
  int pos, off, len;
  int label, label_x, label_y;
};
// The marks of the horizontal (0) or vertical (1) ruler of the given length;
// at most max; the count. Empty when no image is loaded.
int SH_RulerMarks(int vertical, int length, RulerMark* out, int max);

// ---------------------------------------------------------------------------
// Window side of the view

struct ShellViewOps {
  // Copies the rectangle (x, y, w, h) of pixels (row stride SCRX) to the
  // same place of the canvas window.
  void (*show)(const uint32_t* pixels, int x, int y, int w, int h);
  // Clears the canvas window and flushes it.
  void (*clear_window)();
  // Sets bar 0 (horizontal) or 1 (vertical).
  void (*scroll_range)(int bar, int minimum, int maximum, int step, int page, int value);
  // Redraws the ruler (0 horizontal, 1 vertical).
  void (*draw_ruler)(int vertical);
  // Places the windows of the main frame.
  void (*place)(const LayoutResult& layout);
  // Flushes drawing to the screen.
  void (*sync)();
  // Waits for the next event, dropping timer ticks of windows with callbacks
  // (the wait of tools that hold the pointer); its type.
  int (*grab_event)();
  // Shows or hides a window; starts (ms > 0) or stops a timer of a window.
  void (*show_window)(XwWindow* window, int show);
  void (*timer)(XwWindow* window, int id, int ms);
  // 1 while the pointer is grabbed.
  int (*pointer_grabbed)();
  // The toolkit cursor shown over the canvas window.
  void (*set_cursor)(int cursor);
  // Full screen (on) or the main window back at the saved place.
  void (*full_screen)(int on);
  // Draws the open polyline through n points (x, y pairs, canvas pixels) in
  // the canvas window, dashed: dash pixels white, then dash pixels black.
  void (*dashed_lines)(const int16_t* points, int n, int dash);
  // A whole redraw shown row by row as its rows are made: begin_rows returns
  // 1 when the canvas window takes rows of its rectangle (0, 0, w, h)
  // straight from the workers (null or 0: the redraw is shown by show);
  // show_row then puts canvas row y (w pixels) from any thread, and end_rows,
  // on the thread that began, ends it.
  int (*begin_rows)(int w, int h);
  void (*show_row)(int y, const uint32_t* pixels);
  void (*end_rows)();
  // Copies the top-left w x h pixels of a block (row stride SCRX) to (x, y)
  // of the canvas window (a preview composed apart from the canvases).
  void (*put_block)(const uint32_t* block, int x, int y, int w, int h);
  // Moves the pixels of the canvas window's rectangle (0, 0, SCRX, SCRY) by
  // (dx, dy) as the canvas moved; 1 when moved (the caller then shows only
  // what it drew anew), 0 or null: the caller shows the whole canvas.
  int (*scroll)(int dx, int dy);
};

// Installs a table (null: the headless one); returns the one it replaces.
const ShellViewOps* ShellView_Set(const ShellViewOps* ops);
const ShellViewOps* ShellView_Headless();
const ShellViewOps* ShellView_Get();
// True while a whole redraw drawn in bands by the worker pool is being shown:
// the window side may then share the copy among the pool too (the rows are
// in the pool's caches; a canvas the caller just wrote is copied faster by
// the caller alone).
bool SH_ShowShared();
// Off: whole redraws are always drawn whole first and then shown by show (the
// path that begin_rows and show_row are checked against).
extern bool SH_RowsShown;
// Off: the canvases made from then on are plain memory, and a scroll moves
// their words instead of where they begin (the path the rings are checked
// against).
extern bool SH_CanvasRing;
// How reduced rows with colours are sampled from run-length sub-lines: 2 the
// reduced walk in its AVX2 build where the processor has it, 1 its plain
// build, 0 the general run walk (the paths the reduced walk is checked
// against); 3 as 2, with the walk at 1:1 in its AVX-512 build where the
// processor has that; 4 as 3, with the walk at 1:1 storing whole 64-byte
// lines where the values and the colours lie alike in theirs (in two 256-bit
// halves where the processor has AVX2 and not AVX-512); 5 as 4, with
// the reductions built line by line too where the runs hold more than four
// and a half samples each; 6 (the program's) as 5, with the sound run-length
// sub-lines a reduced row crosses walked as one where the processor has
// AVX-512.
extern int SH_ReducedWalk;
// Off: the walk at 1:1 stores each run group by group up to its end (the path
// that storing a fixed block of groups for every run is checked against).
extern bool SH_UnitBlock;

// What the headless table saw since the last reset: canvas pixels shown and
// the rectangles of the calls.
struct ShownCount {
  int64_t pixels;
  int calls;
  int scroll[2][5];  // last minimum, maximum, step, page, value of each bar
  int lines;         // dashed line segments drawn in the canvas window
};
extern ShownCount SH_Shown;
void SH_ResetShown();
