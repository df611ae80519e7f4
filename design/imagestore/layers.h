// Layered colour model: ink layers with levels, the combination table (one
// level byte per layer for every colour index) and its hash, the per-layer
// tone and colour tables, overlay modes, protection by level, and the layer
// edits (add, remove, clear, merge, sort). An image with no layers is a plain
// indexed image and none of this applies to it. User-interface thread only;
// Q_ComputeColor only reads and may run on the worker pool.
#pragma once

#include <cstdint>

#include "design/imagestore/imagestore_limits.h"

struct EfxScreen;

// One ink layer (902 bytes, native field 21, stored whole, little-endian).
struct LayerRec {
  uint8_t r, g, b;         // ink colour
  uint8_t reserved0;
  int16_t levels;          // 2..256
  char name[40];
  char screen[40];         // "" or " " none, "#N" N flat levels, "[..]" built in, else a file
  uint8_t position[256];   // nominal tone of each level
  uint8_t density[256];    // ink density each level prints
  int8_t opacity;          // percent, -100..100
  uint8_t reserved1[6];
  char curve_name[40];
  uint8_t curve[256];
  uint8_t reserved2;
};
static_assert(sizeof(LayerRec) == 902);

// Per-layer tables, rebuilt whenever a layer changes.
extern uint8_t q_int_tone[imagestore::kLayerMax][256];         // tone -> nearest level
extern float q_float_tone[imagestore::kLayerMax][256];          // tone -> fractional level
extern uint16_t q_float_tone_rand[imagestore::kLayerMax][256];  // fraction x 32767
extern uint8_t Q_ctab[imagestore::kLayerMax][256][4];           // level -> red, green, blue, alpha
extern uint8_t Q_ALL_SELECTED[imagestore::kLayerMax];           // every layer visible

// Combination hash: h_size slots of colour index + 1 (0 empty).
extern uint32_t* h_tab;
extern uint32_t h_size;
extern const uint32_t h_encode_tab[50];

// The layer selection of the drawing state, which this model reads and writes.
struct LayerSelection {
  int16_t current;                          // the current layer
  int16_t n_selected;                       // selected layers
  uint8_t selected[imagestore::kLayerMax];  // 1 = selected
  uint8_t tone[imagestore::kLayerMax];      // the current colour's tone per layer
  uint8_t flagged[imagestore::kLayerMax];   // target layers (all flagged: no such protection)
  uint8_t density;                          // the current drawing density
};
extern LayerSelection Q_Sel;

// Display settings of the layer-selection view (preferences and global state).
struct LayerDisplay {
  uint8_t show_selection;  // the colour map shows the selected layers only
  uint8_t density;         // display density in percent; 100 = black and white
  uint8_t curve[256];      // display curve
};
extern LayerDisplay Q_Display;

// The colour word 0x00BBGGRR.
constexpr uint32_t Q_RGB(int r, int g, int b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// ---------------------------------------------------------------------------
// Hash

// The start slot of a combination: the product key modulo the slot count up
// to 8 layers, a mixed key of the levels read eight at a time above (where
// the product piles up on few slots).
uint32_t h_encode(const uint8_t* combination);
// The index of an equal combination, or the empty slot where the search ended
// with the top bit set (negative).
int32_t quadri_h_search(const uint8_t* combination);
void h_insert(uint32_t index);
// Finds or appends a combination as row *count of the table being rebuilt.
uint32_t h_add(const uint8_t* combination, uint32_t* count);
// Finds or appends a colour; r below 0 computes its colour from the levels.
uint32_t h_addcolor(const uint8_t* combination, int r, int g, int b);
void h_clear();
void h_realloc(int refill);
void h_close();
void h_fill(int row, int sub);
void h_open();

// ---------------------------------------------------------------------------
// Model

void Q_Alloc(int n);
void Q_Free();
uint32_t Q_AddColor(const uint8_t* combination);
uint32_t Q_GetBackgroundColor(int which);
void Q_Regen(int rows);
int Q_Compress(uint32_t threshold);
void Q_ChangeLevels(int layer, int n);
void Q_SetTones(int layer);
int q_empty(uint32_t index);
int q_not_empty(uint32_t index);
void Q_SetProt(int layer, int level, int how);
int Q_SetProtIndex(uint32_t index);
void Q_Update_iprt();
// The current colour's combination (kLayerMax levels), not added.
void q_currentcolor_combination(uint8_t* q);
uint32_t qcreate_currentcolor();
void qselect();

// ---------------------------------------------------------------------------
// Layer colours, screens and overlay modes

void Q_SetColortab(int layer, const uint8_t* rgb);
void Q_ComputeColor(const uint8_t* combination, const uint8_t* mask, int* r, int* g, int* b);
int Q_SetOverlayMode(int command);
void Q_SetColor(int layer, int r, int g, int b);
void Q_SetLevels(int layer, int n);
void Q_ChangeScreen(int layer, const char* name);
void Q_ChangeCurve(int layer, const char* path);
int read_lin_file(const char* name, EfxScreen* header);
int q_getlintab(const char* name, uint8_t* densities, uint8_t* positions);
LayerRec* q_readlintab(LayerRec* layer, const char* name);
uint32_t q_get_rgb(int layer, int level);
uint32_t q_get_selected_rgb(int full);
// Rebuilds every layer's colour table, then the palette entry of every colour
// from its combination over all layers, spread over the worker pool: over
// every worker (workers 0), over workers 1..workers, or here (workers 1).
void Q_ComputePalette(int workers = 0);
// Q_ComputePalette in parts: Q_PreparePalette once after the ink tables
// changed (Q_SetColortab), then Q_ComputePaletteRange for pieces of the
// palette, on workers too (each piece touches only its own entries).
void Q_PreparePalette();
void Q_ComputePaletteRange(uint32_t first, uint32_t end);

// ---------------------------------------------------------------------------
// Layer edits

void Q_Add(int n, const LayerRec* layers);
void Q_Remove_Selected(int ask);
void Q_Clear(int layer);
void Q_Clear_Selected(int ask);
void MergeLayers(int automatic);
void SortLayers();

// Layer properties dialog (2 the image's layers, 3 the current layer) and the
// clear-overlap dialog (3 runs it).
int LayerProperties(int op);
int ClearLayersOverlay(int op);
