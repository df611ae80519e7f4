// What only the drawing folder uses: the write modes' table and hooks, the
// pen engine's state and buffers, pressure, fonts, the filter engine's
// helpers, the stepped outline shared by the pen outline fill and the convex
// polygon fill. Other subsystems reach drawing through drawing.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/drawing/linewalk.h"

struct XwMenuItem;

// Line-writer kinds of DwSetup; any other kind keeps the installed writer.
enum : int { DW_LINE_SETLINE = 0, DW_LINE_FILTER = 4 };

// Function codes of the drawing tools.
enum : int {
  DW_FUNC_PEN = 127,
  DW_FUNC_LINE = 128,
  DW_FUNC_RECT = 129,
  DW_FUNC_POLYGON = 130,
  DW_FUNC_ARC = 131,
  DW_FUNC_CIRCLE = 132,
  DW_FUNC_ELLIPSE = 133,
  DW_FUNC_CURVE = 134,
  DW_FUNC_FILL = 135,
  DW_FUNC_TEXT = 501,
};

// Event type posted when the fill state of the drawing tools changed.
inline constexpr int DW_EVENT_FILL_MODE = 1035;

inline constexpr int DW_COVERAGE_FULL = 8191;   // 13-bit pen coverage
inline constexpr int DW_COVERAGE_DIVISOR = 32;  // 13-bit coverage -> 0..255 of a write function
// The drawing memories of the preferences: 16 settings records back to back
// from this byte of the preferences record.
inline constexpr int DW_MEMORIES = 16;
inline constexpr size_t DW_MEMORIES_OFFSET = 13692;
static_assert(DW_MEMORIES_OFFSET % alignof(DrawSettings) == 0);

// The settings every start begins with (the rest of Dw is zero).
constexpr DrawSettings DW_DefaultSettings() {
  DrawSettings s{};
  s.aspect = 1.0;
  s.angle = 0.0;
  s.size = 1;
  s.spacing = 20;
  s.density = 255;
  s.opacity = 255;
  s.spray = DW_SPRAY_OFF;
  s.spray_size = 1;
  s.pattern = DW_PATTERN_OFF;
  s.pressure_min = 1;
  s.pressure_max = 100;
  s.radius = 1;
  return s;
}

// Pen sizes are limited to 999; MakePenShape leaves the status of its last
// build in PenShapeStatus: DW_PEN_CLAMPED when the size was limited or a
// rotated pen was scaled down to fit the 1000 rows of the span table.
inline constexpr int DW_PEN_MAX_SIZE = 999;
enum : int { DW_PEN_OK = 0, DW_PEN_CLAMPED = 1 };
extern int PenShapeStatus;

// The pen procedure of the installed mode, called with the pen centre.
using PenProc = void (*)(int x, int y);
extern PenProc PenDraw;

// One cell of the stroke accumulation: the pixel's value from before the
// stroke (mask bit included) and its accumulated coverage.
struct AcbCell {
  uint32_t value;
  uint16_t coverage;
  uint16_t reserved;
};
static_assert(sizeof(AcbCell) == 8);

// One row of the write-mode table.
struct FuncListEntry {
  uint32_t id;         // low byte compared with func; 255 separator
  const char* label;   // catalogue text; "" separator; null ends the table
  uint32_t types;      // bit (type - 1) * 3 per image type
  uint32_t tools;      // bit (135 - code) * 3 per tool function code
  void (*init)();      // installs the mode; null for separators
};
// 20 bytes a row where pointers are 4 bytes wide.
static_assert(sizeof(FuncListEntry) == (sizeof(void*) == 4 ? 20 : 32));
extern const FuncListEntry FuncList[];

// One stripe of the stripe generator (width 0 ends the list).
struct StripeRec {
  uint32_t color;  // colour word 0x00BBGGRR
  uint16_t width;
  uint16_t reserved;
};
static_assert(sizeof(StripeRec) == 8);

// One node of a traced region boundary.
struct ContourNode {
  int16_t direction;  // 0 .. 7
  ContourNode* next;
};

extern const uint8_t Round_cursor_data[39][80][2];  // round pens of diameter 1..39
extern uint8_t NoiseMode, EdgeMode;  // options of the noise and edge filter modes
extern StripeRec* lin;               // stripe list of the stripe generator, 256 entries
extern double Angle;                 // stripe angle in degrees
extern int32_t start_x, start_y;     // start pixel of build
extern ContourNode* chain;           // the boundary build traced
// The panel's refreshes (nothing while it is closed), the area tool's mode
// switch (1 while an area is placed) and the drawing memories (0 deselects;
// 241..256 store with the control key, else recall).
void GC_SetFuncList();
void GC_UpdateFunc();
void GC_UpdateColors();
void GC_UpdateValues();
void GC_ShowControls(const int* ids, int show);  // ids ended by 0
void GC_Memory(int id);
// Rotates the pen with the pointer in the panel's preview until release.
void PenRotate();
const char* GetFunctionName();
void DwSetup(PenProc pen, int line_kind, DrawWriteFunc write, DrawHookFunc close, DrawHookFunc end);
// The write-mode row of a mode id (null for none or a separator).
const FuncListEntry* DW_FindFunc(int func);
// 1 when settings read from outside (a drawing memory) can be installed on
// an image of the type: a mode of the table that exists for the type, sizes,
// angles and options in range.
int DW_ValidSettings(const DrawSettings* settings, int image_type);
int selection_is_flat();
// Paint mode inits and hooks.
void I_normal();
void I_panto();
void I_transf();
void I_move();
void I_copy();
void I_riserva();
void I_ditino();
void I_texture();
void I_ops();
void I_masks();
void I_shade();
void P_ditino(int x, int y);
void R_ditino();
void A_transf();
extern uint32_t ReserveIndex;
extern int qt_sel, q_minsov, q_maxsov;
extern int QOPS_op1, QOPS_op2, QOPS_res, QOPS_func;
extern int lopt_is_open;
void I_clean();
void I_noise();
void I_smooth();
void I_sharp();
void I_edge();
void I_emboss();
// Pen tool state: the airbrush repeat, the checked pen option (plain,
// smoothed, one dab per click), the clone origin (Pen_Orx < 0: none) and the
// clone start (Pen_Srcx < 0: not yet).
enum : int { DW_PEN_PLAIN = 141, DW_PEN_SMOOTH = 142, DW_PEN_ONE_DAB = 143 };
extern int Pen_Progressive, Pen_mode;
extern int Pen_Orx, Pen_Ory, Pen_Srcx, Pen_Srcy;
// Class and mask mode of the pre-stroke values; set when a stroke's undo
// step could not be written.
extern int ACB_rle, ACB_mask, ACB_undo_failed;

// Dash lengths are capped at this many steps each and the pattern at this
// many steps in all.
inline constexpr int DW_DASH_MAX_LENGTH = 10000;
inline constexpr size_t DW_DASH_MAX_PERIOD = 65535;
// Places dabs from (*x0, *y0) to (x, y); x0 null starts a stroke.
void DrawPen(int* x0, int* y0, int* size0, int x, int y, int size, int last);
void P_flat(int x, int y);
void P_shade(int x, int y);
void P_conv(int x, int y);
void PEN_SetLine(int y, int x1, int x2, const uint16_t* coverage);
void MakePenShade(int shape, int size, double aspect, double angle, int softness, PenShape* pen);
int GetPenMode();
int GetACBdivisor();
void ACB_alloc();
void ACB_release();
void ACB_free();
void ACB_convert();
void wdx_open(int flags);
void wdx_setline(int y, int x1, int x2);
// Adds the rows of a pen stamp as wdx_setline one after the other would:
// row top + r gets columns left + spans[r].x0 .. left + spans[r].x1 (a row
// whose span is empty adds nothing).
void wdx_setstamp(int64_t top, int64_t left, const PenSpan* spans, int count);
// True (the default): a stamp that only widens rows of the band is added in
// one pass; false adds every stamp row by row (the tests compare the two).
extern bool WDX_WidenFast;
void wdx_flush();
void wdx_close();
void SetSprayBuffer(int column, int dot_size);
void Compute_Gauss_Tab(PenShape* pen);
// Pen buffers that another part supplies (a test steering the spray and soft
// edge of the span writers): while set, RotateSprayBuffer and
// RotateShadeBuffer hand out these lines. Null returns to the pen's own.
struct DrawBufferHooks {
  uint8_t* (*spray)();          // the current spray line after a rotation
  uint8_t* (*shade)(int row);   // the soft-edge line of the row
};
void DW_SetBufferHooks(const DrawBufferHooks* hooks);

// Tablet pressure: raw pressure 0..255 -> value of the controlled setting,
// and the value last taken.
struct PressureTable {
  uint8_t table[256];
  uint32_t value;
};
extern PressureTable Wacom;
extern uint8_t* PressureValuator;  // the controlled byte of Dw, or null
void SetPressureRange();
// No setting under pressure control and an empty table, as at start-up.
void Pressure_Reset();
// Starts a stroke's pressure: until a pressure above 0 arrives the pointer
// counts as a mouse and paints at full pressure.
void DW_PressureStrokeStart();
void UpdatePressureValue();
// The pen-setup dialog: 3 runs it and applies the shape, dashes and spacing.
int PenSetup(int code);
// Dash lengths from text ("40,40,10,40"; pieces cut at any of "| ,;.:-_/"),
// at most 29 of them; turns dashes on and rebuilds the mask.
void DW_SetDashText(const char* text);
void DW_DashText(char* out, size_t size);
// The dialogs' toolkit answers (installed by the toolkit layer); without
// them the dialogs are cancelled at once.
extern int (*DW_PenSetupDialog)(int code);
extern int (*DW_SliderDialog)(const char* title, int min, int max, int* value, void (*callback)(int, int),
                              const char* extra);
void FastFillPolygon(const char* message, VertexRec* vertices, int count, int flags, DrawLineFunc span);
int draw_line_poly(int row, int last);
void StartFillPolygon(int margin);
void EndFillPolygon();
int area_of_polygon(const VertexRec* vertices, int count);
int length_of_polygon(const VertexRec* vertices, int count);
// 0 with the centroid stored, 1 for fewer than 3 vertices, 2 for zero area.
int PolyCentroid(const VertexRec* vertices, int count, int* cx, int* cy);
void ShadingSetup(VertexRec* vertices, int count, int flags);
// Keeps a copy of a committed shape as the last polygon (Dw.poly).
void DW_KeepPolygon(const VertexRec* v, int n, int flags);
int build();
// Allocated vertex lists, freed by the caller.
VertexRec* ComputeRegPoly(const VertexRec* points, int* count, int n);
VertexRec* ComputeEllipseA(const VertexRec* points, int* count);
void lopt_init();
uint32_t lopt_assign(int r, int g, int b, int tolerance);
int color_dist_index_index(uint32_t a, uint32_t b);
void CNV_setline_alloc(int y0, int y1, int x0, int x1);
void CNV_setline_free();
void CNV_SetLine(int y, int x1, int x2);
void R_noise();
// Re-encodes the filter window's lines after the size class or mask bit changed.
void conv_convertmask();
// Renumbers the pixels the filter window holds through old -> new (colours
// the map lacks are added to the new table and to the map).
void conv_regen(const uint8_t* old_combinations, uint32_t* map, uint32_t* count);
inline constexpr int DW_FONT_FAMILIES_MAX = 4096;
inline constexpr int DW_FONT_STYLES_MAX = 256;  // a family keeps its first styles
struct FontStyleRec {
  char name[80];
  char path[256];
  uint16_t index;  // face index within the file
};
struct FontFamilyRec {
  char name[80];
  int16_t count;
  FontStyleRec* styles;
};
extern FontFamilyRec* Fonts;
extern int NumFonts, CurrentFont, CurrentStyle;
// 1 when the face of the current family and style is open (the registry is
// built at the first call that finds fonts), 0 when there are no fonts.
int LoadFont();
void AddFontsFromDir(const char* folder);
void AddFont(const char* path, const char* family, const char* style, int index);
void OptimizeFontList();
int SortFonts(const void* a, const void* b);
// Builds the registry from the folders (and the system's fonts through
// fontconfig when system_fonts is set); the number of families.
int DW_BuildFontRegistry(const char* const* folders, int count, int system_fonts);
void SetNextDrawOption();
int GetReserveFillMode();
void ShowDrawStatus(const char* title, XwMenuItem* options, int kind);
void do_lines_preview(double angle, int* width, int* height);
int LinesPreview();

struct PenPointL {
  int64_t x, y;
};

// Steps every edge from vertex i to i + 1 (and the last back to the first
// when close is set), recording a point at every step that moves; at most
// limit points in all.
void StepOutline(const VertexRec* v, int count, bool close, size_t limit, std::vector<PenPointL>& out);
// Sorts by row, then column.
void SortOutlinePoints(std::vector<PenPointL>& points);

// Dirty-span accumulator of the flat pen (private to the pen engine and
// its tool: other subsystems use these names for their own state).
extern int32_t C_Min, C_Max, C_ClipX, C_ClipY;
extern int32_t *C_Start, *C_End;
extern int C_Open;

// The normal mode's write function on indexed and bilevel images: the
// drawing colour whatever the old value and coverage (the pen engine paints
// it without calling it).
inline uint32_t W_normal_c(uint32_t /*old*/, int /*coverage*/, int /*third*/) { return Dw.color; }

// The drawing density and what follows it: a bilevel image's colour (1 from
// 128 on), a layered image's tones of every layer.
void DW_SetDensity(int v);
