// The stripe generator's core, inside the drawing folder: the stripe list
// and its editing rules as a state record, the stripes' extents, painting a
// repeat into the image, reading a pattern back from it, and the preview's
// polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "design/drawing/drawing_internal.h"

inline constexpr int STR_ENTRIES = 256;      // the list, the open entry included
inline constexpr int STR_ROWS = 15;          // rows the dialog shows
inline constexpr int STR_MAX_WIDTH = 32767;  // a stripe's width in pixels

struct StripeState {
  StripeRec* lin;     // STR_ENTRIES entries; the stripes end at the first width 0
  int line_num;       // stripes plus the open entry
  int curr_sel;       // selected entry
  int start;          // first entry shown
  uint32_t palette[STR_ENTRIES];  // the letter colours, drawn with seed 1
};
extern StripeState Stripes;
extern double Res;    // pixels per millimetre of the new image
extern int ResUnit;   // unit of the resolution field (the text boxes' units, shared)
extern int Width, Height;  // one repeat, as the last preview computed it

// Results of the list rules.
enum : int { STR_OK = 0, STR_IGNORED = 1, STR_REFUSED = 2 };

// Allocates the list (entry 0 open with a random colour) and draws the letter
// palette afresh (seed 1); frees the list with open = 0.
int STR_Open(int open);
uint32_t STR_RandomColor();
int STR_StripeCount();
// A width (pixels) typed for the selected entry, with its last letter (0 for
// none): 0 is ignored; out of range, or a new open entry past the list, refused.
int STR_TypeWidth(long width, int letter);
int STR_Insert();
int STR_Delete();
void STR_Clear();
// A primary click at (x, y) of the list window.
int STR_Click(int x, int y, int control);

// The stripes' extents at an angle: per stripe (dx, dy) and their sums; 0
// when the angle is no number or the repeat would be larger than an image.
struct StripeExtents {
  std::vector<int64_t> dx, dy;
  int64_t sx = 0, sy = 0;
  int vertical = 0, horizontal = 0;
  double c = 0, s = 0;
};
int STR_Extents(double angle, const std::vector<int>& widths, StripeExtents* out);
std::vector<int> STR_Widths();
// Paints the stripes into the image (stripe i in colour index i).
void do_lines(double angle);
void FillRectangle(int x, int y, int w, int h);
// Replaces the image by one repeat of the stripes; 0 done, else refused with
// the image unchanged.
int STR_Apply();
// Reads an existing pattern back into the list (images of fewer than 128
// colours); 1 when a pattern was found.
int STR_ReadBack();
int check_transitions(const uint32_t* values, int n);

// The preview: polygons of the repeat laid over a view of w x h pixels, in
// colour words, each a list of points (16-bit, as the toolkit fills them).
struct StripePolygon {
  uint32_t color;
  std::vector<int16_t> points;  // x, y pairs
};
std::vector<StripePolygon> STR_PreviewPolygons(double angle, int view_w, int view_h, int* width, int* height);
// The toolkit's fill of the view (installed by the interface; null draws nothing).
extern void (*STR_PreviewFill)(const StripePolygon& polygon);
extern void (*STR_PreviewClear)(uint32_t color);
// The generator's run: STR_Start asks before a modified image is thrown
// away (0: the user refused), opens the list and reads a pattern back from
// the image; STR_End frees the list.
int STR_Start();
void STR_End();
// The angle typed on the toolbar (degrees): a text that is no finite number
// is refused and the angle stays.
int STR_SetAngle(const char* text);
// The resolution typed on the toolbar in unit (UNIT_PPM or UNIT_DPI): 0 or
// below is refused and the resolution stays.
int STR_SetResolution(const char* text, int unit);
// The dialog, its toolbar and its loop (installed by the interface; null:
// the generator is not offered). Event 3 runs it, the others reach the
// dialog's handler.
extern int (*DW_StripesDialog)(int event);
void STR_Reset();
