// Private to colour editing: the curve editor's state and rules as plain
// functions (output composition, control points, sliders, limits, curve
// files, spline and smoothing), shared by the core, the window and the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "design/colors/colors.h"

// One control point: its place in the graph (pixels, y downwards) and its
// values (element index 0..n-1, output 0..255).
struct CurvePointRec {
  int32_t gx, gy;
  int32_t vx, vy;
};
static_assert(sizeof(CurvePointRec) == 16);

constexpr int CC_MAX_POINTS = 256;
// The spline evaluator's tables hold 64 knots: 63 points and the end mark.
constexpr int CC_SPLINE_POINTS = 63;
constexpr float CC_END_KNOT = 999999995904.0f;

struct CurveEditorState {
  // Bound data (the caller's).
  const CurveInput* input = nullptr;
  int n = 0;
  uint8_t* output = nullptr;
  // Editor state.
  uint8_t lintab[256];
  std::vector<int32_t> lim_corr, m_corr, g_corr, c_corr;  // n + 128 each while open
  int light = 0;
  int gammac = 50;
  int contr = 0;
  int lim_l = 0, lim_r = 0;
  int func_interp = 0;
  CurvePointRec interp[CC_MAX_POINTS];
  int cnt_interp = 0;
  int display_inverted = 0;
  const uint8_t* view_vector[3] = {nullptr, nullptr, nullptr};
  uint32_t options = 0;
  char title[256] = "";
  int16_t px = -10000, py = -10000;
  int16_t base_size = 3;
  int open = 0;    // between CC_Main(3) and CC_Main(4)
  int window = 0;  // the window is on the screen
};
extern CurveEditorState CC;

// The window, installed by the interface library (null: the editor keeps its
// state and shows nothing).
struct CurveEditorUi {
  int (*open)();         // builds and shows the window; 0 when it cannot
  void (*close)();       // destroys it
  int (*command)(int);   // CC_Main's commands 5 and 6 and the event handler
  void (*redraw)(int);   // 0 graph, strip and handle; 1 full; 2 after a mode change
};
extern const CurveEditorUi* CC_Ui;

// Graph size S (pixels), from the size class.
inline int CC_S() { return CC.base_size * 100; }
int CC_GraphX(int vx);
int CC_GraphY(int vy);
int CC_ValueX(int gx);
int CC_ValueY(int gy);
// Recomputes every control point's graph place from its values.
void CC_PointPlaces();

// Tables of n + 128 zeroed entries (or none).
void CC_AllocTables();
void CC_FreeTables();
// The output of every element from the input and the corrections, then the
// smoothing passes of the mode (the spline first in spline modes).
void CC_Compute();
void CC_ResetCorrections();
void CC_ResetInterp();
void CC_SortPoints();
void CC_Interp();
void CC_Smooth(int passes);
// Sliders and handle.
void CC_SetGamma(int g);
void CC_SetContrast(int q);
void CC_SetLight(int value);
// Limits: which limit a press at element e moves (0 left, 1 right), and moving it.
int CC_PickLimit(int e);
void CC_MoveLimit(int which, int e);
// Buttons: reset (270), invert (271), expand (272), a mode (276..287 - 276).
void CC_ResetButton();
void CC_Invert();
void CC_Expand();
void CC_SetMode(int mode);
// Control points at graph position (gx, gy): the index of the point there,
// adding one when there is none (-1 when none could be added).
int CC_HitPoint(int gx, int gy);
// Removes point i unless it is the first or the last; 1 when removed.
int CC_RemovePoint(int i);
// Moves point i toward graph position (gx, gy) within its neighbours.
void CC_DragPoint(int i, int gx, int gy);
// Free-hand drawing from (e0, a0) to (e1, a1); first: the first sample.
void CC_FreeHand(int e0, int a0, int e1, int a1, int first);

// The spline evaluator.
void lerp(float t, float a0, float a1, const float* p, const float* q, int m, float* out);
int DialASpline(float t, const float* knots, const float (*points)[2], int m, int n, int d,
                float* out);
const char* CC_Title();
