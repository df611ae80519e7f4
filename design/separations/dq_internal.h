// Separation tool internals: the table of separation layers, the working set
// of the current layer, the rule by which a layer's levels follow from its
// lists, the rules of the toolbar and of the layer list, and the entries of
// the interface library. Private to design/separations.
#pragma once

#include <cstdint>
#include <vector>

// ---------------------------------------------------------------------------
// Limits

namespace dq {
// Places of the layer table. Separation layer i is image layer i + 1 and an
// image holds 48 layers with the paper, so at most 47 separation layers.
constexpr int kTablePlaces = 48;
constexpr int kMaxLayers = 47;
// Colour counts below this are offered the direct separation.
constexpr uint32_t kDirectBelow = 47;
// Highest tone a list entry carries (the tone curve has 256 entries).
constexpr int kMaxTone = 255;
// Layer list geometry: header height, row height, cell edges of a row.
constexpr int kListTop = 18;
constexpr int kRowHeight = 24;
constexpr int kListWidth = 126;
constexpr int kListWidthGroups = 82;
constexpr int kChooseRight = 28;   // x below: choose the layer
constexpr int kColorRight = 67;    // x below: the ink colour
constexpr int kLevelsRight = 111;  // x below: the level menu
}  // namespace dq

// Toolbar commands of the tool.
enum : int {
  DQ_CMD_DUPLICATE = 314,
  DQ_CMD_REMOVE = 175,
  DQ_CMD_PREVIEW = 332,
  DQ_CMD_SPLIT = 316,
  DQ_CMD_CLEAR = 270,
  DQ_CMD_METHOD0 = 327,  // 327..330 the four methods
  DQ_CMD_DENSITY = 530,
  DQ_CMD_TONE = 331,
  DQ_CMD_DONE = 185,
  DQ_CMD_CANCEL = 186,
  DQ_RET_METHOD = 334,
  DQ_RET_LAYER = 443,
};

// Events of the layer list and the curve editor that the tool waits for.
enum : int {
  DQ_EV_LEVELS = 1046,
  DQ_EV_LAYER = 1047,
  DQ_EV_INK = 1048,
  DQ_EV_TOOLBAR = 1049,  // a command of the tool's toolbar (item)
  DQ_EV_CURVE_EDITED = 1028,
  DQ_EV_CURVE_CLOSED = 1038,
  DQ_EV_FUNCTION = 1030,
  DQ_EV_COLOR_CLICK = 1024,
};

// One list entry: a colour and the amount of the layer's ink it takes.
struct DqEntry {
  uint32_t color;
  int32_t tone;  // 0 none .. 255 full
};
static_assert(sizeof(DqEntry) == 8);

struct DqHueSettings {
  int32_t hue, width, invert;
};
struct DqSliderSettings {
  float weight[8];
  int32_t base;
};
struct DqPlotSettings {
  uint8_t red, green, blue;
  int32_t initialised, hue, value, saturation;
  int32_t trapezoid[12];
};
struct DqMethodSettings {
  DqHueSettings wheel;
  DqSliderSettings sliders;
  DqPlotSettings plot;
};

// The lists a layer keeps while another layer is edited: they stay in
// memory, so no file of the shared temporary folder is ever read back.
struct DqStored {
  std::vector<uint8_t> flags;
  std::vector<DqEntry> entries;
  std::vector<uint8_t> output;
  uint8_t tone_curve[256];
};

struct SeparationLayer {
  uint8_t red, green, blue;
  int32_t method;
  int32_t levels;
  uint8_t level_table[256];
  uint8_t tone_curve[256];
  uint8_t saved;
  uint8_t color_set;
  uint8_t density_in_use;
  uint8_t curve_tool;
  DqMethodSettings settings;
  // Held lists (valid when saved) and the curve editor's curves of the
  // layer: the density curve's points, empty when none was drawn.
  DqStored stored;
};

// ---------------------------------------------------------------------------
// Working set (one separation at a time)

extern std::vector<SeparationLayer> DQ_data;  // kTablePlaces records while the tool runs
extern int DQ_layers, DQ_current, DQ_colorways, DQ_preview, DQ_split;
extern int CurveTool;
extern bool SomeColorSelected;
extern std::vector<uint8_t> Selection;  // scratch byte per colour
extern std::vector<DqEntry> DQ_input;   // the current layer's list (its length is the entry count)
extern std::vector<uint8_t> DQ_output;  // density curve result per sorted entry

// The colour selection flags (the global state's colour choice), one byte
// per palette colour; null while the tool does not run.
uint8_t* DQ_Flags();
uint32_t DQ_ColorCount();

// Makes the working set for the image's colour count: one layer, zeroed
// table, the per-colour arrays. 0, or -1 when no memory.
int DQ_Begin(int colorways);
// Frees the working set.
void DQ_End();
// Layer i starts afresh: its level count and table, identity tone curve.
void DQ_InitLayer(int i, int levels);
// Sets layer i's level count (2, 4, ... 256) and rebuilds its level table.
void DQ_SetLevelCount(int i, int levels);

// The current lists into layer i's store / back (an unsaved layer loads an
// empty list and leaves the flags and output as they are).
void DQ_Save(int i);
void DQ_Load(int i);
// Order of list entries by tone, ascending.
int g_comp(const void* a, const void* b);
// The list sorted by tone (entries of equal tone in any order).
void DQ_SortList();

// Removes the current layer (more than one layer): 1 done, 0 refused.
int DQ_Remove();
// Duplicates the current layer after the last one and makes the copy
// current: 1 done, 0 refused (the table is full).
int DQ_Duplicate();
// True when another layer may be added.
bool DQ_CanDuplicate();

// The levels of separation layer i into image layer i + 1 of the image's
// layer table and combination table (which must hold that layer).
void DQ_ApplyLevels(int i);

// Toolbar item states of the current layer: (id, state) pairs into out,
// their count.
struct DqItemState {
  int id, state;
};
int DQ_ToolbarStates(DqItemState* out, int capacity);

// The layer list: rows that fit a panel height, the first shown layer kept
// in range, and the layer row under a press (-1 none).
int DQ_ListRows(int panel_height);
int DQ_ListFirst(int first, int rows, int layers);
int DQ_ListRowAt(int y, int first, int layers);

// Luminance tone of a colour: white 0, black 255.
int DQ_LuminanceTone(int r, int g, int b);

// The method table's entries (event, argument): 0 region, 1 hue wheel,
// 2 channel sliders, 3 colour-model plot.
int ColorSel0(int event, void* argument);
int ColorSel1(int event, void* argument);
int ColorSel2(int event, void* argument);
int ColorSel3(int event, void* argument);

// Where the colour-model plot's reference sits on its three bars.
struct DqPlotView {
  int W;           // bar width
  int oh, os, ol;  // the reference's x on the three bars
};
// The open tonal method (1..3, 0 none) and its drag state.
struct DqMethodState {
  int open;
  int drag;       // wheel: 1 hue, 2 width handle; plot: corner 1..12, -1 hue bar scroll
  int press_x;    // plot: pointer x and hue at the press of a hue bar scroll
  int press_hue;
  DqPlotView view;
};
extern DqMethodState DQ_Method;
extern int DQ_PlotToneMode;  // 0..5, for the whole program
// Recompute the open method's list; the slider base and weights.
void DQ_WheelCompute();
void DQ_SliderCompute();
void DQ_PlotCompute();
void DQ_SliderBase(int plane);
void DQ_SliderWeight(int slider, int value);
// Takes a click or a region from the user and marks the colours it meets in
// Selection; true when the press was made with the Control key.
bool DQ_RegionMark();
// Rebuilds the list from the selection flags (every flagged colour, index
// order, luminance tone) and lets the ink colour follow when not chosen.
void DQ_ListFromFlags();
// The whole separation overprinted into the display colour map, and the
// display of the current layer in a colour-map context.
void DQ_ComputePreview();
void DQ_ComputeColormap(int context);

// ---------------------------------------------------------------------------
// Entries of the interface library (empty: nothing shown)

struct DqUiOps {
  // Installs the tool's toolbar (mode 0 ink layers, 1 colour groups) or
  // brings the main toolbar back (-1).
  void (*toolbar)(int mode);
  // Sets a toolbar item's state.
  void (*set_item)(int id, int state);
  // The docked layer list: 3 create, 4 destroy, 5 redraw; toolkit events.
  int (*layer_list)(int event);
  // The window of method 1..3: 3 create, 4 destroy, 5 redraw; 9 non-zero
  // when the current event is for it; 10 the sliders' base-colour menu
  // (the chosen plane, -1 none); 11 the plot's hit box under the pointer
  // (1..12, 0 none); 12 non-zero when the pointer lies in the hue bar.
  int (*method_window)(int method, int op);
  // The next pending event without waiting (its type), 0 when none.
  int (*poll_event)();
};
extern DqUiOps DQ_Ui;
