// Colour editing: the palette and the display colour map derived from it, the
// colour editor and pickers, the colour table panel with colour protection,
// the colour clean-up and reduction tools, the curve editor with its curve
// files, and the current-colour panel. These are the calls the rest of the
// design application makes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/base/modelevents.h"

struct ColorEntry;  // palette entry: working byte, red, green, blue
struct ChartEntry;  // 100-byte named colour record of the colour charts

// ---------------------------------------------------------------------------
// Numbers

// Flag bits of SetColormap and its display contexts: design/base/modelevents.h.

// Event types this subsystem posts or leaves in the current event.
enum : int {
  EVENT_COLOR_PICKED = 1024,         // a colour picked in the colour table panel
  EVENT_COLOR_CHOSEN = 1025,         // a colour chosen in a chart or the atlas
  EVENT_PROTECTION_TOGGLED = 1026,
  EVENT_COLOR_ACCEPTED = 1027,
  EVENT_CURVE_CHANGED = 1028,
  EVENT_CURVE_CLOSED = 1038,
  EVENT_COLOR_WINDOW_CLOSED = 1039,
  EVENT_COLOR_TOOLBAR = 1040,  // a control of a colour tool's toolbar (item, detail)
};

// ---------------------------------------------------------------------------
// Records

// Per-colour colour model, built on demand by AllocColorModels.
struct ColorModelEntry {
  float hue;         // 0..1 of a turn, -1/360 for greys
  float saturation;  // 0..1
  float value;       // 0..1
  float luminance;   // 0.3 r + 0.59 g + 0.11 b of r, g, b in 0..1
};
static_assert(sizeof(ColorModelEntry) == 16);
static_assert(offsetof(ColorModelEntry, hue) == 0);
static_assert(offsetof(ColorModelEntry, saturation) == 4);
static_assert(offsetof(ColorModelEntry, value) == 8);
static_assert(offsetof(ColorModelEntry, luminance) == 12);

// One input record of the curve editor: the second word is the input value.
struct CurveInput {
  uint32_t word;
  uint32_t tone;
};
static_assert(sizeof(CurveInput) == 8);

// One control point of Interpolate.
struct CurvePoint {
  int32_t x, y;
  int32_t flags;
};
static_assert(sizeof(CurvePoint) == 12);

// A file type of the file dialogs: description and pattern.
struct ColorFileType {
  const char* description;
  const char* pattern;
};

// Called with every colour the colour editor makes.
using ColorwayFunc = void (*)(ChartEntry* colour);

// ---------------------------------------------------------------------------
// Globals

extern ColorModelEntry* ColorModel;  // between AllocColorModels and FreeColorModels
extern uint8_t Cmap_Transf[256];     // transfer table of the transfer context
extern int16_t* Cmap_DefQuad;        // per colour: grey assigned, negative = none
extern uint8_t* Cmap_AutoSep;        // per colour: grey, 255 = not assigned
extern const ColorFileType CurveFiletype[];  // curve files ".crv"
extern int32_t Cmap_context;         // display mode of the colour map, CMAP_CTX_*

// ---------------------------------------------------------------------------
// Palette and display colour map

int AddColor(int r, int g, int b);
int AddColors(int n, const ColorEntry* entries);
// Commits the pending colour before painting; 0 when it cannot be added.
int ConditionalAddColor();
int RegenPalette(int silent);
void AllocColorModels();
void FreeColorModels();
int SetColormap(int flags);
void SetMaskColormap(int first, int count);
void SetCmapDensity();
void ChangeCmapDensity();
void ToggleColormapState();
void UpdateDisplay(int redraw);
// Marks every index that occurs in the image (used: colour-count bytes).
void FindIndexes16(uint8_t* used);
// Moves per-colour records to map[old] (0xFFFFFFFF drops the colour; new
// indexes never exceed old ones) and rewrites every pixel; used (colour-count
// bytes, may be null) gets the new indexes in use.
void MoveIndexes16(int title, const uint32_t* map, uint8_t* used);
// Rebuilds the unmasked half of the display map for every colour in a mode.
void CM_none();
void CM_normal();
void CM_select();
void CM_transf();
void CM_Sovrapp();
void CM_Defquad();
void CM_Autosep();
// The density dialog's preview: applies a settled value (live moves ignored).
void ChangeCmapDensityFunc(int value, int live);

// ---------------------------------------------------------------------------
// Panels and pickers

// Current-colour panel: 2 set its form, 3 create, 4 close, 5 redraw, 6 pointer update, 7 toggle.
void CurrentColor(int op, int argument);
// The colour word of the current drawing colour (palette of the current index,
// the grey of a grey image, the selected layers' colour of a layered one).
uint32_t CurrentColor_GetRGB();
// Dark coverage 0..1 around image point (x, y) of a bilevel image.
double CurrentColor_Densitometer(int x, int y);
// Title (60 bytes) and three lines (20 bytes each) naming a chart colour.
void CurrentColor_CWtexts(const ChartEntry* colour, char* title, char* line1, char* line2, char* line3);
// Colour table panel: 0 suspend and 1 resume refreshing, 3 create, 4 close,
// 5 redraw, 6 pointer update, 7 show or hide.
void ZK_ColorTable(int op);
int ColorTable_GetWidth();
void ColorTable_Scroll();
void ColorTable_Import();
// Click mode of the colour table panel: 0 normal, 1 colour choice for
// separations and film, 3 colour pick for the colour change, 4 index picking.
void SetColorTableMode(int mode);
int GetColorTableMode();
// Makes entry i current as a click on its row would: the colour index (and
// C_Selected's display colour) without layers; the layer with layers (i = -1
// only re-derives the current colour's levels from the layer selection).
void SelectCurrent(int i);
// With fewer than two selected layers the current layer becomes the lowest
// selected one.
void q_set_single_layer();
// Protection byte of a colour index: 0 clear, 1 set, 7 toggle; others nothing.
void SetProt(uint32_t index, int op);
int TonesProtection(int op, int layer);
// Tints the protected tones (of a layer of a layered image) in the display.
void ShowProtectedTones(int layer);
int FullColorTable(int op);
// Modal colour picker; non-zero when confirmed, the colour then holding the pick.
int ColorPanel(ColorwayFunc callback, ChartEntry* colour);
int ColorWindow(int op, ColorwayFunc callback, ChartEntry* colour);
uint32_t* CreateColorWheel(int size);
void DrawColor(int x, int y, int w, int h, uint32_t colour);
// Picking mode of the colour table panel (3 start with a prompt, 4 end) and
// the entries (layer numbers) picked into list; max 0 = no limit.
void SelectColor(int op, const char* prompt, int flags);
int GetColors(int max, int flags, uint16_t* list);

// ---------------------------------------------------------------------------
// Curve editor and curve files

void CC_ResetLinear();
void CC_SetLinear(const uint8_t* table);
int CC_GetLinear(int i);
void CC_SetData(const CurveInput* input, int count, uint8_t* output);
void CC_SetOptions(int options);
void CC_SetTitle(const char* title);
void CC_SetGeometry(int16_t x, int16_t y, uint8_t size_class);
void CC_GetGeometry(int16_t* x, int16_t* y, uint8_t* size_class);
// 3 opens the editor (non-zero when it is on the screen), 4 closes it.
int CC_Main(int op);
void CC_Update();
void CC_Reset();
// The colour tools' session state back to start-up: the colour table's mode,
// colour map, coverage table, current colour reading, picking, tones strip,
// colour models, the colour editor, change dialog and full colour table. The
// interface tables stay.
void COL_Reset();
int CC_GetInterpMode();
void CC_SetViewCurve(int k, const uint8_t* curve);
int CC_Load(const char* path);
int CC_Save(const char* path);
// Loads a curve file into 256 bytes (density in -> out); non-zero on success.
int CC_GetCurve(const char* path, uint8_t* curve);
// Fills the colours' entries of the change notices (palette changed, the
// colour table's picking and the tone curve files); called at start-up.
void COL_InstallEvents();
void Interpolate(int count, CurvePoint* points, int length, int32_t* out, int low, int high);
// Nearest-index tree (one at a time): open an empty tree, store indexes for
// colours (the last index stored for a colour wins), search, close.
void LOPT_open();
void* LOPT_isopen();  // non-null while a tree is open
void LOPT_insert(uint16_t index, uint8_t r, uint8_t g, uint8_t b);
// The index of the colour reached greedily, bit by bit from the most
// significant: an exact stored colour is always found. 0xFFFF on an empty tree.
uint16_t LOPT_search(uint8_t r, uint8_t g, uint8_t b);
// The stored colour that LOPT_search reaches, for users whose indexes do not
// fit 16 bits; 0 on an empty tree.
int LOPT_search_rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t* rgb);
// The index of a stored colour at the smallest Euclidean distance.
uint16_t LOPT_nearest(uint8_t r, uint8_t g, uint8_t b);
void LOPT_close();

// Cyan, magenta, yellow after black generation and the black itself (each
// 0..255) of an RGB colour through a 256-byte black-generation curve (the
// CMYK conversion and new CMYK images).
void COL_BlackGeneration(const uint8_t* curve, int r, int g, int b, uint8_t out[4]);

// Octree quantiser (one tree at a time), used by the importer and the octree
// reduction.
// Starts a tree for at most n colours (n >= 8); mode 0 merges the most
// populated node, 1 the least populated one. 0 when n is below 8.
int OCT_init(int n, int mode);
void OCT_append_color(const uint8_t* rgb);
void OCT_append_colors(const uint8_t* rgb, uint32_t n);
// Writes the mean of every leaf at 3 x index and returns the leaf count.
int OCT_compute_lut(uint8_t* table);
// The index of the leaf standing for the colour, -1 when its path is empty.
int OCT_scan_tree(const uint8_t* rgb);
void OCT_free();
int OCT_leaf_count();

// ---------------------------------------------------------------------------
// Image type conversions and colour commands

void Convto_bilevel();
void Convto_grays();
void Convto_color();
void Convto_fullcolor();
void Convto_cmyk(int arg);
void Convto_cmyk_setup();
int PercentColor(int op);
void col_octree();
void col_sort();
void col_reduct();
void ColorFilters();
void col_change(int merge);
void col_manual_reduct();
void col_group();
void col_remove();
void col_swap();
