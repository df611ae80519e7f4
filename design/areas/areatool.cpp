// The area tool: the modal loop through which the user selects an area by
// clicking it, drags it, nudges it by a display pixel with the digit keys or
// types its place, places it, toggles the transparency of its colours,
// duplicates and removes areas. Its events come through the event layer, so
// that scripted events drive it headless as the toolkit does on a display.
#include <cstdint>

#include "design/areas/areas.h"
#include "design/areas/loops_internal.h"
#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "design/colors/colors.h"
#include "toolkit/xw.h"

namespace {

// Functions that may take over without the areas being iconised. The closing 0 ends the scan in
// EndTool.
constexpr int kNotAbortFunc[] = {177, 178, 136, 0};
// Indexed by digit and laid out like a keypad: 7 gives (-1, -1), 3 gives (1, 1), while 0 and 5 do
// not move.
constexpr int8_t kMvx[10] = {0, -1, 0, 1, -1, 0, 1, -1, 0, 1};
constexpr int8_t kMvy[10] = {0, 1, 1, 1, 0, 0, 0, -1, -1, -1};
constexpr int kOption = 0x80;

// Never below 1, so that a digit key always moves the area by something.
int R() { return Gl.reduction > 0 ? Gl.reduction : 1; }

bool Active() { return Active_area >= 0 && Active_area < Next_area; }

// The outlines follow the option key: held, they are hidden.
void OutlinesAsOption() {
  if (SH_Inp->state & kOption) Area_HideBound();
  else Area_ShowBound();
}

// The place goes through GetRepeatXY first, so the area may land elsewhere than asked.
void MoveTo(int x, int y) {
  GetRepeatXY(&x, &y);
  Move_area(x, y);
}

// Needs an active area. Each step is computed from the starting place and the whole pointer
// offset, so errors do not add up: an area at 100, pressed at 40 and dragged to 55, goes to 115.
void Drag() {
  Area_HideBound();
  ZK_SetCursor(1025);
  const ImageRec* a = &A[Active_area];
  const int x0 = a->area.pos_x, y0 = a->area.pos_y;
  int px0 = SH_Inp->x, py0 = SH_Inp->y;
  GetRealXY(&px0, &py0);
  AreaDragColours(1);  // mixed once: each step only picks them
  for (;;) {
    const int type = WaitEvent();
    if (type == XE_MOTION && (SH_Inp->state & 1)) {
      int px = SH_Inp->x, py = SH_Inp->y;
      GetRealXY(&px, &py);
      MoveTo(x0 + px - px0, y0 + py - py0);
      continue;
    }
    // A motion without the button bit also ends the drag, so a missed release cannot keep it
    // going. Other events are ignored.
    if (type == XE_MOTION || type == XE_RELEASE || type == 1030 || type == 0) break;
  }
  AreaDragColours(0);
  Display_area(1);
  OutlinesAsOption();
  ZK_SetCursor(2048);
}

// Flips the transparency of the colour Area_getcol reports; a negative answer changes nothing. An
// image with layers is refused unless its type is 4.
void MinusKey() {
  if (!Active()) return;
  if (Image.n_layers > 0 && Image.image_type != 4) return;
  const int v = Area_getcol(0, 0, nullptr, nullptr);
  if (v < 0) return;
  ImageRec* a = &A[Active_area];
  // The top bit of a pixel value, 256 for 9 bits. With 0 bits the mask is 0, which avoids a
  // negative shift and makes the test below never match.
  const uint32_t image_mask = Image.rle_bits > 0 ? (1u << (Image.rle_bits - 1)) : 0;
  if (a->ncolors == Image.ncolors && (static_cast<uint32_t>(v) & image_mask)) return;
  if ((Image.image_type == IMG_TYPE_GREYS || Image.image_type == IMG_TYPE_BILEVEL) &&
      static_cast<uint32_t>(v) < a->ncolors && a->colors) {
    const ColorEntry& c = a->colors[v];
    // The weights sum to slightly more than 1, so the truncation keeps a pure grey: 100, 100, 100
    // gives 100 and not 99.
    ComputeTrasp_forGR(static_cast<int>(0.299001 * c.r + 0.586601 * c.g + 0.114401 * c.b));
  } else if (a->area.transparent) {
    a->area.transparent[v] = static_cast<uint8_t>(!a->area.transparent[v]);
  }
  TraspTable(5);
  Display_area(1);
}

// A negative op places with the area's own operation; any other is lent for this one placement and
// then taken back.
void PlaceHere(int op) {
  if (!Active()) return;
  ImageRec* a = &A[Active_area];
  const uint8_t own = a->area.place_op;
  if (op >= 0) a->area.place_op = static_cast<uint8_t>(op);
  Place_area(Active_area);
  a->area.place_op = own;
  Area_refresh(1);
}

// Ends the tool for the function that replaced it.
void EndTool() {
  const int next = GetFunction();
  bool keep = false;
  for (const int* f = kNotAbortFunc; *f; ++f) keep |= *f == next;
  // All areas go to the icons window unless the next function is one of the exceptions; those
  // already iconised stay as they are.
  if (!keep)
    for (int i = 0; i < Next_area; ++i) Iconify_area(i);
  Select_area(-1);
  if (next != 136) {
    Area_HideBound();
    DisplayImage(2);
  }
  GraphicContext(5);
  if (AreaToolbar) AreaToolbar(0);
  GC_SetMode(0);
  ZK_SetCursor(2048);
  Overlay(4);
  CanvasCallback(nullptr);
}

}  // namespace

// Returns the id of the chosen item. While it is null, the second button does nothing.
int (*AreaPopup)() = nullptr;
// Called with 1 as the tool starts, 2 after the operation changed and 0 as the tool ends.
void (*AreaToolbar)(int code) = nullptr;

// A digit out of range gives no step. Digit 9 at reduction 4 gives (4, -4).
void AreaKeyStep(int digit, int reduction, int* dx, int* dy) {
  *dx = *dy = 0;
  if (digit < 0 || digit > 9) return;
  *dx = kMvx[digit] * reduction;
  *dy = kMvy[digit] * reduction;
}

// Handles one event and returns its type unchanged. The codes that end or leave the loop are taken
// by Area_Manager before they get here.
int AreaToolEvent(int type) {
  switch (type) {
    case '-':
      MinusKey();
      break;
    case 'P':
    case 'p':
      PlaceHere(-1);
      break;
    case XK_RETURN:
      if (Active() && GetCoords()) {
        Area_HideBound();
        SH_Inp->type = 0;
        MoveTo(Gl.current_x, Gl.current_y);
        Display_area(1);
        OutlinesAsOption();
      }
      break;
    case XK_HELP:
      Duplicate_area(1);
      break;
    case XK_DELETE:
      Remove_area(0);
      break;
    case XE_MOTION:
      if (SH_Inp->window == Gl.canvas_window) ZK_SetCursor(Active() && Check_area() == Active_area ? 2 : 0);
      break;
    case XE_PRESS1: {
      const int under = Check_area();
      // The first press on another area only selects it; a press on the area already active drags
      // it.
      if (under != Active_area) Select_area(under);
      else if (Active()) Drag();
      break;
    }
    case XE_PRESS2:
      if (Active() && AreaPopup) {
        const int id = AreaPopup();
        if (id == 50) AssignPivot();
        else if (id == 81) MoveToPivot();
        else if (id == 58) Manual_Rotate();
        else if (id == 59) Manual_Resize(0);
        else if (id == 57) Manual_Resize(1);
        else if (id == 360) Manual_Stretch();
        else if (id == 361) {
          DisplayImage(0);
          Iconify_area(Active_area);
          Select_area(-1);
          Area_HideBound();
          UpdateDisplay(0);
          Area_ShowBound();
        } else if (id == 363 || (id >= 353 && id <= 359)) {
          // Ids 353 to 359 stand for operations 0 to 6, so 356 places with 3; 363 places with 0 as
          // well.
          PlaceHere((id == 363 ? 353 : id) - 353);
        }
      }
      break;
    case XE_MODIFIERS:
      OutlinesAsOption();
      break;
    case XE_TOOLBAR:
    case DW_EVENT_TOOLBAR:
      // The tool's toolbar works only on an active area: the operation list
      // sets its operation, every other button is a command.
      if (!Active()) break;
      if (SH_Inp->item == 362) {
        const int op = static_cast<int>(SH_Inp->detail);
        // A value outside 0 to 6 leaves the operation as it was, though the toolbar is refreshed
        // all the same.
        if (op >= 0 && op <= 6) A[Active_area].area.place_op = static_cast<uint8_t>(op);
        Area_update();
        if (AreaToolbar) AreaToolbar(2);
      } else {
        MainMenuSelect(SH_Inp->item);
      }
      break;
    case 1031:
      Area_refresh(1);
      break;
    case 1034:
      if (Active()) Display_area(1);
      break;
    default:
      // 5 is left out because its step is zero.
      if (type >= '1' && type <= '9' && type != '5' && Active()) {
        int dx, dy;
        AreaKeyStep(type - '0', R(), &dx, &dy);
        Area_HideBound();
        MoveTo(A[Active_area].area.pos_x + dx, A[Active_area].area.pos_y + dy);
        if (!(SH_Inp->state & kOption)) Area_ShowBound();
        SH_Inp->type = 0;
        Display_area(1);
      }
      break;
  }
  return type;
}

// Runs until event 1030 or 0, then EndTool cleans up. With no areas there is nothing to edit, so
// it hands over to function 0 at once.
void Area_Manager() {
  if (Next_area == 0) {
    SetFunction(0, 1);
    return;
  }
  ZK_SetCursor(1024);
  Overlay(3);
  CanvasCallback(Area_redraw);
  GraphicContext(5);
  Area_message();
  if (AreaToolbar) AreaToolbar(1);
  GC_SetMode(1);
  ToolBar(6);
  // Left by a click in the icons window while another function ran. It is used once and cleared,
  // so a later start does not select it again.
  if (Deiconify_area >= 0) {
    Select_area(Deiconify_area);
    Deiconify_area = -1;
  }
  for (;;) {
    const int type = WaitEvent();
    if (type == 1030 || type == 0) break;
    if (type == 1024) {
      // This way out skips EndTool: the areas are not iconised and the active one stays active.
      if (!Active() || Area_div != R()) {
        ZK_SetCursor(2048);
        return;
      }
      Display_area(1);
      continue;
    }
    AreaToolEvent(type);
  }
  EndTool();
}
