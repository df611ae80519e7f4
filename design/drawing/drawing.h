// Drawing and painting: the drawing state Dw with its settings head, the
// installed write mode Draw and pen procedure PenDraw, the pen shape, the
// spray and soft-edge buffers, the polygon fill, and the drawing services the
// rest of the design application calls (graphic context, drawing tools,
// one-shot drawing commands, geometric helpers).
#pragma once

#include <cstddef>
#include <cstdint>


// ---------------------------------------------------------------------------
// Numbers

// Write modes: the func field of DrawSettings, the ids of FuncList.
enum : uint8_t {
  DW_MODE_NORMAL = 0,
  DW_MODE_PANTO = 1,    // clone
  DW_MODE_TRANSF = 2,   // transfer curve
  DW_MODE_MOVE = 3,
  DW_MODE_COPY = 4,
  DW_MODE_SHADE = 5,    // gradient shading of closed shapes
  DW_MODE_CLEAN = 6,    // filter modes 6 .. 11
  DW_MODE_NOISE = 7,
  DW_MODE_SMOOTH = 8,
  DW_MODE_SHARP = 9,
  DW_MODE_EDGE = 10,
  DW_MODE_EMBOSS = 11,
  DW_MODE_MASK = 12,    // painting the mask
  DW_MODE_RISERVA = 13, // reserve
  DW_MODE_DITINO = 14,  // smudge
  DW_MODE_TEXTURE = 15,
  DW_MODE_OPS = 16,     // layer operations
  DW_MODE_SEPARATOR = 255,  // separator row of FuncList, never a mode
};

// Spray and pattern settings.
enum : uint8_t { DW_SPRAY_AUTO = 0, DW_SPRAY_OFF = 255, DW_PATTERN_AUTO = 0, DW_PATTERN_OFF = 255 };

// What tablet pressure controls (pressure_target).
enum : uint8_t {
  DW_PRESSURE_NONE = 0,
  DW_PRESSURE_SIZE = 2,  // the pen size follows the pressure; no pen outline shown
  DW_PRESSURE_SPRAY = 3,
  DW_PRESSURE_OPACITY = 4,
  DW_PRESSURE_RADIUS = 5,
  DW_PRESSURE_PATTERN = 6,
  DW_PRESSURE_DENSITY = 7,
  DW_PRESSURE_SOFTNESS = 8,
};

// Pen shapes (shape).
enum : uint8_t {
  DW_PEN_ROUND = 0,
  DW_PEN_RECTANGLE = 1,
  DW_PEN_DIAMOND = 2,
  DW_PEN_TRIANGLE = 3,
  DW_PEN_PENTAGON = 4,
  DW_PEN_HEXAGON = 5,
};

// Flags of DrawPolygon (and DrawRect); the vertex input adds 0x10000,
// 0x20000 and 0x40000 to the same word, which DrawPolygon ignores.
enum : int {
  DW_POLY_OVERLAY = 0x01,     // handed through to the overlay outline
  DW_POLY_CLOSED = 0x10,      // edge from the last vertex back to the first
  DW_POLY_FILLED = 0x20,      // fill the interior instead of stroking
  DW_POLY_FAST = 0x40,        // convex fill without progress
  DW_POLY_DISPLAY = 0x100,    // preview in the overlay only
  DW_POLY_NO_SHADING = 0x200, // no gradient in the shade mode
};

// Flags of FillPolygon.
enum : int {
  DW_FILL_CONVEX = 0x40,   // FastFillPolygon
  DW_FILL_BRACKET = 0x100, // the caller runs StartFillPolygon / EndFillPolygon
};

// A control of the toolbar that a tool shows in place of the main
// toolbar (item: the control's id), posted to the main window.
inline constexpr int DW_EVENT_TOOLBAR = 1041;

inline constexpr int DW_LAYER_MAX = 48;         // ink layers of a layered image
inline constexpr int DW_DASH_LENGTHS = 30;      // dash lengths of the settings

// ---------------------------------------------------------------------------
// Records

// Drawing settings: the head of Dw, copied whole into and out of the drawing
// memories of the preferences, so its layout is a file layout. The two f64
// fields sit on 4-byte alignment in the file (the memories start at a byte
// offset that is 4 modulo 8), hence the packing.
#pragma pack(push, 4)
struct DrawSettings {
  double aspect;            // pen aspect 0.0 .. 2.0; 1.0 undistorted
  double angle;             // pen rotation in radians
  uint16_t size;            // pen size in pixels
  uint16_t spacing;         // dab distance in per cent of the pen size
  uint16_t dash[DW_DASH_LENGTHS];  // drawn and skipped lengths, ended by 0
  uint8_t func;             // write mode, DW_MODE_*
  uint8_t density;          // drawing density 0..255 (also the current grey and level)
  uint8_t opacity;          // 0..255
  uint8_t softness;         // soft pen edge 0..255; 0 = hard
  uint8_t shape;            // DW_PEN_*
  uint8_t dash_on;          // 1 = strokes are dashed
  uint8_t spray;            // 0 automatic, 255 off
  uint8_t spray_size;       // spray dot size 1..4
  uint8_t pattern;          // screen-pattern threshold; 0 automatic, 255 off
  uint8_t pressure_target;  // DW_PRESSURE_*
  uint8_t pressure_min;     // pressure range in the target's unit
  uint8_t pressure_max;
  uint8_t radius;           // filter matrix size 1..7
  uint8_t reserve;          // normal mode on a layered image: paint a reserve
  uint8_t texture;          // texture mode option 0 or 1
  uint8_t clean;            // clean mode option 0..4
  uint8_t masks;            // masks mode operation 0..2
  uint8_t used;             // 1 in a drawing memory that holds settings
  uint8_t reserved[18];
};
#pragma pack(pop)
static_assert(sizeof(DrawSettings) == 116);
static_assert(alignof(DrawSettings) == 4);
static_assert(offsetof(DrawSettings, aspect) == 0);
static_assert(offsetof(DrawSettings, angle) == 8);
static_assert(offsetof(DrawSettings, size) == 16);
static_assert(offsetof(DrawSettings, spacing) == 18);
static_assert(offsetof(DrawSettings, dash) == 20);
static_assert(offsetof(DrawSettings, func) == 80);
static_assert(offsetof(DrawSettings, density) == 81);
static_assert(offsetof(DrawSettings, opacity) == 82);
static_assert(offsetof(DrawSettings, softness) == 83);
static_assert(offsetof(DrawSettings, shape) == 84);
static_assert(offsetof(DrawSettings, dash_on) == 85);
static_assert(offsetof(DrawSettings, spray) == 86);
static_assert(offsetof(DrawSettings, spray_size) == 87);
static_assert(offsetof(DrawSettings, pattern) == 88);
static_assert(offsetof(DrawSettings, pressure_target) == 89);
static_assert(offsetof(DrawSettings, pressure_min) == 90);
static_assert(offsetof(DrawSettings, pressure_max) == 91);
static_assert(offsetof(DrawSettings, radius) == 92);
static_assert(offsetof(DrawSettings, reserve) == 93);
static_assert(offsetof(DrawSettings, texture) == 94);
static_assert(offsetof(DrawSettings, clean) == 95);
static_assert(offsetof(DrawSettings, masks) == 96);
static_assert(offsetof(DrawSettings, used) == 97);
static_assert(offsetof(DrawSettings, reserved) == 98);

// One vertex of a shape: the unit of every vertex list of the geometric
// tools, the polygon fill and the overlay outline (12 bytes in the vertex
// buffers that the cut routines fill).
struct VertexRec {
  int32_t x, y;       // image pixels
  int16_t size;       // the pen size at this vertex (pressure-driven); the fill ignores it
  int16_t reserved;
};
static_assert(sizeof(VertexRec) == 12);
static_assert(offsetof(VertexRec, x) == 0);
static_assert(offsetof(VertexRec, y) == 4);
static_assert(offsetof(VertexRec, size) == 8);

// The pen: row spans, polygon outline, coverage buffer and soft-edge tables.
inline constexpr int DW_PEN_ROWS = 1000;
inline constexpr int DW_PEN_OUTLINE = 5000;
inline constexpr int DW_PEN_CURVE = 8192;
inline constexpr int DW_PEN_EDGE = 5000;

struct PenSpan {
  int16_t x0, x1;  // first and last column of a pen row
};
struct PenPoint {
  int16_t x, y;
};
static_assert(sizeof(PenSpan) == 4 && sizeof(PenPoint) == 4);

struct PenShape {
  PenSpan spans[DW_PEN_ROWS];        // rows 0 .. height - 1
  PenPoint outline[DW_PEN_OUTLINE];  // polygonal pen, first vertex repeated at the end
  float curve[DW_PEN_CURVE];         // coverage response by accumulated coverage
  uint16_t cx, cy;                   // hot spot: the pen pixel on the pointer
  uint16_t width, height;            // after aspect and rotation
  uint16_t* shade;                   // width x height coverage values 0..8191
  uint16_t edge[DW_PEN_EDGE];        // coverage by distance in tenths of a pixel
  int32_t last_softness;             // of shade; -1 forces a rebuild
  int32_t last_shape, last_size;     // of the outline
  int32_t last_aspect, last_angle;   // trunc(x 1000)
  int32_t step2;                     // squared distance between dabs
  int32_t outline_count;             // closing vertex included
};
static_assert(offsetof(PenShape, spans) == 0);
static_assert(offsetof(PenShape, outline) == 4000);
static_assert(offsetof(PenShape, curve) == 24000);
static_assert(offsetof(PenShape, cx) == 56768);
static_assert(offsetof(PenShape, cy) == 56770);
static_assert(offsetof(PenShape, width) == 56772);
static_assert(offsetof(PenShape, height) == 56774);
static_assert(offsetof(PenShape, shade) == 56776);
static_assert(offsetof(PenShape, edge) == 56776 + sizeof(void*));
static_assert(offsetof(PenShape, last_softness) == 66776 + sizeof(void*));
static_assert(offsetof(PenShape, outline_count) == 66800 + sizeof(void*));

// The drawing state, global Dw. Its first 116 bytes are the settings. The
// record is 67116 bytes where pointers are 4 bytes wide (and f64 fields need
// no more than 4-byte alignment); with 8-byte pointers each of the three
// pointer fields (poly, pen.shade, dash_mask) is 4 bytes wider and 8-byte
// alignment adds 4 bytes before poly, before dash_mask, after the pen and at
// the end: 67144 bytes. Dw is never written to a file whole; only its
// settings head is.
struct DrawState {
  DrawSettings settings;
  VertexRec* poly;          // the last polygon the geometric tools committed
  int32_t poly_count;
  int32_t poly_flags;
  PenShape pen;             // the current pen
  uint32_t color;           // current colour index, no mask bit (bilevel: 0 or 1)
  uint32_t to_layer;        // target layer of move, copy, riserva (indexed: new colour)
  uint32_t from_layer;      // source layer of move, copy, riserva (indexed: old colour)
  int32_t current_layer;    // kept by the layer panel
  int32_t selected_count;   // selected layers
  uint32_t flat;            // the write function gives one result per old value
  int32_t layer_view;       // 1 = one layer shown
  uint8_t selected[DW_LAYER_MAX];     // 1 = the layer is selected for drawing
  uint8_t layer_flags[DW_LAYER_MAX];  // target layers: colours without ink in a flagged layer are protected
  uint8_t tones[DW_LAYER_MAX];        // the current colour's density per layer
  uint8_t* dash_mask;       // one byte per step along the path; 0 = no dab
  uint16_t dash_pos;        // running step of the dash pattern
  uint16_t dash_period;     // length of dash_mask
};
static_assert(offsetof(DrawState, settings) == 0);
static_assert(offsetof(DrawState, poly) == (sizeof(void*) == 4 ? 116 : 120));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PenShape) == 66808);
static_assert(offsetof(DrawState, pen) == 128);
static_assert(offsetof(DrawState, color) == 66936);
static_assert(offsetof(DrawState, flat) == 66956);
static_assert(offsetof(DrawState, selected) == 66964);
static_assert(offsetof(DrawState, tones) == 67060);
static_assert(offsetof(DrawState, dash_mask) == 67108);
static_assert(offsetof(DrawState, dash_period) == 67114);
static_assert(sizeof(DrawState) == 67116);
#else
static_assert(sizeof(PenShape) == 66816);
static_assert(offsetof(DrawState, pen) == 136);
static_assert(offsetof(DrawState, color) == 66952);
static_assert(offsetof(DrawState, flat) == 66972);
static_assert(offsetof(DrawState, selected) == 66980);
static_assert(offsetof(DrawState, tones) == 67076);
static_assert(offsetof(DrawState, dash_mask) == 67128);
static_assert(offsetof(DrawState, dash_period) == 67138);
static_assert(sizeof(DrawState) == 67144);
#endif
extern DrawState Dw;

// The installed write mode, global Draw.
// The write function: (old value without the mask bit, coverage 0..255,
// source value) -> new value without the mask bit. It may add colours and so
// grow the image's size class. The source value is the clone pixel in the
// panto mode, 255 - the screen value under a pattern and in the texture mode.
using DrawLineFunc = void (*)(int y, int x1, int x2);
using DrawWriteFunc = uint32_t (*)(uint32_t old_value, int coverage, int third);
using DrawHookFunc = void (*)();
struct DrawProcs {
  void (*line)(int y, int x1, int x2);  // the installed line writer
  DrawWriteFunc write;                  // null for modes painting through their own pen procedure
  DrawHookFunc close;                   // end of every stroke and polygon fill
  DrawHookFunc end;                     // before another write mode is installed
};
extern DrawProcs Draw;

// ---------------------------------------------------------------------------
// Globals of drawing that other subsystems read or set

extern int CS_CORNER[10];            // cursor numbers of the rectangle handles, keypad layout
extern uint8_t qt_output[256];       // output curve of the transfer write mode
extern int DimUnit;                  // stripe dialog length unit

// ---------------------------------------------------------------------------
// Graphic context and write modes

// Installs the write mode named by Dw.settings.func: 0 install, 1 also
// rederive the mask protection and refresh the colour table panel, 12 reset
// to the normal mode first. Nothing while no image is open.
void SetGraphicContext(int code);
// The drawing settings panel: 3 create, 4 close, 5 and 6 redraw, 7 show or hide.
void GraphicContext(int op);
void GC_DrawPen(int rebuild);
void GC_SetMode(int mode);
int IsValidDrawFunc(int code);
void S_transf();

// ---------------------------------------------------------------------------
// Pen engine, pen shape, spray and soft-edge buffers

// Rebuilds dash_mask and dash_period from the dash lengths (two drawn steps
// when there are none); dash_pos restarts.
void DW_BuildDashMask();

void MakePenShape(int shape, int size, double aspect, double angle, int softness, PenShape* pen);
void wdx_update();

// Spray lines: one byte per image column, non-zero where a dot lies.
int SprayBuffer(int width);
uint8_t* RotateSprayBuffer();
// Soft-edge line of a row: coverage bytes 0..255 by the distance to the outline.
uint8_t* RotateShadeBuffer(int row);
// Prepares (points given) or frees (null) the polygon soft edge that
// RotateShadeBuffer serves.
void ShadeBuffer(const VertexRec* points, int n, int scale, int ox, int oy, int size, int softness,
                 int value);
void FillSprayBuffer(int density, int dot);
void PressureProperties();

// Returns 1 when the key changed the pen size.
int ModifyDrawCursor(int key);
int ColorsPopup(int current, int allow_new, int first, int end);
// The colours pop-up's toolkit answer (installed by the toolkit layer);
// without it the pop-up is cancelled at once.
extern int (*DW_ColorsPopupDialog)(int current, int allow_new, int first, int end);
int Slider(const char* title, int min, int max, int* value, void (*callback)(int value, int live),
           const char* extra);

// ---------------------------------------------------------------------------
// Polygons and geometry

int DrawPolygon(VertexRec* vertices, int count, int flags);
int DrawRect(VertexRec* vertices, int count, int flags);
// Fills the polygon (even-odd; a repeated closing vertex is allowed) row by
// row, handing every span (row, x1, x2) to span; rows are not clipped, the
// span function clips. No pixel of a row is handed over twice, and a pair
// lying wholly inside the previous span of its row is dropped.
void FillPolygon(const char* message, VertexRec* vertices, int count, int flags, DrawLineFunc span);
// Bounding box of the last poly_clipping: smallest x, y and largest x, y.
extern int32_t clip_start[2], clip_end[2];
void poly_clipping(const VertexRec* vertices, int count);
void PolygonExtents(const VertexRec* vertices, int count, int* x, int* y, int* width, int* height);
// Waits for a click and traces the region under it; the caller frees the list.
VertexRec* get_contour(int* count);
// 0 inside, 1 start clipped, 2 end clipped, 3 both, -1 outside the canvas.
int segment_clip(int x0, int y0, int x1, int y1, int* cx0, int* cy0, int* cx1, int* cy1);
void align_on_15deg(int x, int y, int fx, int fy, int* ax, int* ay);

// ---------------------------------------------------------------------------
// Filter engine helpers

// Fills the drawing tools' entries of the change notices (graphic context and
// the conversion buffers); called at start-up.
void DW_InstallEvents();
// Puts the drawing state, the installed write mode and the installed pen back
// as they are at start-up (what the state owns is freed).
void DW_Reset();

// ---------------------------------------------------------------------------
// Tool options, status and start-up

void ZK_init_cursors();

// ---------------------------------------------------------------------------
// Font registry of the text tool

int InitFreeType();
void SelectDrawOption();
void SetFillMode(int value);
int GetFillMode();

// ---------------------------------------------------------------------------
// Drawing tools (run by the main loop while their function code is current)

int DwPen();
void DwLine();
void DwRect();
void DwPolygon();
void DwArc();
void DwCircle();
void DwEllipse();
void DwCurve();
void DwFill();
void DwText();

// One-shot drawing commands and dialogs
int CreateLines(int event);
int Frame();
int Skeleton();
void Matte();
int Caleidoscopio(int event);
