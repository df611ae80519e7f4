// The tools beside the design through the toolkit: the second view's window,
// the navigator, the layer-properties dialog, the text-box editor and the
// resolution dialog. Their rules live in view2.cpp, coords.cpp,
// layerdialogs.cpp (image store), textboxes.cpp and mask.cpp; each window
// here is made, fed its events and closed by small functions that the modal
// loops and the tests share.
#include "design/shell/tools_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layerdialogs.h"
#include "design/shell/coords.h"
#include "design/shell/mask.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/textboxes.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Looks at direct children only and returns the first one with the id. A null window or an unknown
// id gives null, and most callers test for that, so a dialog may leave a control out.
XwWindow* Child(XwWindow* w, int id) {
  if (!w) return nullptr;
  for (int i = 0; i < w->nchild; ++i)
    if (w->children[i] && w->children[i]->id == id) return w->children[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Second view

void Show2nd(const uint32_t* pixels, int x, int y, int w, int h) {
  XwWindow* win = Gl.second_view_window;
  if (!win || !pixels) return;
  XwPush(win);
  // Rows go out one at a time because they lie SCRX2 pixels apart in the buffer, not w. The same x
  // and y address buffer and window: with SCRX2 at 1000, x 10, y 2 and k 1 the source starts at
  // pixel 3010.
  for (int k = 0; k < h; ++k)
    XwPutImageData(x, y + k, w, 1, pixels + static_cast<size_t>(y + k) * SCRX2 + x);
  XwFlush();
  XwPop();
}

// ---------------------------------------------------------------------------
// Navigator

struct Navigator {
  // Null means the navigator is closed; the functions here test it before they touch the window.
  XwWindow* window = nullptr;
  NavigatorGeometry g{};
  std::vector<uint32_t> thumb;
  // The view's frame in the thumbnail as x, y, width, height. NavDraw refills it and the mouse
  // tests read it, so they work against the frame as last drawn, without the drag offset.
  int rect[4] = {0, 0, 0, 0};
  int inside = 0;
  // start_x and start_y hold the pointer at the press; dx and dy hold the whole offset since then,
  // not the step between two motion events.
  int dragging = 0, start_x = 0, start_y = 0, dx = 0, dy = 0;
} nav;

// Must run again after any change of nav.g, because NavDraw takes the size of the pixel block from
// nav.g and not from the vector. Negative sizes count as 0 and leave the vector empty, which
// NavDraw skips.
void NavBuild() {
  nav.thumb.assign(static_cast<size_t>(std::max(nav.g.thumb_w, 0)) * std::max(nav.g.thumb_h, 0), 0x808080u);
  NAV_Thumbnail(nav.g, nav.thumb.data());
}

// Draws the outline pixel by pixel in one closed loop: top, right, bottom backwards, left upwards.
// Unless solid is set, six white pixels alternate with six black ones.
void NavDashedRect(int x, int y, int w, int h, int solid) {
  auto dot = [&](int px, int py, int k) {
    const uint32_t c = solid ? 0xFFFFFFu : ((k / 6) % 2 ? 0u : 0xFFFFFFu);
    XwBox(px, py, 1, 1, c);
  };
  // k runs on from edge to edge, so the dashes carry on round the corners. With w at 10 the top
  // edge uses k 0 to 9, and the right edge starts with k 10, still in the black dash of 6 to 11.
  int k = 0;
  for (int i = 0; i < w; ++i) dot(x + i, y, k++);
  for (int i = 0; i < h; ++i) dot(x + w - 1, y + i, k++);
  for (int i = w - 1; i >= 0; --i) dot(x + i, y + h - 1, k++);
  for (int i = h - 1; i >= 0; --i) dot(x, y + i, k++);
}

// Reads the frame afresh on every call and adds dx and dy on top, so outside a drag both must be 0
// or the frame appears in the wrong place. The outline is solid while dragging and dashed
// otherwise.
void NavDraw() {
  if (!nav.window) return;
  XwPush(nav.window);
  if (!nav.thumb.empty()) XwPutImageData(0, 0, nav.g.thumb_w, nav.g.thumb_h, nav.thumb.data());
  NAV_ViewRect(nav.g, nav.rect);
  if (NAV_ShowsPart())
    NavDashedRect(nav.rect[0] + nav.dx, nav.rect[1] + nav.dy, std::max(nav.rect[2], 1), std::max(nav.rect[3], 1),
                  nav.dragging);
  XwFlush();
  XwPop();
}

int NavCallback(int type);

// Does nothing when the window is open already or the image has no rows. The remembered window
// size is the input for the thumbnail's geometry, and rec.open is set only once the window exists.
void NavOpen() {
  if (nav.window || !ImageHasRows(&Image)) return;
  PrefsWindowRec& rec = Cfg.win_navigator;
  nav.g = NAV_Geometry(Image.width, Image.height, Image.repeat_view, rec.width, rec.height);
  if (nav.g.thumb_w <= 0 || nav.g.thumb_h <= 0) return;
  nav.window = XwCreate(-94, rec.x, rec.y, nav.g.thumb_w, nav.g.thumb_h, NavCallback);
  if (!nav.window) return;
  const uint32_t grey = 0x808080;
  XwSetGround(nav.window, &grey, 1);
  NavBuild();
  XwSetTitle(nav.window, MSX[479]);
  // Freely resizable; the size limits would otherwise shrink a new window.
  XwSetSizes(nav.window, 1, 1, 0, 0, 1, 1);
  // Place and size are given once more after the limits have been lifted, so that the window
  // really gets the thumbnail's size.
  XwMove(nav.window, rec.x, rec.y, nav.g.thumb_w, nav.g.thumb_h);
  XwShow(nav.window, 1);
  rec.open = 1;
  NavDraw();
}

void NavClose() {
  if (!nav.window) return;
  XwDestroy(nav.window);
  // Resetting the whole record drops the window pointer, the thumbnail and any drag under way in
  // one step, so a later NavOpen starts from nothing.
  nav = Navigator{};
  Cfg.win_navigator.open = 0;
}

// Returns 0 for events it has dealt with and hands any other type back unchanged.
int NavCallback(int type) {
  switch (type) {
    case XE_CLOSE: NavClose(); return 0;
    case XE_EXPOSE:
      if (Inp.detail == 0) NavDraw();
      return 0;
    case XE_CONFIGURE: {
      if (!nav.window) return 0;
      PrefsWindowRec& rec = Cfg.win_navigator;
      rec.x = nav.window->x;
      rec.y = nav.window->y;
      // A plain move only stores the position. The costly rebuild of the thumbnail runs when the
      // window's size differs from that of the thumbnail.
      if (nav.window->width != nav.g.thumb_w || nav.window->height != nav.g.thumb_h) {
        rec.width = nav.window->width;
        rec.height = nav.window->height;
        NAV_Resize(&nav.g, nav.window->width, nav.window->height);
        NavBuild();
        NavDraw();
      }
      return 0;
    }
    case XE_MOTION:
      // While dragging only the outline follows the pointer; the image view itself is redrawn on
      // release.
      if (nav.dragging) {
        nav.dx = Inp.x - nav.start_x;
        nav.dy = Inp.y - nav.start_y;
        NavDraw();
        return 0;
      }
      // The bounds are strict: with the frame at x 10 and 20 wide, pointer positions 11 to 29
      // count as inside. When NAV_ShowsPart gives 0 there is no frame to grab.
      nav.inside = NAV_ShowsPart() && Inp.x > nav.rect[0] && Inp.x < nav.rect[0] + nav.rect[2] &&
                   Inp.y > nav.rect[1] && Inp.y < nav.rect[1] + nav.rect[3];
      XwSetCursor(nav.window, nav.inside ? 7 : 0);
      return 0;
    case XE_PRESS1:
      // Tested again at the press instead of relying on the last motion event, which may be older
      // than the current frame.
      nav.inside = NAV_ShowsPart() && Inp.x > nav.rect[0] && Inp.x < nav.rect[0] + nav.rect[2] &&
                   Inp.y > nav.rect[1] && Inp.y < nav.rect[1] + nav.rect[3];
      if (nav.inside) {
        nav.dragging = 1;
        nav.start_x = Inp.x;
        nav.start_y = Inp.y;
        nav.dx = nav.dy = 0;
      }
      return 0;
    case XE_RELEASE:
      if (nav.dragging) {
        // The final offset comes from the release position itself, so movement after the last
        // motion event still counts.
        nav.dx = Inp.x - nav.start_x;
        nav.dy = Inp.y - nav.start_y;
        nav.dragging = 0;
        NAV_Drop(nav.g, nav.rect, nav.dx, nav.dy);
        // Cleared before the redraw, since NavDraw adds the offset to a frame it reads anew; a
        // leftover offset would shift it again.
        nav.dx = nav.dy = 0;
        DisplayImage(3);
        NavDraw();
      }
      return 0;
    case ' ':
    case XE_TIMER:
      SH_HideWindow(nav.window);
      return 0;
    default: return type;
  }
}

}  // namespace

XwWindow* NAV_Window() { return nav.window; }

namespace {

// Handles the navigator's operations: 3 opens, 4 closes, 6 refreshes and 7 toggles. Other numbers
// are ignored, and the current event type is returned in every case.
int OrientToolkit(int op) {
  switch (op) {
    case 3: NavOpen(); break;
    case 4: NavClose(); break;
    case 6:
      if (!nav.window) break;
      // Compares the extent for the image as it is now with the one the window was built for. A
      // difference closes the window rather than redrawing it with old geometry. From the trial
      // geometry for 400 x 400 only the extent is used.
      if (NAV_Geometry(Image.width, Image.height, Image.repeat_view, 400, 400).extent_w != nav.g.extent_w ||
          NAV_Geometry(Image.width, Image.height, Image.repeat_view, 400, 400).extent_h != nav.g.extent_h) {
        NavClose();
        break;
      }
      NavBuild();
      NavDraw();
      break;
    case 7:
      if (nav.window) NavClose();
      else NavOpen();
      break;
    default: break;
  }
  return Inp.type;
}

// ---------------------------------------------------------------------------
// Layer properties

const char* const kLevels[] = {"2", "4", "8", "16", "32", "64", "128", "256", nullptr};

// State of the one layer-properties window. The dialog record d is borrowed: it is never freed
// here and must outlive the window.
struct LayerWindow {
  XwWindow* window = nullptr;
  LayerDialog* d = nullptr;
  // Pointers into the strings of d->screens, closed by a null entry. They dangle if that list
  // changes while the window is open.
  std::vector<const char*> screens;
} lw;

// Brings the controls in line with d->work; controls that do not exist are skipped. The screen
// combo box is not touched, as its selection is set when it is made.
void LayerFill() {
  LayerDialog* d = lw.d;
  XwWindow* w = lw.window;
  if (!d || !w) return;
  if (XwWindow* c = Child(w, 311)) XwSetText(c, d->work.name);
  if (XwWindow* c = Child(w, 221)) XwSetValue(c, LP_Swatch(d));
  if (XwWindow* c = Child(w, 217)) XwSetValue(c, d->work.opacity);
  char text[16];
  std::snprintf(text, sizeof text, "%d", d->work.opacity);
  if (XwWindow* c = Child(w, 21217)) XwSetText(c, text);
  // A level count of 0 is shown as an empty field, not as the digit 0.
  if (d->work.levels) std::snprintf(text, sizeof text, "%d", d->work.levels);
  else text[0] = 0;
  // A combo box with an edit field keeps its text in the companion window, so the text goes there
  // when there is one.
  if (XwWindow* c = Child(w, 392)) XwSetText(c->companion ? c->companion : c, text);
  if (XwWindow* c = Child(w, 331)) XwSetText(c, d->work.curve_name);
}

}  // namespace

// Closes any earlier window first, so at most one is open. lw.d is set before the window is made;
// after a failure it stays set until LPW_Close, and LPW_Event checks both.
XwWindow* LPW_Create(LayerDialog* d) {
  LPW_Close();
  lw.d = d;
  // Roughly centres the 445 x 155 window on the pointer: 222 and 77 are half its width and height.
  // The position is held at 0 or more on both axes.
  const int x = std::max(0, Inp.root_x - 222), y = std::max(0, Inp.root_y - 77);
  XwWindow* w = XwCreate(-221, x, y, 445, 155, nullptr);
  if (!w) return nullptr;
  lw.window = w;
  XwSetTitle(w, MSX[d->mode == 2 ? 738 : 759]);
  lw.screens.clear();
  for (const std::string& s : d->screens) lw.screens.push_back(s.c_str());
  lw.screens.push_back(nullptr);
  // Entry 0 stays selected when no name equals the layer's screen. The loop stops one short of the
  // end to keep the null entry away from strcmp.
  int screen = 0;
  for (size_t i = 0; i + 1 < lw.screens.size(); ++i)
    if (std::strcmp(lw.screens[i], d->work.screen) == 0) screen = static_cast<int>(i);
  const int ox = 5, oy = 5;
  XwLabel(w, MSX[62], 22311, ox, oy, 65, 24, 0x1B0200);
  XwEditBox(w, "", 311, ox + 65, oy, 370, 24, 0x30000);
  XwLabel(w, MSX[352], 22221, ox, oy + 30, 65, 24, 0x1B0200);
  XwColor(w, "", 221, ox + 65, oy + 30, 70, 24, 0x30000, 0x808080);
  XwLabel(w, MSX[497], 0, ox + 135, oy + 30, 80, 24, 0x1B0200);
  XwComboBox(w, lw.screens.data(), 312, ox + 215, oy + 30, 220, 24, 0x30000, screen);
  XwLabel(w, MSX[203], 0, ox, oy + 60, 65, 24, 0x1B0200);
  // Entry 5, "64", is only the starting selection; LayerFill then writes the layer's own level
  // count into the field.
  XwComboBox(w, kLevels, 392, ox + 65, oy + 60, 70, 24, 0x230000, 5);
  XwLabel(w, MSX[333], 0, ox + 135, oy + 60, 80, 24, 0x1B0200);
  XwEditBox(w, "", 331, ox + 215, oy + 60, 195, 24, 0x130000);
  XwButton(w, "x", 175, ox + 411, oy + 60, 24, 24, 0x30000, 0);
  XwLabel(w, MSX[366], 0, ox, oy + 90, 65, 24, 0x1B0200);
  XwSlider(w, 217, ox + 65, oy + 90, 325, 24, 0x30000, -100, 100, d->work.opacity);
  XwEditBox(w, "", 21217, ox + 395, oy + 90, 40, 24, 0x30000);
  XwButton(w, MSX[d->mode == 2 ? 474 : 52], 185, w->width - 190, w->height - 30, 90, 24, 0x30000, 0);
  XwButton(w, MSX[d->mode == 2 ? 297 : 41], 186, w->width - 95, w->height - 30, 90, 24, 0x30000, 0);
  // With several layers at once, the name and the colour are disabled along with their labels,
  // while the other settings stay open to change.
  if (d->several)
    for (int id : {22311, 311, 22221, 221})
      if (XwWindow* c = Child(w, id)) XwEnable(c, 0);
  LayerFill();
  XwShow(w, 1);
  return w;
}

// Handles one event and returns 1 when the dialog is over, 0 to go on. It never destroys the
// window; that is left to LPW_Close. With no window it returns 1, so a loop around it ends.
int LPW_Event(int type) {
  LayerDialog* d = lw.d;
  XwWindow* w = lw.window;
  if (!d || !w) return 1;
  if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) {
    LP_Cancel(d);
    return 1;
  }
  const int id = Inp.item;
  char text[300] = "";
  auto field_text = [&](int control) {
    XwWindow* c = Child(w, control);
    if (c) XwGetText(c->companion ? c->companion : c, text, sizeof text);
  };
  // Return in an edit field and a choice in either combo box end up in the same call: the value is
  // turned into text and LP_Text gets it with the control's id.
  if (type == XE_EDIT_RETURN || (type == XE_CONTROL && (id == 312 || id == 392))) {
    if (id == 312 && type == XE_CONTROL) {
      // The list's size includes the closing null, hence k + 1: with three screens the size is 4
      // and k may be 0 to 2. Any other index gives an empty text.
      const int k = Child(w, 312) ? XwGetValue(Child(w, 312)) : 0;
      std::snprintf(text, sizeof text, "%s", k >= 0 && k + 1 < static_cast<int>(lw.screens.size()) ? lw.screens[static_cast<size_t>(k)] : "");
    } else if (id == 392 && type == XE_CONTROL) {
      const int k = Child(w, 392) ? XwGetValue(Child(w, 392)) : -1;
      // A valid index picks from the eight fixed counts, so 3 gives "16". Any other value means
      // the text in the field itself is taken.
      if (k >= 0 && k < 8) std::snprintf(text, sizeof text, "%s", kLevels[k]);
      else field_text(392);
    } else {
      field_text(id);
    }
    LP_Text(d, id, text);
    // A typed opacity has a slider beside it, so the controls are filled again from d->work to
    // keep the two in step.
    if (id == 21217) LayerFill();
    return 0;
  }
  if ((type == XE_SCROLL_END || type == XE_SCROLL_TRACK) && id == 217) {
    // The last argument is true only when the slider is let go, which lets LP_Slider tell the end
    // of a drag from its steps. Only the number box is rewritten here, not the slider being
    // dragged.
    LP_Slider(d, static_cast<int>(Inp.detail), type == XE_SCROLL_END);
    char number[16];
    std::snprintf(number, sizeof number, "%d", d->work.opacity);
    if (XwWindow* c = Child(w, 21217)) XwSetText(c, number);
    return 0;
  }
  if (type != XE_CONTROL) return 0;
  switch (id) {
    case 175:
      LP_RemoveCurve(d);
      LayerFill();
      return 0;
    case 221: {
      // The colour panel works on a scratch entry, so d->work keeps its colour unless the panel
      // returns non-zero.
      ChartEntry colour{};
      colour.red = d->work.r;
      colour.green = d->work.g;
      colour.blue = d->work.b;
      if (ColorPanel(nullptr, &colour)) {
        d->work.r = colour.red;
        d->work.g = colour.green;
        d->work.b = colour.blue;
        LayerFill();
      }
      return 0;
    }
    case 331: {
      char path[ZEF_DIALOG_PATH] = "";
      char folder[ZEF_DIALOG_PATH];
      std::snprintf(folder, sizeof folder, "%s", ZK_OpenFolder);
      if (ZK_OpenFileDialog(MSX[634], path, folder, nullptr)) {
        char shown[40];
        LP_ChooseCurve(d, path, shown);
        LayerFill();
      }
      return 0;
    }
    case 185:
      // When LP_Apply returns 0 the dialog stays open and shows the working values again.
      if (LP_Apply(d)) return 1;
      LayerFill();
      return 0;
    case 186:
      LP_Cancel(d);
      return 1;
    default: return 0;
  }
}

// Can be called with nothing open. The window goes first and the list of screen names its combo
// box was given is dropped after it.
void LPW_Close() {
  if (lw.window) XwDestroy(lw.window);
  lw = LayerWindow{};
}

XwWindow* LPW_Window() { return lw.window; }

namespace {

int LayerPropertiesToolkit(LayerDialog* d) {
  XwPush(nullptr);
  XwWindow* w = LPW_Create(d);
  if (w)
    for (;;)
      if (LPW_Event(XwWaitEvent(w))) break;
  // Also needed when no window could be made, because LPW_Create has already stored d by then.
  LPW_Close();
  XwPop();
  // Clears the event that ended the dialog, so that it is not left in Inp for the code that runs
  // next.
  Inp.type = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Text-box editor

struct Editor {
  XwWindow* window = nullptr;
  int mode = 0;
  // drag_box is -1 when no box is held. moved separates a drag from a click: a release without any
  // movement starts editing.
  int drag_box = -1, start_col = 0, start_row = 0, start_x = 0, start_y = 0, moved = 0;
} ed;

// Measures the box as drawn, with macros expanded and the label in bold, then rounds up to whole
// cells plus one pixel for the closing line. With CH_W at 10, a content of 43 gives 51 and one of
// 40 gives 41.
int BoxWidth(int b) {
  const TextBoxRec& box = TextBox[b];
  char expanded[TB_EXPANDED];
  ExpandMacro(&box, expanded, sizeof expanded);
  int w = 2;
  if (box.part.label[0]) w += XwTextWidth(XWF_BOLD, box.part.label) + XwTextWidth(XWF_BOLD, ": ");
  w += XwTextWidth(XWF_NORMAL, expanded);
  // Half a cell of extra room for the caret while the box is being edited.
  if (box.edit) w += CH_W / 2;
  return (w + CH_W - 1) / CH_W * CH_W + 1;
}

// The offset of 7 is the same margin that DrawSheet uses for its grid, so box edges fall on grid
// lines. Drawing and hit testing both take their rectangle from here.
void BoxRect(int b, int* x, int* y, int* w, int* h) {
  *x = TextBox[b].part.column * CH_W + 7;
  *y = TextBox[b].part.row * CH_H + 7;
  *w = BoxWidth(b);
  *h = CH_H + 1;
}

void DrawBox(int b) {
  TextBoxRec& box = TextBox[b];
  int x, y, w, h;
  BoxRect(b, &x, &y, &w, &h);
  // The white fill covers the grid lines and any earlier box underneath.
  XwBox(x, y, w, h, 0xFFFFFF);
  int tx = x + 2;
  if (box.part.label[0]) {
    char label[80];
    std::snprintf(label, sizeof label, "%s: ", box.part.label);
    XwDrawText(XWF_BOLD, XT_LEFT, tx, y, w, h, label, 0, XC_NONE);
    tx += XwTextWidth(XWF_BOLD, label);
  }
  char expanded[TB_EXPANDED];
  ExpandMacro(&box, expanded, sizeof expanded);
  XwDrawText(XWF_NORMAL, XT_LEFT, tx, y, w, h, expanded, 0, XC_NONE);
  // Colour 255 marks the box being edited; 6579300 is 0x646464, a mid grey, for the others.
  XwSetColor(box.edit ? 255u : 6579300u);
  XwDrawRect(x, y, w - 1, h - 1);
  if (box.edit) {
    const char* s = box.edit == TB_EDIT_LABEL ? box.part.label : box.part.text;
    char head[64];
    // The caret's place is found by measuring the characters before the cursor, in bold for the
    // label and in the normal font for the text.
    std::snprintf(head, sizeof head, "%.*s", static_cast<int>(box.cursor), s);
    int cx = x + 2 + XwTextWidth(box.edit == TB_EDIT_LABEL ? XWF_BOLD : XWF_NORMAL, head);
    // The text begins after the label and its colon, so their width is added when the caret stands
    // in the text.
    if (box.edit == TB_EDIT_TEXT && box.part.label[0]) {
      char label[80];
      std::snprintf(label, sizeof label, "%s: ", box.part.label);
      cx += XwTextWidth(XWF_BOLD, label);
    }
    XwBox(cx, y + 2, 2, CH_H - 3, 0);
  }
}

// Repaints the whole sheet. Boxes are drawn in index order, so a later one covers an earlier one
// where they overlap.
void DrawSheet() {
  XwWindow* w = ed.window;
  if (!w) return;
  XwPush(w);
  XwBox(5, 5, TB_COLUMNS * CH_W + 5, TB_ROWS * CH_H + 5, 0xFFFFFF);
  XwSetColor(Q_RGB(192, 192, 192));
  // The loop includes TB_COLUMNS itself, because n columns need n + 1 lines to close the last one;
  // the same holds for the rows.
  for (int i = 0; i <= TB_COLUMNS; ++i) XwDrawLine(7 + i * CH_W, 7, 7 + i * CH_W, 7 + TB_ROWS * CH_H);
  for (int i = 0; i <= TB_ROWS; ++i) XwDrawLine(7, 7 + i * CH_H, 7 + TB_COLUMNS * CH_W, 7 + i * CH_H);
  for (int b = 0; b < N_TextBoxes; ++b) DrawBox(b);
  XwFlush();
  XwPop();
}

// Searches from the last box down, the reverse of the drawing order, so the box that is visible on
// top gets the click. Returns -1 when the point hits none.
int BoxAt(int px, int py) {
  for (int b = N_TextBoxes - 1; b >= 0; --b) {
    int x, y, w, h;
    BoxRect(b, &x, &y, &w, &h);
    if (px >= x && px < x + w && py >= y && py < y + h) return b;
  }
  return -1;
}

}  // namespace

XwWindow* TBW_Create(int mode) {
  TBW_Close();
  // The cell size is shared state that BoxRect, BoxWidth and DrawSheet build on, so it is set
  // before anything is measured or drawn.
  CH_W = 10;
  CH_H = XWF_BOLD ? XWF_BOLD->ascent + XWF_BOLD->descent : 16;
  // A height under 8 falls back to 16.
  if (CH_H < 8) CH_H = 16;
  if (TB_Open(mode) < 0) return nullptr;
  ed.mode = mode;
  // The width adds the margin of 7 on both sides. The height leaves room for the button row: the
  // grid ends at TB_ROWS * CH_H + 7 and the button starts 8 pixels below, at height - 30.
  const int width = TB_COLUMNS * CH_W + 14, height = TB_ROWS * CH_H + 45;
  const int x = Gl.main_x + (Gl.main_width - width) / 2, y = Gl.main_y + (Gl.main_height - height) / 2;
  ed.window = XwCreate(-221, std::max(0, x), std::max(0, y), width, height, nullptr);
  if (!ed.window) return nullptr;
  XwSetTitle(ed.window, MSX[431]);
  XwButton(ed.window, MSX[297], 126, width - 85, height - 30, 80, 24, 0x30000, 0);
  XwShow(ed.window, 1);
  DrawSheet();
  return ed.window;
}

// Returns 1 when the editor should close and 0 otherwise; the caller destroys the window. A press
// only notes the box, and the release decides whether it was a click or a drag.
int TBW_Event(int type) {
  if (!ed.window) return 1;
  if (type == 0 || type == XE_CLOSE || (type == XE_CONTROL && Inp.item == 126)) return 1;
  if (type == XE_EXPOSE) {
    if (Inp.detail == 0) DrawSheet();
    return 0;
  }
  if (type == XE_PRESS1) {
    const int b = BoxAt(Inp.x, Inp.y);
    if (b < 0) {
      TB_NewBox(Inp.x, Inp.y);
    } else {
      ed.drag_box = b;
      // The box's cell at the press is kept because TB_Drag gets the total offset from there.
      // Movements smaller than a cell thus add up instead of being lost between events.
      ed.start_col = TextBox[b].part.column;
      ed.start_row = TextBox[b].part.row;
      ed.start_x = Inp.x;
      ed.start_y = Inp.y;
      ed.moved = 0;
    }
    DrawSheet();
    return 0;
  }
  if (type == XE_MOTION && ed.drag_box >= 0 && (Inp.state & 1)) {
    if (TB_Drag(ed.drag_box, ed.start_col, ed.start_row, Inp.x - ed.start_x, Inp.y - ed.start_y)) {
      // Stays set until the next press, so a box dragged away and back to its old cell does not
      // start editing on release.
      ed.moved = 1;
      DrawSheet();
    }
    return 0;
  }
  if (type == XE_RELEASE && ed.drag_box >= 0) {
    if (!ed.moved) TB_StartEdit(ed.drag_box);
    ed.drag_box = -1;
    DrawSheet();
    return 0;
  }
  if (type == XK_BACKSPACE || type == XK_RETURN || type == XK_TAB || type == 521 || type == 527 || type == 529 ||
      (type >= 32 && type <= 255)) {
    // The sheet is repainted only when TB_Key returns non-zero.
    if (TB_Key(type)) DrawSheet();
    return 0;
  }
  return 0;
}

void TBW_Close() {
  if (ed.window) XwDestroy(ed.window);
  // Also forgets a drag in progress, so a box index from an earlier session cannot reach the next
  // one.
  ed = Editor{};
}

XwWindow* TBW_Window() { return ed.window; }

namespace {

int TextBoxEditorToolkit(int mode) {
  XwWindow* w = TBW_Create(mode);
  if (w)
    for (;;)
      if (TBW_Event(XwWaitEvent(w))) break;
  TBW_Close();
  Inp.type = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Resolution dialog

int ResolutionToolkit(ResolutionDialog* d) {
  // Works directly on the caller's record and returns 1 only for the confirm button. Edits are not
  // rolled back on closing, so the caller has to go by the result.
  XwPush(nullptr);
  XwWindow* w = XwCreate(-221, std::max(0, Inp.root_x - 135), std::max(0, Inp.root_y - 65), 270, 130, nullptr);
  if (!w) {
    // Balances the push above; each way out of this function needs its own pop.
    XwPop();
    return 0;
  }
  XwSetTitle(w, MSX[585]);
  XwLabel(w, MSX[598], 0, 5, 5, 100, 24, 0x1B0200);
  XwEditBox(w, "", 435, 105, 5, 80, 24, 0x130000);
  XwEditBox(w, "", 436, 185, 5, 80, 24, 0x130000);
  XwLabel(w, MSX[67], 0, 5, 35, 100, 24, 0x1B0200);
  XwEditBox(w, "", 368, 105, 35, 80, 24, 0x130000);
  XwEditBox(w, "", 369, 185, 35, 80, 24, 0x130000);
  XwLabel(w, MSX[66], 0, 5, 65, 100, 24, 0x1B0200);
  XwEditBox(w, "", 390, 105, 65, 80, 24, 0x30000);
  static const char* const kResUnits[] = {"ppm", "dpi", nullptr};
  XwComboBox(w, kResUnits, 401, 185, 65, 80, 24, 0x30000, d->resolution_unit == UNIT_DPI ? 1 : 0);
  XwCheckBox(w, MSX[584], 434, 5, w->height - 30, 0x30000, d->resample);
  XwButton(w, MSX[52], 185, w->width - 95, w->height - 30, 90, 24, 0x30000, 0);
  // Rewrites the fields and the state of the confirm button from d. It has to follow every change
  // to d, or the window would show old values.
  auto refresh = [&]() {
    ResolutionFields f;
    RES_Fields(d, &f);
    XwSetText(Child(w, 435), f.width_px);
    XwSetText(Child(w, 436), f.height_px);
    XwSetText(Child(w, 368), f.width);
    XwSetText(Child(w, 369), f.height);
    XwSetText(Child(w, 390), f.resolution);
    XwEnable(Child(w, 185), d->ok_enabled);
  };
  refresh();
  XwShow(w, 1);
  int accepted = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) break;
    if (type == XE_EDIT_RETURN) {
      char text[64] = "";
      if (Inp.item == 390) XwGetText(Child(w, 390), text, sizeof text);
      // Only the resolution field, 390, passes its text on. Return in another field calls
      // RES_Typed with null.
      RES_Typed(d, Inp.item == 390 ? text : nullptr);
      refresh();
    } else if (type == XE_CONTROL && Inp.item == 434) {
      d->resample = XwGetValue(Child(w, 434));
      RES_Typed(d, nullptr);
      refresh();
    } else if (type == XE_CONTROL && Inp.item == 401) {
      d->resolution_unit = XwGetValue(Child(w, 401)) ? UNIT_DPI : UNIT_PPM;
      refresh();
    } else if (type == XE_CONTROL && Inp.item == 185 && d->ok_enabled) {
      accepted = 1;
      break;
    }
  }
  XwDestroy(w);
  XwPop();
  return accepted;
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Coordinates panel

XwWindow* coords = nullptr;

// Rewrites the values from from_row down to row 3, so 1 leaves the top row alone. Control ids are
// 1000 + 2 * row + column: the second field of row 2 is 1005.
void CoordsFill(int from_row) {
  if (!coords) return;
  CoordsTexts t;
  CP_Texts(CP_Unit, Mouse.color == -1, &t);
  for (int row = from_row; row < 4; ++row)
    for (int k = 0; k < 2; ++k)
      if (XwWindow* c = Child(coords, 1000 + row * 2 + k)) XwSetText(c, t.text[row][k]);
}

void CoordsLabels() {
  int labels[4];
  CP_Labels(CP_Mode, labels);
  // Only the upper two labels are renamed here; rows 2 and 3 keep the text that CoordsOpen gave
  // them.
  for (int row = 0; row < 2; ++row)
    if (XwWindow* c = Child(coords, 900 + row)) XwSetText(c, MSX[labels[row]]);
}

int CoordsCallback(int type);

// The panel is either a child docked in the main window or a window of its own, depending on the
// stored flag. Its size is fixed, so the stored width and height are overwritten.
void CoordsOpen() {
  if (coords) return;
  PrefsWindowRec& rec = Cfg.win_coords;
  rec.width = 250;
  rec.height = 140;
  const bool docked = rec.flags & PREFS_WIN_DOCKED;
  if (docked) {
    coords = XwCreateDocked(Gl.main_window, 0, 0, 250, 140, CoordsCallback);
    if (coords) XwSetGround(coords, nullptr, 2);
  } else {
    coords = XwCreate(-222, rec.x, rec.y, 250, 140, CoordsCallback);
    if (coords) XwSetTitle(coords, MSX[477]);
  }
  if (!coords) return;
  Gl.coords_window = coords;
  int labels[4];
  CP_Labels(CP_Mode, labels);
  for (int row = 0; row < 4; ++row) {
    XwLabel(coords, MSX[labels[row]], 900 + row, 5, 24 * row + 5, 100, 24, 0x1B0200);
    XwEditBox(coords, "", 1000 + row * 2, 105, 24 * row + 5, 70, 24, 0x130200);
    XwEditBox(coords, "", 1001 + row * 2, 175, 24 * row + 5, 70, 24, 0x130200);
  }
  CreateUnitsWidget(coords, 5, 110, 170, 70, 0, CP_Unit, 0);
  CoordsFill(0);
  XwShow(coords, 1);
  // The layout is worked out last, once the panel exists, is shown and is entered in
  // Gl.coords_window.
  if (docked) SetWindowsLayout();
}

void CoordsClose() {
  if (!coords) return;
  // Both pointers are cleared before the layout runs again, so that it cannot come across the
  // destroyed window.
  const bool docked = Cfg.win_coords.flags & PREFS_WIN_DOCKED;
  XwDestroy(coords);
  coords = nullptr;
  Gl.coords_window = nullptr;
  Inp.type = 0;
  if (docked) SetWindowsLayout();
}

int CoordsCallback(int type) {
  switch (type) {
    case ' ':
    case XE_TIMER: SH_HideWindow(coords); return 0;
    case XE_CONFIGURE:
      // Only a free window's position is remembered; a docked panel leaves the stored one
      // untouched.
      if (coords && !(Cfg.win_coords.flags & PREFS_WIN_DOCKED)) {
        Cfg.win_coords.x = coords->x;
        Cfg.win_coords.y = coords->y;
      }
      return 0;
    case XE_CLOSE: CoordsPanel(4, 0); return 0;
    case XE_CONTROL:
      if (Inp.item == 306) {
        CP_Unit = change_unit(CP_Unit);
        CoordsFill(0);
      }
      return 0;
    default: return type;
  }
}

// Operation 2 renews labels and values, 3 opens, 4 closes, and 5 renews all values. Operation 6
// renews rows 1 to 3, and only in mode 0.
int CoordsWindowToolkit(int op) {
  switch (op) {
    case 2:
      if (coords) {
        CoordsLabels();
        CoordsFill(0);
      }
      break;
    case 3: CoordsOpen(); break;
    case 4: CoordsClose(); break;
    case 5:
      if (ImageHasRows(&Image)) CoordsFill(0);
      break;
    case 6:
      if (ImageHasRows(&Image) && CP_Mode == 0) CoordsFill(1);
      break;
    default: break;
  }
  // Closing an open panel has set Inp.type to 0 by this point, so operation 4 then returns 0.
  return Inp.type;
}

// ---------------------------------------------------------------------------
// Typed coordinates

int GetCoordsToolkit() {
  int unit = set_default_unit(CP_Unit);
  XwPush(nullptr);
  SH_SetCursor(0x402);
  XwWindow* w = XwCreate(-221, std::max(0, Inp.root_x - 135), std::max(0, Inp.root_y - 65), 270, 130, nullptr);
  if (!w) {
    // The failure path has to undo both the cursor and the push, just as the normal end does.
    SH_SetCursor(2048);
    XwPop();
    return 0;
  }
  XwSetTitle(w, MSX[477]);
  static const char* choices[4];
  choices[0] = MSX[70];
  choices[1] = MSX[266];
  choices[2] = MSX[662];
  choices[3] = nullptr;
  const bool area = Active_area >= 0;  // typed positions of an area: plain edit boxes
  XwComboBox(w, choices, 73, 105, 35, 80, 24, area ? 0x30000 : 0x230000, -1);
  XwComboBox(w, choices, 74, 185, 35, 80, 24, area ? 0x30000 : 0x230000, -1);
  XwLabel(w, MSX[577], 0, 5, 5, 98, 24, 0x1B0200);
  XwEditBox(w, "", 88, 105, 5, 80, 24, 0x130000);
  XwEditBox(w, "", 89, 185, 5, 80, 24, 0x130000);
  XwLabel(w, MSX[570], 0, 5, 35, 98, 24, 0x1B0200);
  XwButton(w, MSX[52], 185, w->width - 100, w->height - 30, 95, 24, 0x30000, 0);
  XwButton(w, MSX[297], 126, w->width - 200, w->height - 30, 95, 24, 0x30000, 0);
  CreateUnitsWidget(w, w->width - 205, w->height - 65, 120, 80, 0, unit, 0);
  // Gives the window that holds the text: the companion edit field if the combo box has one, else
  // the control itself.
  auto field = [&](int id) {
    XwWindow* c = Child(w, id);
    return c && c->companion ? c->companion : c;
  };
  auto fill = [&]() {
    char text[64];
    XwSetText(field(73), strunit(text, Gl.current_x, unit));
    XwSetText(field(74), strunit(text, Gl.current_y, unit));
    XwSetText(Child(w, 88), strunit(text, Gl.reference_x, unit));
    XwSetText(Child(w, 89), strunit(text, Gl.reference_y, unit));
  };
  fill();
  XwShow(w, 1);
  int result = 0;
  for (;;) {
    const int type = XwWaitEvent(w);
    // Leaves the result at 0. Gl.current_x and Gl.current_y are written as the fields change, so
    // they may have moved even then.
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) break;
    const int id = Inp.item;
    if (type == XE_CONTROL && (id == 73 || id == 74)) {
      const int choice = XwGetValue(Child(w, id));
      // A list choice is turned into a position from the pivot and the image's size on that axis,
      // then shown in the current unit.
      if (id == 73) Gl.current_x = GC_Choice(choice, Image.pivot_x, Image.width);
      else Gl.current_y = GC_Choice(choice, Image.pivot_y, Image.height);
      fill();
    } else if (type == XE_EDIT_RETURN && (id == 73 || id == 74)) {
      char text[64] = "";
      XwGetText(field(id), text, sizeof text);
      if (id == 73) {
        // Return in the first field only takes over x and keeps the dialog open; Return in the
        // second takes y and finishes.
        Gl.current_x = GC_Typed(text, unit, Gl.reference_x);
        fill();
      } else {
        // The typed y is worked out against the old reference point, which is why the reference is
        // moved to the new point only afterwards.
        Gl.current_y = GC_Typed(text, unit, Gl.reference_y);
        Gl.reference_x = Gl.current_x;
        Gl.reference_y = Gl.current_y;
        result = 1;
        break;
      }
    } else if (type == XE_CONTROL && id == 185) {
      // Confirmed as typed so far: the callers take the point from the
      // reference point as well.
      Gl.reference_x = Gl.current_x;
      Gl.reference_y = Gl.current_y;
      result = 1;
      break;
    } else if (type == XE_CONTROL && id == 126) {
      break;
    } else if (type == XE_CONTROL && id == 306) {
      unit = change_unit(unit);
      fill();
    }
  }
  SH_SetCursor(2048);
  XwDestroy(w);
  XwPop();
  return result;
}

// ---------------------------------------------------------------------------
// Grid dialog

int GridDialogToolkit() {
  // The fields write straight into the image's grid settings. There is no cancel: closing the
  // window keeps what was entered, and the result is always 0.
  ImageExtraRec* e = Image.extra;
  if (!e) return 0;
  XwPush(nullptr);
  XwWindow* w = XwCreate(-221, std::max(0, Inp.root_x - 135), std::max(0, Inp.root_y - 77), 270, 155, nullptr);
  if (!w) {
    XwPop();
    return 0;
  }
  XwSetTitle(w, MSX[576]);
  XwLabel(w, MSX[161], 0, 5, 5, 100, 24, 0x1B0200);
  XwEditBox(w, "", 428, 105, 5, 80, 24, 0x30200);
  XwEditBox(w, "", 429, 185, 5, 80, 24, 0x30200);
  XwLabel(w, MSX[67], 0, 5, 35, 100, 24, 0x1B0200);
  XwEditBox(w, "", 368, 105, 35, 80, 24, 0x30200);
  XwEditBox(w, "", 369, 185, 35, 80, 24, 0x30200);
  XwCheckBox(w, MSX[574], 430, 5, 95, 0x30000, e->grid_flags & 1);
  XwCheckBox(w, MSX[3], 431, 100, 95, 0x30000, (e->grid_flags >> 1) & 1);
  XwButton(w, MSX[161], 432, 5, 125, 90, 24, 0x30000, 0);
  XwButton(w, MSX[575], 433, 100, 125, 165, 24, 0x30000, 0);
  // Static, so the unit chosen last is used again the next time the dialog opens.
  static int unit = 0;
  unit = set_default_unit(unit);
  CreateUnitsWidget(w, w->width - 225, 65, 140, 80, 0, unit, 0);
  auto fill = [&]() {
    char text[64];
    XwSetText(Child(w, 428), strunit(text, e->grid_x, unit));
    XwSetText(Child(w, 429), strunit(text, e->grid_y, unit));
    XwSetText(Child(w, 368), strunit(text, e->grid_step_x, unit));
    XwSetText(Child(w, 369), strunit(text, e->grid_step_y, unit));
  };
  fill();
  XwShow(w, 1);
  for (;;) {
    const int type = XwWaitEvent(w);
    if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) break;
    const int id = Inp.item;
    if (type == XE_EDIT_RETURN) {
      char text[64] = "";
      XwGetText(Child(w, id), text, sizeof text);
      // One conversion serves all four fields. The origin takes the value as it is, while the
      // steps are held at 0 or more.
      const int v = strtopixel(text, unit);
      if (id == 428) e->grid_x = v;
      else if (id == 429) e->grid_y = v;
      else if (id == 368) e->grid_step_x = std::max(0, v);
      else if (id == 369) e->grid_step_y = std::max(0, v);
      // A redraw is only worth its cost when bit 1 of the flags, the box with id 431, is set.
      if (e->grid_flags & 2) DisplayImage(8);
    } else if (type == XE_CONTROL && id == 430) {
      // Clears bit 0 and sets it again from the box, leaving the other bits alone: flags of 3 with
      // the box switched off become 2.
      e->grid_flags = static_cast<uint8_t>((e->grid_flags & ~1u) | (XwGetValue(Child(w, 430)) ? 1u : 0u));
    } else if (type == XE_CONTROL && id == 431) {
      e->grid_flags = static_cast<uint8_t>((e->grid_flags & ~2u) | (XwGetValue(Child(w, 431)) ? 2u : 0u));
      DisplayImage(8);
    } else if (type == XE_CONTROL && id == 306) {
      unit = change_unit(unit);
      fill();
    } else if (type == XE_CONTROL && id == 432) {
      // The origin: one point clicked in the view.
      XwShow(w, 0);
      SH_Overlay(3);
      SH_SetCursor(0x5B5);
      VertexRec v[2] = {};
      // Any other ending than XE_PRESS1 leaves the origin as it was. The cursor and overlay calls
      // below run either way.
      if (SH_GetVertex(v, 0, 0, nullptr, 1) == XE_PRESS1) {
        e->grid_x = v[0].x;
        e->grid_y = v[0].y;
      }
      SH_SetCursor(2048);
      SH_Overlay(4);
      if (e->grid_flags & 2) DisplayImage(8);
      fill();
      XwShow(w, 1);
    } else if (type == XE_CONTROL && id == 433) {
      // A grid cell: a rectangle drawn in the view gives origin and step.
      XwShow(w, 0);
      VertexRec r[2] = {};
      if (SH_GetWindow(r)) {
        e->grid_x = r[0].x;
        e->grid_y = r[0].y;
        // Both corners belong to the cell, hence the + 1: a rectangle from x 10 to x 29 gives a
        // step of 20.
        e->grid_step_x = r[1].x - r[0].x + 1;
        e->grid_step_y = r[1].y - r[0].y + 1;
      }
      if (e->grid_flags & 2) DisplayImage(8);
      fill();
      XwShow(w, 1);
    }
  }
  XwDestroy(w);
  XwPop();
  return 0;
}

// ---------------------------------------------------------------------------
// Clear-overlap window

XwWindow* overlap = nullptr;

// With frame set the dividing lines are drawn too; a change of choice needs only the number and
// the swatches. Nothing is drawn without a window or layers.
void OverlapDraw(int frame) {
  XwWindow* w = overlap;
  if (!w || !Image.layers) return;
  XwPush(w);
  if (frame) {
    XwBox(0, 17, w->width, 1, 0x808080);
    XwBox(0, 41, w->width, 1, 0x808080);
    XwBox(69, 17, 1, 24, 0x808080);
  }
  char number[8];
  std::snprintf(number, sizeof number, "%d", CO_State.clear);
  XwBox(1, 19, 24, 22, 0xC0C0C0);
  XwDrawText(XWF_NARROW, XT_LEFT, 3, 19, 22, 22, number, 0, XC_NONE);
  const LayerRec& c = Image.layers[CO_State.clear];
  XwBox(25, 21, 38, 18, Q_RGB(c.r, c.g, c.b));
  // Layer 0 is left out. The limit of 64 comes from the bit mask in chosen, as a shift by 64 or
  // more is undefined.
  for (int k = 1; k < Image.n_layers && k < 64; ++k) {
    const LayerRec& l = Image.layers[k];
    // Swatches are 19 wide at a pitch of 21, so layer 1 starts at 75 and layer 2 at 96.
    // OverlapCallback uses the same numbers for its hit test, so both must change together.
    const int x = 54 + 21 * k;
    XwBox(x, 21, 19, 18, Q_RGB(l.r, l.g, l.b));
    if (CO_State.chosen & (uint64_t{1} << k)) {
      // Weighted brightness picks a mark that stands out: pure yellow comes to 226 and gets a
      // black tick, pure blue to 28 and gets a white one.
      const int bright = static_cast<int>(0.3 * l.r + 0.59 * l.g + 0.11 * l.b);
      XwDrawIcon(&IC_CHECK, x + 2, 23, 15, 14, bright > 128 ? 0u : 0xFFFFFFu, XC_NONE);
    }
  }
  XwFlush();
  XwPop();
}

// Called after each choice: redraws the swatches, has CO_Mark work out the new state, and lets the
// confirm button follow its result.
void OverlapChanged() {
  OverlapDraw(0);
  const int ok = CO_Mark();
  SetColormap(0x60);
  if (XwWindow* b = Child(overlap, 185)) XwEnable(b, ok);
}

int OverlapCallback(int type) {
  if (type == XE_EXPOSE) {
    if (Inp.detail == 0) OverlapDraw(1);
    return 0;
  }
  if (type == XE_PRESS1 && Inp.window == overlap) {
    // A click in the left part opens the list for the layer to clear. A result below 1 keeps the
    // present layer.
    if (Inp.y >= 18 && Inp.y < 42 && Inp.x < 70) {
      XwPopupLocation(overlap, 25, 21);
      const int layer = ColorsPopup(CO_State.clear, 0, 1, Image.n_layers);
      if (layer >= 1) CO_ChooseClear(layer);
      OverlapChanged();
      return 0;
    }
    if (Inp.y >= 21 && Inp.y < 39) {
      // The inverse of the swatch positions: x 96 to 114 gives layer 2, while 115 and 116 fall in
      // the gap and are refused. Points left of the first swatch give 0 or less.
      const int k = (Inp.x - 54) / 21;
      if (k >= 1 && Inp.x >= 54 + 21 * k && Inp.x < 54 + 21 * k + 19) {
        CO_Toggle(k);
        OverlapChanged();
      }
    }
    return 0;
  }
  return type;
}

}  // namespace

XwWindow* COW_Create() {
  // Room for the swatches, but at least 270 for the buttons: 9 layers would need 268 and get 270,
  // 12 layers get 334.
  const int w = std::max(22 * Image.n_layers + 70, 270), h = 85;
  // Centres the window on the image view. The view's position is relative to the main window, so
  // that window's own position is added.
  const int x = Gl.view_x + Gl.view_width / 2 - w / 2 + (Gl.main_window ? Gl.main_window->x : 0);
  const int y = Gl.view_y + Gl.view_height / 2 - 42 + (Gl.main_window ? Gl.main_window->y : 0);
  overlap = XwCreate(-221, std::max(0, x), std::max(0, y), w, h, OverlapCallback);
  if (!overlap) return nullptr;
  XwSetTitle(overlap, MSX[624]);
  XwButton(overlap, MSX[197], 0, 0, 0, 70, 18, 0x830000, 0);
  XwButton(overlap, MSX[625], 0, w - 70, 0, 70, 18, 0x830000, 0);
  XwButton(overlap, MSX[52], 185, w - 190, h - 30, 90, 24, 0x30000, 0);
  XwButton(overlap, MSX[41], 186, w - 95, h - 30, 90, 24, 0x30000, 0);
  // Confirming stays disabled until a choice has gone through OverlapChanged.
  XwEnable(Child(overlap, 185), 0);
  XwShow(overlap, 1);
  OverlapDraw(1);
  return overlap;
}

// Three results: 1 for confirmed, 0 for cancelled or no window, and -1 to keep waiting.
int COW_Event(int type) {
  if (!overlap) return 0;
  if (type == 0 || type == XE_CLOSE || type == XE_PRESS2) return 0;
  if (type == XE_CONTROL && Inp.item == 185) return 1;
  if (type == XE_CONTROL && Inp.item == 186) return 0;
  return -1;
}

void COW_Close() {
  if (overlap) XwDestroy(overlap);
  overlap = nullptr;
}

XwWindow* COW_Window() { return overlap; }

namespace {

int ClearOverlapToolkit() {
  XwWindow* w = COW_Create();
  // Starting at 0 makes a window that could not be created count as a cancel.
  int result = 0;
  if (w)
    for (;;) {
      result = COW_Event(XwWaitEvent(w));
      if (result >= 0) break;
    }
  COW_Close();
  return result > 0 ? 1 : 0;
}

}  // namespace

// Puts the functions above into the hooks through which the shell opens these windows. ops may be
// null; then only the navigator's entry is left out.
void ShellTools_UseToolkit(ShellUiOps* ops) {
  SH_Show2nd = Show2nd;
  if (ops) ops->orient = OrientToolkit;
  LP_Window = LayerPropertiesToolkit;
  SH_TextBoxEditorWindow = TextBoxEditorToolkit;
  SH_ResolutionDialogWindow = ResolutionToolkit;
  SH_CoordsPanelWindow = CoordsWindowToolkit;
  SH_GetCoordsWindow = GetCoordsToolkit;
  SH_GridDialogWindow = GridDialogToolkit;
  CO_Window = ClearOverlapToolkit;
}
