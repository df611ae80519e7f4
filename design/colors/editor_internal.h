// Private to colour editing: the colour editor's state and rules (the six
// colour models, the value update, the slider strips and handles, typed values
// and drags), the colour wheel and planes as pixel buffers, the colour change
// dialog's recomputation and the full colour table's sector. The windows of
// the interface library and the tests call these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/charts/chartentry.h"
#include "design/colors/colors.h"

// ---------------------------------------------------------------------------
// Colour editor

// Colour models of the editor.
enum : int32_t { CE_RGB = 0, CE_HSV, CE_CMY, CE_HLS, CE_LAB, CE_LCH, CE_MODELS };

// The editor's colour in every model.
struct ColorEditorState {
  int32_t model;    // CE_*
  float shown[3];   // the three values of the current model
  float rgb[3];     // 0..255
  float spare[3];   // not used
  float hsv[3];     // hue 0..360, saturation and value 0..100
  float cmy[3];     // 0..100 each
  float hls[3];     // hue 0..360, lightness and saturation 0..100
  float lab[3];     // L* 0..100, a*, b*
  float lch[3];     // L*, chroma, hue in degrees
};
static_assert(sizeof(ColorEditorState) == 100);

extern const char* const Cmodel_str[CE_MODELS + 1];  // "RGB" .. "LCh", null
extern const int16_t Crange[CE_MODELS][3][2];        // minimum, maximum per channel

// Geometry of the editor window's drawn parts.
constexpr int CE_WIDTH = 350, CE_HEIGHT = 280;
constexpr int CE_STRIP_W = 258, CE_STRIP_H = 15;  // one slider strip
constexpr int CE_STRIP_X = 22, CE_STRIP_Y = 9, CE_STRIP_STEP = 25;
constexpr int CE_WHEEL = 154, CE_WHEEL_X = 7, CE_WHEEL_Y = 87;
constexpr int CE_OLD_X = 172, CE_OLD_Y = 87, CE_NEW_Y = 167, CE_BOX_W = 116, CE_BOX_H = 74;

struct ColorEditorRec {
  ChartEntry Cnew;              // the colour being edited
  ChartEntry Corig;             // the starting colour
  ColorEditorState cur;
  ColorwayFunc callback;        // called with Cnew after each change (null: none)
  ChartEntry* caller;           // receives the accepted colour (null: none)
  int conv_to_lab;              // every edited colour is stored as L*a*b*
  int out_of_gamut;             // the last L*a*b* -> RGB of the new colour was outside
  int first_open;               // the next opening uses the HSV model
  int open;                     // the editor exists
  uint32_t strips[3][CE_STRIP_W * CE_STRIP_H];  // the slider strips, 0x00BBGGRR
};
extern ColorEditorRec CE;

// The editor's window (interface library; null: the editor keeps its state only).
struct ColorEditorUi {
  void (*open)();     // create and show the window from CE
  void (*show)();     // bring the open window forward
  void (*close)();
  void (*redraw)();   // strips, wheel, colour boxes
  void (*values)();   // the three edit boxes from CE.cur.shown
  void (*models)();   // labels, radios (Lab and LCh disabled for kind 5)
  // The edit box of channel k shows text (the drag shows whole numbers).
  void (*set_value)(int k, const char* text);
};
extern const ColorEditorUi* COL_EditorUi;

void CE_Reset();
// The characterisations used: the display profile (the built-in sRGB when
// none is set) and the built-in sRGB, loaded on first use.
int CE_Display();
int CE_Srgb();
// The colour in the current model from CE.Cnew, then the value update.
void SetNewColor();
// The values of model RGB, HSV, CMY or HLS of an RGB triple (0..255 floats);
// a grey's hue is 0.
void CE_FromRgb(int model, const float* rgb, float* out);
// The value update from CE.cur.shown.
void UpdateColorFromValues();
// CE.cur.shown := the current model's triple.
void UpdateCurrentValues();
// The edit boxes' texts ("%.0f", or "%.2f" for Lab and LCh); 16 bytes each.
void CE_ValueTexts(char text[3][16]);
// A typed text as a whole number within [lo, hi]: digits after an optional
// sign up to the first other character; letters give 0; huge numbers clamp.
int CE_ParseValue(const char* text, int lo, int hi);
// Return in edit box k (0..2): the typed value taken; 1 when taken.
int CE_TypeValue(int k, const char* text);
// Slider k (0..2) dragged to window x: the value taken (also shown as text).
int CE_DragSlider(int k, int x);
// Model radio m: model changed, values recomputed; 0 for a refused model.
int CE_SetModel(int m);
// The accept button (detail 1) or a click on the new colour (detail 0).
void CE_Accept(int detail);
// The three slider strips with their handles into CE.strips.
void DrawColorSliders();
// Strip k's handle column p (clamped into the strip: 1..256).
int CE_HandleColumn(int k);
// The palette colour of a pixel value (masked to the size class's index
// bits) as a zeroed record with R, G, B; 0 (record zeroed) for a negative
// value or an index at or past the colour count.
int CE_PixelColor(int64_t value, ChartEntry* out);
// Runs the callback with the new colour.
void CE_CallBack();
// Recompute: SetNewColor, model controls, values.
void CE_Recompute();

// ---------------------------------------------------------------------------
// Colour wheel and planes

struct ColorWheelImages {
  uint32_t* wheel;    // drawn: the picture with the cross
  uint32_t* s_wheel;  // the full-value disc; spare byte 1 outside
  uint32_t* l_wheel;  // the picture without the cross
  int lm, ll, lx, ly; // model, key and cross of the last drawing
};
extern ColorWheelImages CWheel;

void hs_to_xy(float h, float s, int* x, int* y);
void xy_to_hs(int x, int y, float* h, float* s);
// 3 create, 4 free, 5 build the picture (and draw it through the editor's window).
void ColorWheel(int command);
// Builds the picture of the current model into CWheel.wheel; 1 when it changed.
int CE_BuildWheel();
// The cross centre of the current colour (may lie outside the picture).
void CE_CrossAt(int* x, int* y);
// A pointer at picture x, y during a wheel drag: 1 when the colour changed.
int CE_WheelPoint(int x, int y);

// ---------------------------------------------------------------------------
// Colour change dialog

struct ChangeState {
  int32_t C_Change;  // the entry being changed
  uint8_t Lock;      // a dialog is running
};
extern ChangeState CCH;
void CCH_Reset();
// Colours recomputed by one job of the worker pool.
constexpr uint32_t CCH_CHUNK = 65536;
// Chunks of a recomputation: 16 Mi colours over 65536, and the last range.
constexpr int CCH_MAX_CHUNKS = 16777216 / 65536 + 1;
// The ranges [first, end) of the chunks of n colours (at most max written):
// every full chunk, then the rest (empty when n is a multiple). The count.
int CCH_Chunks(uint32_t n, uint32_t (*ranges)[2], int max);
void ColorTable_Change_Color(int entry);
void ColorTable_Change_Color_Preview(ChartEntry* record);
intptr_t ColorTable_Change_Color_Compute(intptr_t first, intptr_t end, intptr_t, intptr_t, intptr_t);
// The entry's colour as a zeroed record with R, G, B (palette or layer ink).
void CCH_EntryColor(int entry, ChartEntry* out);
// The number of entries that the dialog steps through (layers or colours).
int CCH_Entries();
// Hands the chunks of the recomputation to the worker pool; the number of
// chunks handed out (the last may be empty).
int CCH_Recompute();
// One step of the dialog's loop for event type: 1 the dialog ends.
int CCH_Event(int type, ChartEntry* record);

// ---------------------------------------------------------------------------
// Full colour table and palette import

struct FullTableState {
  int angle, delta;  // sector centre and half-width in whole degrees
  int grabbed;       // 0 nothing, 1 the centre line, 2 an edge
  int open;
  uint8_t* saved;    // the protection bytes while the window is open
};
extern FullTableState FCT;
void FCT_Reset();
// The full colour table's window (interface library): runs it modally.
extern int (*COL_FullTableUi)();
// The angle (whole degrees 0..359) and distance of window point x, y.
void FCT_Polar(int x, int y, int* a, double* r);
// A primary press at window x, y: what it grabbed (0, 1 centre, 2 edge).
int FCT_Press(int x, int y);
// A drag to window x, y: 1 when the sector changed.
int FCT_Move(int x, int y);
// The protection of every colour from the sector (command 6).
void FCT_Protect();
// Begin: HSV table, saved protection, sector 0; End: restore (cancel) or keep.
int FCT_Begin();
void FCT_End(int keep);
// The 2 x 7 x 7 marks and the lines drawn over the wheel, for the window.
void FCT_Point(int radius, double degrees, int* x, int* y);

// Palette import from a native image file: 0 when imported, else the reason
// (1 not opened, 2 header or colours unreadable, 3 too many colours, 4 the
// layer table unreadable); a refused file changes nothing.
int CT_ImportFile(const char* path);
