// Private to the drawing folder: the graphic-context panel's state and the
// window operations that its toolkit part supplies. The rules (what each
// control changes, what is shown where, the memories, the pen preview) live
// in gcpanel.cpp; gcpanel_toolkit.cpp makes the window and its controls and
// hands their events to the GC_On* functions below.
#pragma once

#include <cstdint>

inline constexpr int GC_WIDTH = 515, GC_HEIGHT = 140;  // every opening
inline constexpr int GC_PREVIEW = 80;                   // preview square, pixels
inline constexpr int GC_PREVIEW_X = 23, GC_PREVIEW_Y = 7;
inline constexpr int GC_RAMP = 113;       // colours of the density ramp
inline constexpr int GC_LIST_MAX = 40;    // write-mode list positions (the table yields 19)
inline constexpr int GC_NOISE_ITEMS = 10; // noise option list: two slots and eight angles

// Control ids of the panel that the rules name.
enum : int {
  GC_SPRAY = 189, GC_DOTS = 213, GC_PATTERN = 214, GC_SOFTNESS = 216, GC_OPACITY = 217,
  GC_FUNCS = 218, GC_DENSITY = 219, GC_DENSITY_UNIT = 220, GC_COLOR = 221, GC_RESERVE = 222,
  GC_TRANSF_SETUP = 223, GC_FROM = 224, GC_ARROW = 225, GC_TO = 226, GC_RFROM = 227,
  GC_RARROW = 228, GC_RTO = 229, GC_TEXTURE = 230, GC_OPS_RES = 231, GC_OPS_EQ = 232,
  GC_OPS_OP1 = 233, GC_OPS_FUNC = 234, GC_OPS_OP2 = 235, GC_RADIUS = 236, GC_CLEAN = 237,
  GC_NOISE = 238, GC_EDGE = 239, GC_MASKS = 240, GC_MEMORY_FIRST = 241, GC_MEMORY_LAST = 256,
  GC_PRESSURE = 257, GC_P_SIZE = 259, GC_P_SPRAY = 260, GC_P_PATTERN = 261,
  GC_P_SOFTNESS = 262, GC_P_OPACITY = 263, GC_P_DENSITY = 264, GC_P_RADIUS = 265,
  GC_SOFT_UNIT = 267, GC_P_OFF = 268, GC_P_CURVE = 269, GC_P_MIN = 288, GC_P_MAX = 290,
  GC_ASPECT = 372, GC_SIZE = 373, GC_TRANSF_APPLY = 483, GC_FUNCS_LABEL = 521,
  GC_EDIT = 20000,  // a slider's edit box: the slider's id + 20000
  GC_MIN_LABEL = 22259, GC_MAX_LABEL = 23259,
};

// What the toolkit part does for the rules. Every call names a control of
// the open panel by id; the rules call them only while the panel is open.
struct GCPanelUi {
  int (*open)(int docked);  // window and controls; 0 when none could be made
  void (*close)();
  void (*redraw)();         // the well, the reset icon and the preview
  void (*hide)();           // hides a floating panel while a tool works under it
  void (*show)(int id, int show);
  void (*enable)(int id, int enable);
  void (*set_value)(int id, int value);
  void (*set_text)(int id, const char* text);
  void (*set_list)(int id, const char* const* labels, int selected);
  void (*move)(int id, int x, int y, int width, int height);
  void (*set_color)(int id, const char* text, uint32_t colour);
  void (*set_ramp)(const uint32_t* colours, int count);
  // The 80 x 80 preview at (23, 7), then the texts (null: none).
  void (*draw_pen)(const uint32_t* pixels, const char* size_text, const char* angle_text);
  int (*popup)(const char* const* strings, int current);  // chosen position, -1 none
  int (*rotate)();          // PenRotate's loop over the panel's events
};
extern const GCPanelUi* GC_Ui;

// Panel state (the panel's statics, read by tests).
extern int GCmode;                          // 0 drawing, 1 the area tool places an area
extern int GC_Open;                         // the window exists
extern int GC_mem;                          // selected memory, 0 none
// The panel's mode, memory, pressure range and preview state as at start-up
// (the window itself is opened and closed by GraphicContext).
void GC_Reset();
extern int P_min, P_max;                    // allowed range of the pressure target
extern int F_ids[GC_LIST_MAX];              // write-mode id of each list position
extern const char* GC_Labels[GC_LIST_MAX + 1];  // list labels, ended by null
extern int GC_Count;                        // positions in the list
extern uint32_t GC_Preview[GC_PREVIEW * GC_PREVIEW];  // 0x00BBGGRR, rows top down
extern uint32_t GC_Ramp[GC_RAMP];           // density ramp of the normal mode
extern const char* GC_NoiseList[GC_NOISE_ITEMS + 1];  // completed at the first opening

// Events of the panel window, already read from their controls.
void GC_OnControl(int id, int chosen);     // 783: a list's position, a menu command as id
void GC_OnEditReturn(int id, int number);  // 790: the number typed
void GC_OnScroll(int id, int value, int dragging);  // 791 (0) and 792 (1)
void GC_OnClick(int x, int y, int option); // 771 in the panel
// The pen angle for the pointer at (x, y) of the panel: atan2(x - 63, y - 47).
double GC_PointerAngle(int x, int y);
// PenRotate's steps: start with the pointer, then each motion.
void GC_RotateStart(int x, int y);
void GC_RotateMove(int x, int y);
// Completes the noise list once.
void GC_MakeNoiseList();
