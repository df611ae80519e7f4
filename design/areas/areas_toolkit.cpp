// The area windows through the toolkit: the transparency panel, the grey
// strip, the substitution dialog and the icons window. Each draws from the state record its rules keep
// (design/areas/areas_internal.h) and hands its events to those rules.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/areas/areas.h"
#include "design/areas/loops_internal.h"
#include "design/areas/areas_toolkit.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/units.h"
#include "design/base/shellinput.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/layers.h"
#include "design/shell/menus.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Both the transparency panel and the icons window use this id for their scroll bar. Lookups go
// through XwFind on one given window, so the two bars do not clash.
constexpr int kScrollId = 383;
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;

// ---------------------------------------------------------------------------
// Transparency panel

// The rows menu: invert all (271), clear all (270).
XwMenuItem InvDel[] = {{MSX[260], 0, 271, nullptr}, {MSX[115], 0, 270, nullptr}, {nullptr, 0, 0, nullptr}};

// The pointer doubles as the open flag: null means there is no panel, and the functions below test
// it before they draw or handle an event.
XwWindow* Panel() { return Gl.transparency_window; }

// Turns each toolkit event into the numeric code TP_Event understands and passes the rules' answer
// back both as the return value and in Inp.type. Types without a case go through unchanged.
// Inp.type is written after TP_Event returns, so it replaces whatever the handler left there,
// including the 0 that PanelClose stores.
int PanelCallback(int type) {
  XwWindow* w = Panel();
  if (!w) return type;
  int result = type;
  switch (type) {
    case XE_CONFIGURE: result = TP_Event(768, 0, Inp.rect_x, Inp.rect_y, w->width, w->height); break;
    case XE_EXPOSE: result = TP_Event(769, static_cast<int>(Inp.detail), 0, 0, 0, 0); break;
    case XE_PRESS1: result = TP_Event(771, 0, Inp.x, Inp.y, 0, 0); break;
    case XE_CLOSE: result = TP_Event(778, 0, 0, 0, 0, 0); break;
    case XE_TIMER: result = TP_Event(779, 0, 0, 0, 0, 0); break;
    case XE_CONTROL: result = TP_Event(783, Inp.item, 0, 0, 0, 0); break;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      // A scroll event from a bar with another id is answered with 0 and does not reach the rules.
      result = Inp.item == kScrollId ? TP_Event(792, static_cast<int>(Inp.detail), 0, 0, 0, 0) : 0;
      break;
    default: break;
  }
  Inp.type = result;
  return result;
}

// Returns 1 once the window is up and 0 if it could not be created, in which case
// Gl.transparency_window is left as it was. The pointer is stored before the controls are made
// because PanelCallback finds its window through it.
int PanelOpen(int x, int y, int width, int height) {
  XwWindow* w = XwCreate(-94, x, y, width, height, PanelCallback);
  if (!w) return 0;
  Gl.transparency_window = w;
  // The last two numbers match the 40 pixel column step and 24 pixel row height of PanelRedraw.
  // The size limits fit them too: 976 - 176 is 20 columns and 1217 - 89 is 47 rows.
  XwSetSizes(w, 176, 89, 976, 1217, 40, 24);
  XwSetTitle(w, MSX[626]);
  XwButton(w, MSX[352], 270, 0, 0, 55, 18, kOn | XWS_MENU, reinterpret_cast<intptr_t>(InvDel));
  XwLabel(w, MSX[463], 0, 80, 0, std::max(width - 80, 1), 18, kOn);
  // The rows start at y 18, yet 17 is subtracted, so a window one pixel short still counts its
  // last row. A height of 89 gives 72 / 24 = 3 rows, while 88 gives 2. There is at least one row
  // however low the window is.
  const int rows = std::max(1, (height - 17) / 24);
  // The range is only a placeholder here; PanelRedraw(0) sets the real one from the panel state.
  XwScrollBar(w, kScrollId, width - 16, 18, 16, rows * 24, kOn, 0, 0, 1, rows, 0);
  XwShow(w, 1);
  return 1;
}

// The pointer is cleared before the window is destroyed, so an event delivered during XwDestroy
// finds no panel and PanelCallback returns at once. Calling this with no panel open only resets
// Inp.type.
void PanelClose() {
  XwWindow* w = Panel();
  Gl.transparency_window = nullptr;
  if (w) XwDestroy(w);
  Inp.type = 0;
}

int PanelIsOpen() { return Panel() ? 1 : 0; }

// Draws the t_line visible rows, starting at colour t_start. A nonzero rows_only leaves the scroll
// range alone, though the bar is still placed to match the window width and row count.
void PanelRedraw(int rows_only) {
  XwWindow* w = Panel();
  if (!w) return;
  const TraspPanelState& st = TraspPanel;
  const ImageRec* a = GetActiveArea();
  if (XwWindow* bar = XwFind(w, kScrollId)) {
    XwMove(bar, w->width - 16, 18, 16, std::max(1, st.t_line) * 24);
    if (!rows_only) XwSetScrollRange(bar, 0, std::max(0, st.colors - 1), 1, st.t_line, st.t_start);
  }
  XwPush(w);
  const int columns = TP_Columns(w->width);
  for (int i = 0; i < st.t_line; ++i) {
    const int r = st.t_start + i, y = 18 + 24 * i;
    XwClear(0, y, w->width - 16, 24);
    XwSetColor(0x808080);
    XwDrawLine(0, y + 23, w->width - 17, y + 23);
    // The row has already been cleared and ruled, so rows past the last colour stay as empty
    // lines. The same happens to every row when the active area is the whole image, which has no
    // area settings to show.
    if (r >= st.colors || a == &Image) continue;
    char label[16];
    TP_RowLabel(r, label, sizeof label);
    XwDrawText(FT_SMALL, XT_RIGHT, 0, y + 2, 21, 20, label, 0, XC_NONE);
    uint32_t colour = 0x808080;
    // With layers on both sides the swatch shows a layer colour: the main image's layers if the
    // area mixes, otherwise the area's own. Without layers it comes from the area's display map.
    // Whatever falls outside these tables keeps the mid grey set above.
    if (Image.n_layers > 0 && a->n_layers > 0) {
      const ImageRec* owner = a->area.mixable ? &Image : a;
      if (owner->layers && r < owner->n_layers) colour = Q_RGB(owner->layers[r].r, owner->layers[r].g, owner->layers[r].b);
    } else if (a->display_map && static_cast<uint32_t>(r) < a->ncolors) {
      colour = a->display_map[r];
    }
    XwBox(22, y + 3, 30, 18, colour);
    // Two strokes form a tick between the swatch, which ends at x 52, and the first substitution
    // column at x 83.
    if (TP_RowMarked(r)) {
      XwSetColor(0);
      XwDrawLine(59, y + 12, 64, y + 18);
      XwDrawLine(64, y + 18, 74, y + 5);
    }
    // The lists are indexed by the area's colour number, so the bound is the area's ncolors, not
    // st.colors.
    const AreaSubstList* list = a->area.subst_lists && static_cast<uint32_t>(r) < a->ncolors ? a->area.subst_lists[r] : nullptr;
    // Column k shows pair k as two swatches 18 pixels apart; for k = 1 they stand at x 123 and
    // 141. The count is capped by kSubstUsable as well as by the window width, so a wide panel
    // does not read past the usable pairs.
    for (int k = 0; k < columns && k < areas::kSubstUsable; ++k) {
      const int x = 83 + 40 * k;
      if (!list || list->pair[k][0] == areas::kSubstEnd) continue;
      for (int part = 0; part < 2; ++part) {
        const uint16_t v = list->pair[k][part];
        const int px = x + 18 * part;
        // The wildcard has no colour of its own and is drawn as a star. Other values are looked up
        // in the main image's display map, not the area's, and one outside that map draws nothing.
        if (v == areas::kSubstAny) XwDrawText(FT_SMALL, 0, px, y + 3, 16, 18, "*", 0, 0xFFFFFF);
        else if (Image.display_map && v < Image.ncolors) XwBox(px, y + 3, 16, 18, Image.display_map[v]);
      }
    }
  }
  XwPop();
}

// Does not itself clear Gl.transparency_window, unlike PanelClose, so the panel still counts as
// open.
void PanelHide() {
  if (Panel()) ZK_HideWindow(Panel());
}

// ---------------------------------------------------------------------------
// Grey strip (modal)

void StripDraw(XwWindow* w) {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || !a->ncolors) return;
  const int n = static_cast<int>(a->ncolors);
  XwPush(w);
  XwDrawHole(5, 5, 516, 24, 0xFFFFFF);
  for (int i = 0; i < n; ++i) {
    // The cells share 512 pixels by integer division, and the extra pixel of width closes the gaps
    // this leaves. With 3 colours the cells start at 7, 177 and 348 and are 171 wide, so each
    // reaches the next one.
    const int x = i * 512 / n + 7, bw = 512 / n + 1;
    XwBox(x, 7, bw, 16, a->display_map ? a->display_map[i] : 0x808080);
    // The thin bar under each colour shows whether it is transparent. An area with no transparency
    // table counts as fully opaque.
    XwBox(x, 23, bw, 4, a->area.transparent && a->area.transparent[i] ? 255u : 65280u);
  }
  XwPop();
}

// Runs its own event loop until the strip is closed, then returns 1034. It returns 0 without
// opening anything if the active area is the whole image or has no colours, and also if the window
// cannot be created.
int StripRun() {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || !a->ncolors) return 0;
  ZK_SetCursor(1027);
  // Half of the 526 pixel width is 263, so the strip is centred across the pointer, then kept from
  // starting left of or above the screen origin.
  XwWindow* w = XwCreate(-94, std::max(0, Inp.root_x - 263), std::max(0, Inp.root_y - 97), 526, 65, nullptr);
  if (!w) {
    ZK_SetCursor(2048);
    return 0;
  }
  XwSetTitle(w, MSX[462]);
  XwButton(w, MSX[260], 271, 5, 37, 120, 22, kOn, 0);
  XwButton(w, MSX[115], 270, 130, 37, 120, 22, kOn, 0);
  XwButton(w, MSX[297], 126, 401, 37, 120, 22, kOn, 0);
  XwShow(w, 1);
  const int n = static_cast<int>(a->ncolors);
  int dragging = 0, from = -1, last = -1, state = 0;
  auto refresh = [&] {
    StripDraw(w);
    Area_update();
  };
  for (;;) {
    const int type = XwWaitEvent(w);
    // Events for other windows are dropped, except control events, which are told apart by their
    // item number alone.
    if (Inp.window != w && type != XE_CONTROL) continue;
    if (type == XE_EXPOSE) {
      StripDraw(w);
    } else if (type == XE_PRESS1 && Inp.x >= 5 && Inp.x < 521 && Inp.y >= 5 && Inp.y < 29) {
      from = last = TG_ColorAt(Inp.x, n);
      // The first colour pressed decides the whole drag: if it is transparent, the drag makes
      // colours opaque, otherwise transparent. The state stays fixed until the next press, so
      // colours crossed on the way are not toggled one by one.
      state = a->area.transparent && a->area.transparent[from] ? 0 : 1;
      TG_Drag(from, from, state);
      dragging = 1;
      refresh();
    } else if (type == XE_MOTION && dragging) {
      const int j = TG_ColorAt(Inp.x, n);
      // Motion within the same colour cell changes nothing, so it skips the costly redraw of strip
      // and area. Otherwise the range is given again from the starting colour, not from the last
      // one.
      if (j != last) {
        TG_Drag(from, j, state);
        last = j;
        refresh();
      }
    } else if (type == XE_RELEASE && dragging) {
      dragging = 0;
      // The bound and the graphic context are renewed once at the end of the drag instead of at
      // every step.
      Area_ShowBound();
      SetGraphicContext(1);
    } else if (type == XE_CONTROL && (Inp.item == 270 || Inp.item == 271)) {
      // The ids are those of the panel's rows menu: 270 clears every colour and 271 inverts it.
      for (int c = 0; c < n; ++c) SetGreyTransp(c, Inp.item == 270 ? 0 : 7);
      SetGraphicContext(1);
      refresh();
    } else if ((type == XE_CONTROL && Inp.item == 126) || type == XE_CLOSE || type == XE_PRESS2 || type == 266) {
      break;
    }
  }
  XwDestroy(w);
  Inp.type = 1034;
  // Repeated on the way out because the loop can end in the middle of a drag, before any release
  // has done it.
  SetGraphicContext(1);
  ZK_SetCursor(2048);
  return 1034;
}

// ---------------------------------------------------------------------------
// Substitution dialog (modal)

constexpr int kSwatch0 = 67, kEdit0 = 73, kDelete = 364, kClose = 126;

// Rewrites all three swatches and edit boxes from the dialog state, then puts the focus on
// st.field. Text typed but not yet confirmed with Return is replaced by this.
void SubstShow(XwWindow* w, const SubstDialogState& st) {
  const ImageRec* a = GetActiveArea();
  for (int f = 0; f < 3; ++f) {
    const int v = st.values[f];
    // Only the first field counts from the area's index offset; the other two index the main image
    // directly. Numbers are shown from 1: with an offset of 16, a value of 3 in the first field
    // reads 20 and takes its colour from entry 19. A negative offset counts as 0.
    const int base = f == 0 ? std::max(a->area.index_offset, 0) : 0;
    char text[16] = "";
    uint32_t colour = 0xFFFFFF;
    // Tested before the numeric case so that the wildcard shows as a star and not as a number. Any
    // other negative value leaves the text blank and the swatch white.
    if (v == areas::kSubstAny) {
      std::snprintf(text, sizeof text, "*");
    } else if (v >= 0) {
      std::snprintf(text, sizeof text, "%d", base + v + 1);
      if (Image.display_map && static_cast<uint32_t>(base + v) < Image.ncolors) colour = Image.display_map[base + v];
    }
    if (XwWindow* c = XwFind(w, kSwatch0 + f)) XwSetValue(c, colour);
    if (XwWindow* c = XwFind(w, kEdit0 + f)) XwSetText(c, text);
  }
  if (XwWindow* c = XwFind(w, kEdit0 + st.field)) XwSetFocus(c);
}

// Modal loop between the controls and the SD_ rules: each handled event changes st, and SubstShow
// then displays the result. The return value is 0 whether or not the dialog opened.
int SubstSetup(int color, int pair) {
  XwWindow* w = XwCreate(-94, std::max(0, Inp.root_x - 105), std::max(0, Inp.root_y - 57), 210, 114, nullptr);
  if (!w) return 0;
  XwSetTitle(w, MSX[463]);
  const int labels[3] = {785, 786, 787};
  for (int f = 0; f < 3; ++f) {
    XwLabel(w, MSX[labels[f]], 0, 5, 5 + 24 * f, 110, 20, kOn);
    XwColor(w, "", kSwatch0 + f, 118, 5 + 24 * f, 30, 20, kOn, 0xFFFFFF);
    XwEditBox(w, "", kEdit0 + f, 152, 5 + 24 * f, 52, 20, kOn);
  }
  XwButton(w, MSX[115], kDelete, 5, 84, 95, 24, kOn, 0);
  XwButton(w, MSX[297], kClose, 110, 84, 95, 24, kOn, 0);
  XwShow(w, 1);
  SubstDialogState st;
  SD_Begin(&st, color, pair);
  SubstShow(w, st);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == XE_CLOSE || type == XE_PRESS2 || (type == XE_CONTROL && Inp.item == kClose)) break;
    if (type == XE_CONTROL && Inp.item == kDelete) {
      SD_Delete(&st);
    } else if (type == XE_CONTROL && Inp.item >= kSwatch0 && Inp.item < kSwatch0 + 3) {
      SD_Swatch(&st, Inp.item - kSwatch0);
    } else if (type == XE_EDIT_FOCUS && Inp.detail && Inp.item >= kEdit0 && Inp.item < kEdit0 + 3) {
      st.field = Inp.item - kEdit0;
      // Skips SubstShow, which would overwrite the text in the boxes and set the focus again while
      // the user is only moving between them.
      continue;
    } else if (type == XE_EDIT_RETURN && Inp.item >= kEdit0 && Inp.item < kEdit0 + 3) {
      char text[64] = "";
      if (XwWindow* c = XwFind(w, Inp.item)) XwGetText(c, text);
      SD_Return(&st, Inp.item - kEdit0, text);
    } else {
      continue;
    }
    SubstShow(w, st);
  }
  XwDestroy(w);
  Inp.type = 0;
  // Reached from every way of closing the dialog, after the window is gone, so SD_End must work
  // from the state alone.
  SD_End(&st);
  return 0;
}

// Filled by position, so the order must follow the members of TraspPanelUi.
const TraspPanelUi kPanelUi = {PanelOpen, PanelClose, PanelIsOpen, PanelRedraw, PanelHide, StripRun, SubstSetup};

// ---------------------------------------------------------------------------
// Icons window

XwWindow* icons_window = nullptr;

// Unlike PanelCallback, this returns the Inp.type found on entry, saved before the handlers run so
// that their changes to it do not show in the result. The one exception is a press the rules
// answer with 1030, which is passed on.
int IconsCallback(int type) {
  XwWindow* w = icons_window;
  if (!w) return type;
  const int entry = Inp.type;
  int result = entry;
  switch (type) {
    case XE_CONFIGURE:
      Icons_Event(768, 0, Inp.rect_x, Inp.rect_y, w->width, w->height);
      if (XwWindow* bar = XwFind(w, kScrollId)) XwMove(bar, w->width - 16, 0, 16, w->height);
      break;
    case XE_EXPOSE: Icons_Event(769, static_cast<int>(Inp.detail), 0, 0, 0, 0); break;
    case XE_PRESS1:
      if (Icons_Event(771, 0, Inp.x, Inp.y, 0, 0) == 1030) result = 1030;
      break;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      if (Inp.item == kScrollId) Icons_Event(792, static_cast<int>(Inp.detail), 0, 0, 0, 0);
      break;
    case XE_CLOSE: Icons_manager(4); break;
    default: break;
  }
  return result;
}

// Returns the height used even when creation fails, so only a null icons_window tells the failure.
// A stored width or height of 0 means none is saved and gives the defaults 110 and 93.
int IconsCreate() {
  PrefsWindowRec& r = Cfg.win_area_icons;
  const int width = r.width ? r.width : 110, height = r.height ? r.height : 93;
  icons_window = XwCreate(-94, r.x, r.y, width, height, IconsCallback);
  if (!icons_window) return height;
  XwSetTitle(icons_window, MSX[242]);
  XwSetSizes(icons_window, 110, 93, 94, 4699, 0, IconsState::kSlot);
  // The last pixel line of a slot is only its rule, so a window one pixel short still holds the
  // slot in full; the + 1 allows for that.
  const int nl = std::max(1, (height + 1) / IconsState::kSlot);
  XwScrollBar(icons_window, kScrollId, width - 16, 0, 16, height, 0x30000 | kOn, 0, 0, 1, nl, 0);
  XwShow(icons_window, 1);
  return height;
}

// Same order as in PanelClose: with the pointer already null, IconsCallback ignores events that
// come during destruction.
void IconsDestroy() {
  XwWindow* w = icons_window;
  icons_window = nullptr;
  if (w) XwDestroy(w);
}

// With cn icons the positions run from 0 to cn - 1; an empty list gives 0 to 0 instead of a
// negative end.
void IconsScroll(int cn, int nl, int sl) {
  if (!icons_window) return;
  if (XwWindow* bar = XwFind(icons_window, kScrollId)) XwSetScrollRange(bar, 0, std::max(0, cn - 1), 1, nl, sl);
}

// Slot k shows the area numbered st.list[st.sl + k], so scrolling only changes sl. Slots past the
// end of the list are cleared, which removes icons left from a longer list.
void IconsRedraw() {
  XwWindow* w = icons_window;
  if (!w) return;
  const IconsState& st = Icons;
  XwPush(w);
  for (int k = 0; k < st.nl; ++k) {
    const int y = k * IconsState::kSlot;
    if (st.sl + k < st.cn) {
      const ImageRec* a = &A[st.list[st.sl + k]];
      if (a->area.thumbnail) XwPutImageData(3, y + 3, areas::kThumb, areas::kThumb, a->area.thumbnail);
    } else {
      XwClear(0, y, IconsState::kSlot, IconsState::kSlot);
    }
    XwSetColor(0x808080);
    // Ends at width - 17, just left of the 16 pixel scroll bar.
    XwDrawLine(0, y + IconsState::kSlot - 1, w->width - 17, y + IconsState::kSlot - 1);
  }
  XwPop();
}

const AreaIconsOps kIconsUi = {IconsCreate, IconsDestroy, IconsScroll, IconsRedraw};

}  // namespace

XwWindow* AreaIconsWindow() { return icons_window; }

// ---------------------------------------------------------------------------
// The area tool's popup menu

static int AreaPopupToolkit() {
  // Active_area indexes A below, so anything outside 0 to Next_area - 1 yields no menu and the
  // answer 0.
  if (Active_area < 0 || Active_area >= Next_area) return 0;
  const ImageRec* a = &A[Active_area];
  // The position in this table is the place_op value, so its order must stay in step with the
  // operations, and with the same table in BuildAreaToolbar.
  static const int kOpMessages[7] = {227, 230, 231, 228, 229, 232, 663};
  static XwMenuItem place[8];
  static XwMenuItem pivot[3];
  static XwMenuItem menu[11];
  for (int k = 0; k < 7; ++k) {
    uint32_t flags = XM_RADIO_ITEM | (a->area.place_op == k ? XM_CHECKED : 0);
    // Only the first two operations are open to an area that does not mix, the same two that
    // place_func_simple offers on the toolbar. The ids run from 353 to 359.
    if (k >= 2 && !a->area.mixable) flags |= XM_DISABLED;
    place[k] = {MSX[kOpMessages[k]], flags, 353 + k, nullptr};
  }
  place[7] = {nullptr, 0, 0, nullptr};
  pivot[0] = {MSX[676], 0, 50, nullptr};
  pivot[1] = {MSX[677], 0, 81, nullptr};
  pivot[2] = {nullptr, 0, 0, nullptr};
  menu[0] = {MSX[235], 0, 58, nullptr};
  menu[1] = {MSX[236], 0, 59, nullptr};
  menu[2] = {MSX[237], 0, 57, nullptr};
  menu[3] = {MSX[238], 0, 360, nullptr};
  menu[4] = {MSX[70], 0, XwSubMenu(pivot), nullptr};
  menu[5] = {"", 0, 0, nullptr};
  menu[6] = {MSX[239], 0, 361, nullptr};
  menu[7] = {"", 0, 0, nullptr};
  menu[8] = {MSX[240], 0, XwSubMenu(place), nullptr};
  menu[9] = {nullptr, 0, 0, nullptr};
  const int id = XwPopupMenu(menu);
  // Zero and negative results both come back as 0, meaning nothing was chosen.
  return id > 0 ? id : 0;
}

// ---------------------------------------------------------------------------
// The area tool's toolbar: short text buttons stand in for the icon set, as
// on the main toolbar; the operation list sets the active area's operation.

namespace {

constexpr uint32_t kToolWidth = 24;
// The width shares one word with the item kind, so it must stay small enough not to touch the
// kind's bits.
XwToolbarItem Tool(int code, const char* text) { return {XTB_KIND(XTB_TEXT) | kToolWidth, text, code, nullptr}; }
XwToolbarItem Gap() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }

// One entry more than there are texts, so that a null ends each list. These arrays have static
// storage because the toolbar items keep pointers to them.
const char* place_func[8] = {};
const char* place_func_simple[3] = {};
XwMenuItem iconify_menu[3] = {};
XwToolbarItem TB_Area[40] = {};

void BuildAreaToolbar() {
  static const int kOps[7] = {227, 230, 231, 228, 229, 232, 663};
  for (int k = 0; k < 7; ++k) place_func[k] = MSX[kOps[k]];
  place_func_simple[0] = MSX[227];
  place_func_simple[1] = MSX[230];
  iconify_menu[0] = {MSX[457], 0, 361, nullptr};
  iconify_menu[1] = {MSX[458], 0, 510, nullptr};
  iconify_menu[2] = {nullptr, 0, 0, nullptr};
  const XwToolbarItem items[] = {
      Tool(24, "Op"), Tool(25, "Sv"), Gap(), Gap(), Tool(137, "Un"), Tool(138, "Re"), Gap(), Gap(),
      Tool(140, "Rp"), Tool(45, "Mk"), Tool(139, "Gr"), Tool(50, "Pv"), Gap(), Gap(),
      Tool(57, "Rl"), Tool(58, "Ro"), Tool(59, "Rs"), Tool(60, "Mi"), Gap(), Gap(),
      Tool(79, "Du"), Tool(176, "LA"), Tool(177, "L1"), Tool(178, "L2"), Gap(), Gap(),
      Tool(179, "Tr"), Gap(), {XTB_KIND(XTB_COMBO) | 110, place_func, 362, nullptr}, Gap(), Gap(),
      {XTB_KIND(XTB_TEXT) | kToolWidth, "Ic", 361, iconify_menu}, Tool(73, "Rm"),
  };
  // The strict comparison keeps one place free for the zero entry that ends the bar. The 33 items
  // and that entry now take 34 of the 40 places.
  static_assert(sizeof items / sizeof items[0] < sizeof TB_Area / sizeof TB_Area[0]);
  int n = 0;
  for (const XwToolbarItem& item : items) TB_Area[n++] = item;
  TB_Area[n] = {0, nullptr, 0, nullptr};
}

// The operation list as the active area has it: its texts by whether the
// area mixes, its value the area's operation, usable only on layered or
// grey images.
void SyncAreaToolbar() {
  // Does nothing without a main window, a valid active area or the operation list on the bar, so
  // it can be called whichever toolbar is showing.
  XwWindow* main = Gl.main_window;
  if (!main || Active_area < 0 || Active_area >= Next_area) return;
  XwWindow* list = XwGetToolbarItem(main, 362);
  if (!list) return;
  const ImageRec* a = &A[Active_area];
  const bool layered_or_grey = Image.n_layers > 0 || Image.image_type == IMG_TYPE_GREYS;
  // The texts are set before the value, since the value is a position in the list just chosen.
  XwSetText(list, a->area.mixable ? place_func : place_func_simple);
  XwSetValue(list, a->area.place_op);
  XwEnable(list, layered_or_grey ? 1 : 0);
}

// Code 0 takes the toolbar down and 1 puts it up; any other code only brings the operation list up
// to date, which 1 does as well.
void AreaToolbarToolkit(int code) {
  if (code == 0) {
    SetToolbar(nullptr, nullptr);
    return;
  }
  if (code == 1) {
    // A zero first word means the table has not been filled yet, since a real tool always carries
    // its width there. The table is thus built once, on first use.
    if (!TB_Area[0].word) BuildAreaToolbar();
    // A bar that is already showing is not set up again.
    if (MNU_ShownToolbar != TB_Area) SetToolbar(TB_Area, SHUI_ToolbarToLoop);
  }
  SyncAreaToolbar();
}

}  // namespace

// ---------------------------------------------------------------------------
// Circular placing dialog

namespace {

constexpr int kCircleOk = 185, kCircleCancel = 186, kCircleUnits = 306;

void CircleText(XwWindow* w, int id, const char* text) {
  // Where a control has a companion, the text belongs to that one. CircleGet makes the same
  // choice, so both always reach the same box.
  if (XwWindow* c = XwFind(w, id)) XwSetText(c->companion ? c->companion : c, text);
}

// Returns the caller's buffer so the call can sit inside an expression. If the control is not
// found the text is empty, which atoi turns into 0.
const char* CircleGet(XwWindow* w, int id, char* text, size_t size) {
  text[0] = 0;
  if (XwWindow* c = XwFind(w, id)) XwGetText(c->companion ? c->companion : c, text, size);
  return text;
}

// Returns 1 for OK and 0 for any other ending. The request is edited in place, so it may have
// changed after a cancel too, and the caller must go by the return value.
int CircleDialogToolkit(CircleRequest* rq) {
  // Static, so the unit chosen last time is offered again through set_default_unit.
  static int unit = 0;
  unit = set_default_unit(unit);
  // The offsets are half of the 250 by 220 window, which centres the dialog on the pointer.
  const int x = Gl.main_x + Gl.pointer_x - 125, y = Gl.main_y + Gl.pointer_y - 110;
  XwWindow* w = XwCreate(-221, x, y, 250, 220, nullptr);
  if (!w) return 0;
  XwSetTitle(w, MSX[734]);
  XwLabel(w, MSX[266], 0, 5, 5, 100, 24, kOn);
  XwEditBox(w, "", 368, 105, 5, 70, 24, kOn);
  XwEditBox(w, "", 369, 175, 5, 70, 24, kOn);
  XwLabel(w, MSX[265], 0, 5, 35, 170, 24, kOn);
  XwEditBox(w, "", 366, 175, 35, 70, 24, kOn);
  XwLabel(w, MSX[617], 0, 5, 65, 170, 24, kOn);
  XwEditBox(w, "12", 370, 175, 65, 70, 24, kOn);
  XwLabel(w, MSX[618], 0, 5, 95, 170, 24, kOn);
  XwEditBox(w, "12", 371, 175, 95, 70, 24, kOn);
  CreateUnitsWidget(w, 5, 125, 170, 70, 0, unit, 0);
  XwCheckBox(w, MSX[619], 58, 5, 160, kOn, rq->rotate ? 1 : 0);
  XwButton(w, MSX[52], kCircleOk, w->width - 200, w->height - 30, 95, 24, kOn, 0);
  XwButton(w, MSX[41], kCircleCancel, w->width - 100, w->height - 30, 95, 24, kOn, 0);
  // The request holds pixels; this shows the centre and radius in the current unit.
  auto show = [&] {
    char text[64];
    CircleText(w, 368, strunit(text, rq->cx, unit));
    CircleText(w, 369, strunit(text, rq->cy, unit));
    CircleText(w, 366, strunit(text, rq->radius, unit));
  };
  show();
  XwShow(w, 1);
  int accepted = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) break;
    if (type == XE_EDIT_RETURN) {
      char text[64];
      CircleGet(w, Inp.item, text, sizeof text);
      // The typed length is converted to pixels with the current unit, and show() then writes back
      // what was understood.
      if (Inp.item == 366) rq->radius = strtopixel(text, unit);
      else if (Inp.item == 368) rq->cx = strtopixel(text, unit);
      else if (Inp.item == 369) rq->cy = strtopixel(text, unit);
      show();
    } else if (type == XE_CONTROL) {
      if (Inp.item == kCircleOk) {
        accepted = 1;
        break;
      }
      if (Inp.item == kCircleCancel) break;
      if (Inp.item == kCircleUnits) {
        // Only the display changes: the pixel values in rq stay as they are and are printed again
        // in the new unit.
        unit = change_unit(unit);
        show();
      }
    }
  }
  char text[64];
  // The controls must be read before XwDestroy removes them. Text that does not begin with a
  // number gives 0 here.
  rq->divisions = std::atoi(CircleGet(w, 370, text, sizeof text));
  rq->copies = std::atoi(CircleGet(w, 371, text, sizeof text));
  if (XwWindow* c = XwFind(w, 58)) rq->rotate = XwGetValue(c) ? 1 : 0;
  XwDestroy(w);
  Inp.type = 0;
  return accepted;
}

}  // namespace

// Hooks this file's functions into the area rules, which reach them through these tables and
// function pointers. The two tables are passed by address and have static storage, so they stay
// valid for the whole run.
void ZK_InstallAreaWindows() {
  TraspPanel_Set(&kPanelUi);
  AreaIcons_Set(&kIconsUi);
  CirclePlace_Dialog = CircleDialogToolkit;
  AreaPopup = AreaPopupToolkit;
  AreaToolbar = AreaToolbarToolkit;
  AreaPivotButton = [](int state) {
    // Item 50 is the "Pv" button of the area toolbar.
    if (Gl.main_window) XwSetToolbarItem(Gl.main_window, 50, state);
  };
}
