// Inner calls of the areas shared by their modules and their tests: the area
// table's release, the channel operators and mixers, the splicer of packed
// area rows, the placing caches, the import colour hash, the loader's colour
// rules and the transparency rules. All of it runs on the user-interface
// thread and keeps module state in globals; none of it is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "design/imagestore/imagestore.h"

namespace areas {

// Limits of the areas, each with its reason.
constexpr int kAreas = imagestore::kAreaRecords;  // records of the table A
constexpr int kThumb = 88;                        // side of an icon in pixels
constexpr int kSubstPairs = 32;                   // pairs of a substitution list
constexpr int kSubstUsable = kSubstPairs - 1;     // the last slot stays an end marker
constexpr uint16_t kSubstEnd = 0xFFFF;            // found: end of the list
constexpr uint16_t kSubstAny = 0xFFFE;            // found: any colour; result: the average
constexpr int kSubstKeys = 1 << 21;               // 7 bits per channel of an average
constexpr int kMaxAreaLayers = imagestore::kLayerMax;
constexpr uint32_t kHashSlots = 16199971;         // import hash slots (a prime)
constexpr uint32_t kHashBlock = 1000000;          // import stores grow by this many colours
constexpr int kHashMaxChannels = 50;              // key mixers of the import hash
// The import hash holds fewer colours than slots, so that a probe always
// meets an empty slot; the colour limit of an image is lower still.
constexpr uint32_t kHashMaxColors = ZEF_MAX_COLORS < kHashSlots - 1 ? ZEF_MAX_COLORS : kHashSlots - 1;
constexpr uint32_t kQcacheMaxColors = 3000000;    // placing cache only below this
// The most bytes of colour indices an imported image keeps between its two
// passes (a 6000 x 4000 photograph takes 96 MB); a larger one is read twice.
constexpr uint64_t kKeptIndexBytes = uint64_t{256} << 20;
extern uint64_t import_kept_bytes;  // kKeptIndexBytes; tests lower it

// Loader flags.
enum : int { LOAD_OWN_COLORS = 1, LOAD_ADD = 2, LOAD_USER_FILE = 4 };

}  // namespace areas

// ---------------------------------------------------------------------------
// Table

extern uint8_t Display_mode;
// Frees what the record owns; deletes a temporary area file.
void _Remove_area(int index);
int is_iconized(int index);
int something_iconized();
// The first free record (scratch), or null when the table is full.
ImageRec* GetTempArea();
// 1 when a new area can be made; else tells the user (and 0).
int AreaRoomLeft();
// Clears every area without drawing (fixtures).
void Areas_Reset();
// The icon of area i computed from its file (88 x 88 colour words); 0 when
// the file could be read.
int AreaThumbnail(ImageRec* area);

// ---------------------------------------------------------------------------
// Channel operators and mixers

using MixFunc = uint32_t (*)(const ImageRec* area, uint32_t v, uint32_t s, int d);
extern int mix_op;
extern uint32_t mix_valid[imagestore::kLayerMax];
extern int64_t mix_m, mix_f, mix_dens;
extern uint32_t mix_r;
extern uint16_t* PL_subst;
extern MixFunc mix_index_op;
extern MixFunc mix_rgb_op;
extern int mix_addcolor_calls;  // Q_AddColor calls of the layered mixer (tests)

int op_RES(int a, int b);
int op_ADD(int a, int b);
int op_SUB(int a, int b);
int op_MIN(int a, int b);
int op_MAX(int a, int b);
int op_MUL(int a, int b);
int op_DIV(int a, int b);
int mix_apply(int op, int a, int b);
void mix_init(const ImageRec* area);
uint32_t q_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t g_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t b_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t c_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t d_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t q_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t g_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t b_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t c_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t d_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
// PL_subst with every entry empty; 0 when no memory.
int PL_AllocSubst();
void PL_FreeSubst();

// 1 when the image's protection table keeps value v (or its colour index).
bool PL_Protected(uint32_t v);
// The spray and density (or soft-edge) masks an area is mixed under, for rows
// of w columns at reduction scale: Open before the first row (the soft edge
// shade_extra columns wider), Row for each row r (area rows, or display rows
// at the scale), Close at the end (the pen's spray rows come back).
struct AreaMasks {
  bool spray = false, shade = false;
  int previous_spray = 0;
  std::vector<uint8_t> spray_row, density_row;
  void Open(const ImageRec* area, int w, int scale, int shade_extra);
  void Row(const ImageRec* area, int r, int scale, const uint8_t** sp, const uint8_t** dn);
  void Close();
};

// ---------------------------------------------------------------------------
// Splicing packed area rows

extern uint32_t* PL_qcache;
// Builds the placing cache for the area, or frees it (null).
void PL_setqcache(const ImageRec* area);
// 0 when a packed area row of bytes bytes holds exactly the area's width in
// sub-lines the runs cover exactly, every opaque value a colour of the area;
// else -1 with errno ZEF_ERR_DAMAGED.
int PL_CheckRow(const ImageRec* area, const uint8_t* row, int bytes);
// Splices w area pixels of the packed row (bytes long, checked by
// PL_CheckRow) at image (x, y). 0, or -1 with errno set when the row's bytes
// end before its pixels.
int Place_line(ImageRec* area, int y, int x, int w, uint8_t* row, int bytes);

// ---------------------------------------------------------------------------
// Import colour hash (one at a time)

namespace area_hash {
extern uint32_t* h_tab;
extern uint32_t h_size;
extern int h_nq;
extern uint8_t* h_perc;
extern uint8_t* h_cmap;
extern uint32_t h_col;
extern int n_units;
// 0 when opened; -1 when memory is short or n is not 1..50.
int h_alloc(int n);
// Colour index, new or found; -1 when the colour limit is reached or memory
// is short.
int64_t h_add_rgb(int r, int g, int b);
int64_t h_addArea(const uint8_t* v);
uint32_t area_h_search(const uint8_t* v);
uint32_t h_encode(const uint8_t* v);
void h_free();
}  // namespace area_hash

// ---------------------------------------------------------------------------
// Area files and colours

int Area_ConvertToXPF(char* path);
int Convert_area(int step);
void Compute_area_colors(ImageRec* area);
int is_transp(const ImageRec* area, uint32_t color);
int _Save_area(ImageRec* area, const char* target);
int Reload_Area(const char* path, int user_file);
int AreaLuma(int r, int g, int b);

// ---------------------------------------------------------------------------
// Display

// The display copy of the active area (cache_w x cache_h stored values) and
// the preview block (SCRX x SCRY colour words; empty when none).
extern std::vector<uint32_t> Area_buffer;
extern std::vector<uint32_t> XArea;
// The display rectangle of the last composition and of the last drawing.
extern int New_display_x, New_display_y, New_display_w, New_display_h;
extern int Old_display_x, Old_display_y, Old_display_w, Old_display_h;
// Reduction and magnification at the last drawing of the preview.
extern int Area_div, Area_mult;
// The view as the previews see it: reduction r, magnification m, origin; the
// visible display columns vx0 .. visW - 1 and rows vy0 .. visH - 1, their
// ends on the canvas visW1, visH1, and the visible size in image pixels.
struct AreaView {
  int r, m, ox, oy, vx0, vy0, visW, visH, visW1, visH1, imgW, imgH;
};
AreaView AreaViewNow();
// Calls f with every repeat tile displacement (image pixels) of set 0 (the
// outlines and inactive previews: from one tile before the image to its
// repeat size) or set 1 (the active preview: from three tiles before the
// origin to the visible size), columns outer; f returns false to stop.
void AreaRepeatCopies(int set, const AreaView& v, const std::function<bool(int dx, int dy)>& f);
// Samples n stored values of a packed area row (bytes long) at x0, x0 +
// step, ...; stops where the row's bytes or the width end. The values taken.
int ScaleLine_area(const ImageRec* area, int x0, int n, int step, const uint8_t* row, int bytes, uint32_t* out);
// 1 with the screen position of the area (its first visible repeat copy)
// when it meets the visible image, else 0.
int find_area(const ImageRec* area, int* sx, int* sy);
// Fetches the display copy of the active area and the preview block: 0, or
// -1 when the area is not visible or its file cannot be opened.
int Download_area();
// Composes the active area placed at image (x, y) into the preview block: 1
// when something is visible.
int Compute_area(int x, int y);
// The colours a drag shows: with start 1, the active area's display copy
// mixed once into the colours it shows wherever the image below is not
// protected, when its mixer takes nothing from the image and no spray or
// soft edge varies it (else nothing: every step mixes as before); Compute_area
// then only picks them. 0 frees them (the drag's end).
void AreaDragColours(int start);
// Draws the composed preview (every repeat copy); store 1 also into the
// overlay canvas.
void Display_area(int store);
void StoreAreaIntoOverlay(int x, int y, int w, int h, const uint32_t* block);
// Moves the active area's preview to image (x, y), restoring only the strips
// it uncovered.
void Move_area(int x, int y);
// Restores a display rectangle (every repeat copy) or a screen rectangle
// from the RGB canvas.
void Clear_area(int x, int y, int w, int h);
void _Clear_area(int x, int y, int w, int h);
// Paints an area that is not active into the RGB canvas (every repeat copy),
// or one copy of it at image (x, y): 0, -1 when nothing could be drawn.
void Compute_inactive_area(int index);
int _Compute_inactive_area(const ImageRec* area, int x, int y);
// One outline, displaced by whole tiles; dashes of 8 for the active area.
void Area_DrawBound(int dx, int dy, int index, int active);
// The canvas redraw hook of the area tool (expose: the canvas and outlines).
int Area_redraw(int type);
// Frees the display copy and the preview block (no area left, fixtures).
void AreaDisplay_Reset();

// The shape of a cut (1) or copy (0) as its menu marks it: 0 rectangle, 1
// polygon, 2 contour.
int AreaDefineShape(int cut);

// ---------------------------------------------------------------------------
// Picking

// 1 when area point (px, py) lies inside the polygon of n points (i32 x, y
// pairs): crossings of a ray towards increasing x, in integers.
int Area_inside(const int32_t* points, int n, int px, int py);
// 1 when the pointer lies inside area i (any repeat copy in repeat view).
int _Check_area(int i);
// The active area's stored value under the pointer (mask bit kept), with the
// pointer's area coordinates in *x, *y when both are given; -1 when the
// pointer is not over the active area. The first two arguments are unused.
int Area_getcol(int, int, int* x, int* y);
// The pivot button of the main window's toolbar: 2 pressed while the pivot
// is chosen, 1 released (null: no toolbar).
extern void (*AreaPivotButton)(int state);

// ---------------------------------------------------------------------------
// Interactive rotation rules

// The first angle at or above angle (steps of 0.01) at which the area turned
// keeps both sides at least one display pixel across and down at that
// reduction. An area too small for any angle ends the search after one turn
// with an angle other than its argument (the preview then shows it unturned).
double ValidateAngle(const ImageRec* area, double angle, int reduction);
// Whether the preview shows the area turned by angle: the angle passes the
// validation as it stands (up to the rounding of its two steps, which can
// move it by a unit in the last place).
bool AngleShowsTurned(const ImageRec* area, double angle, int reduction);
// The angle in degrees within -180 .. 180, as the status bar shows it.
double AngleDegrees(double radians);
// "<rotation>: -28.65°".
void AngleStatusText(double radians, char* text, size_t size);
// n outline points (x, y pairs) turned by a about (cx, cy), truncated.
void TurnOutline(const int32_t* points, int n, double a, int cx, int cy, int32_t* out);
// The point an area turns about: its pivot, or its centre when the pivot is
// (0, 0).
void RotationCentre(const ImageRec* area, int* cx, int* cy);

// ---------------------------------------------------------------------------
// Area tool

// The move of digit key 0..9 (keypad directions; 0 and 5 stay) at that
// reduction: one display pixel.
void AreaKeyStep(int digit, int reduction, int* dx, int* dy);
// One event of the area tool's loop (its bindings); the event's type.
int AreaToolEvent(int type);
// The tool's popup menu of the interface library: the chosen id, 0 none
// (null: no popup).
extern int (*AreaPopup)();

// ---------------------------------------------------------------------------
// Circular placing

// What the circular placing dialog asks (image pixels).
struct CircleRequest {
  int cx, cy, radius;
  int divisions, copies;
  int rotate;
};
// The dialog's first values: the image's centre, half the smaller half-side,
// 12 divisions, 12 copies, turned.
void CircleDefaults(CircleRequest* request);
// The dialog of the interface library: 1 OK with the request filled, 0
// cancelled (null: none, nothing is placed).
extern int (*CirclePlace_Dialog)(CircleRequest* request);
// Places m copies of the active area with its pivot on the circle of radius
// r around (cx, cy) at steps of 2 pi / n from straight above, clockwise on the
// screen, each turned by its angle when rotate is set; the active area keeps
// its place and stays active. 0 done, 3000 stopped while placing, -1 refused
// (no area, n or m below 1, no free record for the turned copies) or a copy
// that could not be made or turned (the run stops there).
int Place_area_circle(int n, int m, int rotate, int r, int cx, int cy);

// ---------------------------------------------------------------------------
// Icons window

// An area the area tool selects when it starts (a click in the icons window
// while another function ran); -1 none.
extern int Deiconify_area;
// The icons window's state: the iconised areas in index order, the slots
// that fit (nl), the first slot shown (sl), the icons (cn).
struct IconsState {
  static constexpr int kMaxIcons = 50;
  static constexpr int kSlot = 94;  // pixels of a slot, the icon at (3, 3)
  int open = 0;
  int list[kMaxIcons] = {};
  int nl = 1, sl = 0, cn = 0;
};
extern IconsState Icons;
// The window side of the icons window: create returns the window's height;
// scroll sets the bar (range 0 .. cn - 1, page nl, value sl); redraw draws
// every slot from Icons.
struct AreaIconsOps {
  int (*create)();
  void (*destroy)();
  void (*scroll)(int cn, int nl, int sl);
  void (*redraw)();
};
// Installs the window side (null: none); returns the one it replaces.
const AreaIconsOps* AreaIcons_Set(const AreaIconsOps* ops);
void AreaIcons_Reset();
void IC_List(IconsState* st);
void IC_Layout(IconsState* st, int height);
// Lists the icons and keeps the first slot in range; the icons.
int IC_Rebuild(IconsState* st);
// The area of the slot under window row y, or -1.
int IC_SlotArea(const IconsState* st, int y);
// Brings an iconised area back (into the tile in repeat view, else into the
// image); its index, or -1.
int IC_Deiconify(int index);
// 3 open or refresh, 4 close, 5 rebuild and redraw, 6 redraw.
int Icons_manager(int code);
// The window's events: 768 resized (x, y, width, height), 769 exposed, 771
// click at row y, 792 scroll bar at detail. The event type, or 1030 when a
// click ends the running tool to start the area tool.
int Icons_Event(int type, int detail, int x, int y, int width, int height);
// The active area's settings as the status bar shows them, cut to size.
void AreaStatusText(const ImageRec* area, char* text, size_t size);
// Writes the active area's settings to the status bar.
void Area_message();

// ---------------------------------------------------------------------------
// Transparency and substitution

void SetGreyTransp(int color, int how);
void ComputeTrasp_forGR(int grey);
void ComputeTrasp_forQ();
// Stores (found, result) at pair k of the list of area colour a (k beyond the
// list's end: appended). 0 stored; -1 refused with a beep (list full, colour
// outside the area).
int SubstStore(ImageRec* area, int a, int k, uint16_t found, uint16_t result);
// The transparency panel's state, kept by its window.
struct TraspPanelState {
  int width = 176, height = 401;  // the window's size
  int colors = 0;                  // rows
  int t_line = 0;                  // rows shown
  int t_start = 0;                 // first row shown
  int lock = 0;                    // set while the substitution dialog runs
};
// Counts the rows of the active area and keeps the first row in range.
void TP_Rows(TraspPanelState* st);
// Substitution columns shown in a window of that width.
int TP_Columns(int width);
// The number shown for row r ("S" for the paper layer, "..." from 100 on).
void TP_RowLabel(int r, char* text, size_t size);
// 1 when row r is transparent (or its layer ignored).
int TP_RowMarked(int r);
// A press at (x, y): 1034 after a change of flags, else 0; a press on a
// substitution cell of an indexed image gives the colour and the pair to
// edit (else -1 both).
int TP_Press(TraspPanelState* st, int x, int y, int* subst_color, int* subst_pair);
// Menu commands 270 (clear all) and 271 (invert all): 1034, else 0.
int TP_Command(TraspPanelState* st, int command);
// The grey strip: the colour under x of n colours, and a drag from one
// colour to another setting every colour between (inclusive).
int TG_ColorAt(int x, int n);
void TG_Drag(int from, int to, int transparent);
// The panel's state as its window shows it.
extern TraspPanelState TraspPanel;
// The panel's window side: open at the recorded place and size (1 when
// made), close, is_open, redraw (rows 1: the rows only, 0: everything),
// hide; the modal grey strip and substitution dialog, each returning when
// closed (the event type word).
struct TraspPanelUi {
  int (*open)(int x, int y, int width, int height);
  void (*close)();
  int (*is_open)();
  void (*redraw)(int rows_only);
  void (*hide)();
  int (*grey_strip)();
  int (*subst_setup)(int color, int pair);
};
// Installs the window side (null: none); returns the one it replaces.
const TraspPanelUi* TraspPanel_Set(const TraspPanelUi* ui);
void TraspPanel_Reset();
// The grey strip of grey images: 3 or 7 run it; the event type word.
int TranspGreyTable(int code);
// The panel window's events: 768 resized (place and size), 769 exposed, 771
// press at (x, y), 778 close, 779 tick, 783 menu command in detail, 792 the
// scroll bar at detail. The event type word (1034 after a change of flags).
int TP_Event(int type, int detail, int x, int y, int width, int height);
// The substitution dialog's state: the pair edited (pair k of area colour
// values[0]), its found and result colours (-1 empty, 65534 the marker),
// whether the pair exists (a store replaces it) or is appended, and the
// current field 0..2.
struct SubstDialogState {
  int values[3] = {-1, -1, -1};
  int pair = 0;
  int replace = 0;
  int field = 1;
};
// Starts on pair k of area colour color (field 1 current).
void SD_Begin(SubstDialogState* st, int color, int k);
// Shows pair k of the colour in field 0.
void SD_Show(SubstDialogState* st, int k);
// Return in the edit box of a field with its text: 0 ignored, 1 taken (the
// next field current), 2 taken and the pair stored (the next pair shown).
int SD_Return(SubstDialogState* st, int field, const char* text);
// A colour picked from the image into the current field: as SD_Return; -1
// with a beep when field 0 is given a colour outside the area.
int SD_Picked(SubstDialogState* st, uint32_t index);
// A press on the swatch of a field: the field becomes current and, with
// fewer than 51 choices, the colour popup chooses its value (1; field 2
// then stores: 2); -1 with a beep when the choices are too many (the edit
// box is for typing then).
int SD_Swatch(SubstDialogState* st, int field);
// Stores the pair; 2, or 0 when it is incomplete or refused.
int SD_Store(SubstDialogState* st);
// Deletes the pair shown and shows the one that followed (field 0 current).
void SD_Delete(SubstDialogState* st);
// The dialog ends: with no list left the array is freed.
void SD_End(SubstDialogState* st);
// Deletes pair k of colour a's list; frees an emptied list and, when no list
// is left, the array.
void SubstDelete(ImageRec* area, int a, int k);
