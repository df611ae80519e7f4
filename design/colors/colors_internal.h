// Private to colour editing: the rules of the colour tools as plain functions
// over the edited image, which the interactive loops and the tests call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---------------------------------------------------------------------------
// Conversions

// trunc(0.299001 R + 0.586601 G + 0.114401 B).
int COL_Luminance(int r, int g, int b);
// trunc(255 (i / 255)^2).
void COL_DefaultBlackCurve(uint8_t* curve);
// Clears the per-colour protection bytes (every index below the mask bit).
void COL_ClearProtection();
// The bilevel conversion with threshold t (asks about colourways); 0 when declined.
int COL_ApplyBilevel(int threshold);
void COL_BilevelPreview(int threshold);
// One toolbar event of the bilevel conversion: 1 OK, -1 cancel, 0 go on.
int COL_BilevelEvent(int* threshold, int item, intptr_t value, int live);

// ---------------------------------------------------------------------------
// Octree quantiser

// Shows in the display map the image reduced to n colours; counts may be null.
int Riduci_octree(const uint32_t* counts, int n);
// The value of the octree toolbar: max(32, min(colours, value)).
int COL_OctreeClamp(int value);
// OK of the octree reduction: applies the display map to the palette or layers.
void COL_OctreeApply();

// ---------------------------------------------------------------------------
// Coverage

struct CoverageRow {
  uint32_t color;   // colour word
  uint32_t number;  // index or layer
  uint64_t count;   // pixels
  float share;      // percent
};
// Pixel threshold of a text: "%" of the area, "k"/"K" thousands, "m"/"M"
// millions, else an integer; negative -n: the n least used colours.
int64_t str_to_val(std::string_view text);
// Rows of the coverage window (sorted); the mean ink of a grey image as Percent.
void Perc_Compute();
extern CoverageRow* Perc_rows;
extern int Perc_count;
extern int Perc_sort_mode, Perc_sort_rev;
extern float Percent;
// Grey and bilevel images: 100 - the mean coverage of the green byte.
double Perc_GreyCoverage();
void Perc_Sort();
void Perc_Free();
// The colour map's context, transfer table and saved-map stack back to
// start-up (the grey assignments are the caller's and are only let go).
void Cmap_Reset();
int Perc_Remove(const char* text, int apply);
// The coverage window (installed by the interface library; null headless).
extern int (*COL_CoverageWindow)();
// Buttons 406 (by number) and 407 (by share) of the coverage window.
void Perc_SortButton(int id);

// ---------------------------------------------------------------------------
// Colour filters

struct FilterState {
  uint8_t curves[13][257];  // byte 0: differs from identity; then 256 outputs
  int current;              // channel 0..9
  int s1, s2, s3;           // sliders -10..10
};
void CF_ToneTable(int s1, int s2, int s3, int* T);
// Writes the preview of every colour into the display map.
void CF_Preview(const FilterState& f);
// A curve arrived from the editor for the current channel.
void CF_SetCurve(FilterState& f, const uint8_t* output);
// OK: the palette takes the display map (undoable), full colour re-layered.
void CF_Apply();

// ---------------------------------------------------------------------------
// Colour table tools

// Renumbering of col_sort: new index of every old one (picks first).
void COL_SortMap(const uint16_t* picks, int k, uint32_t count, uint32_t* map);
void COL_ApplySort(const uint16_t* picks, int k);
// Match of every colour among the picks (manual reduction).
void COL_ManualMatch(const uint16_t* picks, int n, uint32_t* match);
void COL_ApplyManual(const uint16_t* picks, int n);
// Change (sources into target), swap, group and remove, by palette or pixels.
int COL_ApplyChange(const uint16_t* sources, int n, uint32_t target);
void COL_ApplySwap(uint32_t a, uint32_t b);
int COL_GroupApply(uint32_t g, int tolerance);
int COL_ApplyRemove(const uint16_t* picks, int n);

// ---------------------------------------------------------------------------
// Picking

// The picking strip and the colour code box, windows of the interface
// library; null members (or no table) do nothing.
struct PickingUi {
  void (*open)(const char* prompt, int flags);
  void (*close)();
  void (*strip)(int op);                  // 5 follow the width and redraw, 6 redraw
  int (*get_code)(int* r, int* g, int* b);  // 1 with a valid typed colour code
};
extern const PickingUi* COL_PickingUi;
int COL_StripOpen();
const uint16_t* COL_PickArray();

// Picking state of GetColors, for the tests and the strip.
void COL_PickBegin(uint16_t* array, int max, int flags);
// Handles one event of the picking loop: 1 the loop ends, 0 it goes on.
int COL_PickEvent(int type);
int COL_PickCount();
void COL_PickEnd();
// Picking state back to start-up (no pick running, flags cleared).
void COL_PickReset();
void SelectIndex(uint32_t value);
void COL_GetLine(int row, int x0, int x1);
int GetIndexes(int region);

// ---------------------------------------------------------------------------
// Tones protection dialog

struct ToneStrip {
  int layer;        // -1: the grey tones
  int blocks;       // levels of the layer, or 256
  int block_width;  // 3, wider for few blocks
  int strip_width;  // blocks x block width
  int painting;     // 0 none, 1 protecting, 2 freeing
  int first, last;  // block pressed, block last handled
};
extern ToneStrip TP_Strip;
// The dialog window (interface library): runs it modally, returns 1026.
extern int (*COL_TonesUi)(int layer);
void TP_Begin(int layer);
// The block under window x (0..255).
int TP_Block(int x);
// A press in the upper (protect) or lower (free) row starts painting: 1.
int TP_Press(int x, int y);
// Paints from the pressed block to the one under x; 1 when flags changed.
int TP_Move(int x);
void TP_Release();
// 365 clears, 271 inverts every flag.
void TP_Command(int id);
int TP_Protected(int block);

// ---------------------------------------------------------------------------
// Toolbars of the bilevel conversion (1), the octree reduction (2, with N0)
// and the colour filters (3), shown in place of the main toolbar (0 restores
// it) by the interface library; headless, the values come with the events.
struct ToolbarUi {
  void (*show)(int which, int n0);
  int (*value)(int item, intptr_t detail);  // the control's value (edit boxes: their number)
  void (*set)(int item, int value);
};
extern const ToolbarUi* COL_ToolbarUi;
void COL_ShowToolbar(int which, int n0);
int COL_ToolbarValue(int item, intptr_t detail);
void COL_SetToolbarValue(int item, int value);
// Waits for the next event of a tool's toolbar loop: -1 cancel (the function
// changed, a secondary press or the cancel button 186), 0 another event, 1 a
// toolbar control (item, its value, live while a slider is dragged).
int COL_ToolbarWait(int* item, int* value, int* live);
