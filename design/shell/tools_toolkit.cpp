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

#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layerdialogs.h"
#include "design/shell/coords.h"
#include "design/shell/mask.h"
#include "design/shell/shell.h"
#include "design/shell/textboxes.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "toolkit/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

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
  for (int k = 0; k < h; ++k)
    XwPutImageData(x, y + k, w, 1, pixels + static_cast<size_t>(y + k) * SCRX2 + x);
  XwFlush();
  XwPop();
}

// ---------------------------------------------------------------------------
// Navigator

struct Navigator {
  XwWindow* window = nullptr;
  NavigatorGeometry g{};
  std::vector<uint32_t> thumb;
  int rect[4] = {0, 0, 0, 0};
  int inside = 0;
  int dragging = 0, start_x = 0, start_y = 0, dx = 0, dy = 0;
} nav;

void NavBuild() {
  nav.thumb.assign(static_cast<size_t>(std::max(nav.g.thumb_w, 0)) * std::max(nav.g.thumb_h, 0), 0x808080u);
  NAV_Thumbnail(nav.g, nav.thumb.data());
}

void NavDashedRect(int x, int y, int w, int h, int solid) {
  auto dot = [&](int px, int py, int k) {
    const uint32_t c = solid ? 0xFFFFFFu : ((k / 6) % 2 ? 0u : 0xFFFFFFu);
    XwBox(px, py, 1, 1, c);
  };
  int k = 0;
  for (int i = 0; i < w; ++i) dot(x + i, y, k++);
  for (int i = 0; i < h; ++i) dot(x + w - 1, y + i, k++);
  for (int i = w - 1; i >= 0; --i) dot(x + i, y + h - 1, k++);
  for (int i = h - 1; i >= 0; --i) dot(x, y + i, k++);
}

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

void NavOpen() {
  if (nav.window || !Image.rows) return;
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
  XwMove(nav.window, rec.x, rec.y, nav.g.thumb_w, nav.g.thumb_h);
  XwShow(nav.window, 1);
  rec.open = 1;
  NavDraw();
}

void NavClose() {
  if (!nav.window) return;
  XwDestroy(nav.window);
  nav = Navigator{};
  Cfg.win_navigator.open = 0;
}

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
      if (nav.dragging) {
        nav.dx = Inp.x - nav.start_x;
        nav.dy = Inp.y - nav.start_y;
        NavDraw();
        return 0;
      }
      nav.inside = NAV_ShowsPart() && Inp.x > nav.rect[0] && Inp.x < nav.rect[0] + nav.rect[2] &&
                   Inp.y > nav.rect[1] && Inp.y < nav.rect[1] + nav.rect[3];
      XwSetCursor(nav.window, nav.inside ? 7 : 0);
      return 0;
    case XE_PRESS1:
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
        nav.dx = Inp.x - nav.start_x;
        nav.dy = Inp.y - nav.start_y;
        nav.dragging = 0;
        NAV_Drop(nav.g, nav.rect, nav.dx, nav.dy);
        nav.dx = nav.dy = 0;
        DisplayImage(3);
        NavDraw();
      }
      return 0;
    case ' ':
    case XE_TIMER:
      ZK_HideWindow(nav.window);
      return 0;
    default: return type;
  }
}

}  // namespace

XwWindow* NAV_Window() { return nav.window; }

namespace {

int OrientToolkit(int op) {
  switch (op) {
    case 3: NavOpen(); break;
    case 4: NavClose(); break;
    case 6:
      if (!nav.window) break;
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

struct LayerWindow {
  XwWindow* window = nullptr;
  LayerDialog* d = nullptr;
  std::vector<const char*> screens;
} lw;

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
  if (d->work.levels) std::snprintf(text, sizeof text, "%d", d->work.levels);
  else text[0] = 0;
  if (XwWindow* c = Child(w, 392)) XwSetText(c->companion ? c->companion : c, text);
  if (XwWindow* c = Child(w, 331)) XwSetText(c, d->work.curve_name);
}

}  // namespace

XwWindow* LPW_Create(LayerDialog* d) {
  LPW_Close();
  lw.d = d;
  const int x = std::max(0, Inp.root_x - 222), y = std::max(0, Inp.root_y - 77);
  XwWindow* w = XwCreate(-221, x, y, 445, 155, nullptr);
  if (!w) return nullptr;
  lw.window = w;
  XwSetTitle(w, MSX[d->mode == 2 ? 738 : 759]);
  lw.screens.clear();
  for (const std::string& s : d->screens) lw.screens.push_back(s.c_str());
  lw.screens.push_back(nullptr);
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
  XwComboBox(w, kLevels, 392, ox + 65, oy + 60, 70, 24, 0x230000, 5);
  XwLabel(w, MSX[333], 0, ox + 135, oy + 60, 80, 24, 0x1B0200);
  XwEditBox(w, "", 331, ox + 215, oy + 60, 195, 24, 0x130000);
  XwButton(w, "x", 175, ox + 411, oy + 60, 24, 24, 0x30000, 0);
  XwLabel(w, MSX[366], 0, ox, oy + 90, 65, 24, 0x1B0200);
  XwSlider(w, 217, ox + 65, oy + 90, 325, 24, 0x30000, -100, 100, d->work.opacity);
  XwEditBox(w, "", 21217, ox + 395, oy + 90, 40, 24, 0x30000);
  XwButton(w, MSX[d->mode == 2 ? 474 : 52], 185, w->width - 190, w->height - 30, 90, 24, 0x30000, 0);
  XwButton(w, MSX[d->mode == 2 ? 297 : 41], 186, w->width - 95, w->height - 30, 90, 24, 0x30000, 0);
  if (d->several)
    for (int id : {22311, 311, 22221, 221})
      if (XwWindow* c = Child(w, id)) XwEnable(c, 0);
  LayerFill();
  XwShow(w, 1);
  return w;
}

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
  if (type == XE_EDIT_RETURN || (type == XE_CONTROL && (id == 312 || id == 392))) {
    if (id == 312 && type == XE_CONTROL) {
      const int k = Child(w, 312) ? XwGetValue(Child(w, 312)) : 0;
      std::snprintf(text, sizeof text, "%s", k >= 0 && k + 1 < static_cast<int>(lw.screens.size()) ? lw.screens[static_cast<size_t>(k)] : "");
    } else if (id == 392 && type == XE_CONTROL) {
      const int k = Child(w, 392) ? XwGetValue(Child(w, 392)) : -1;
      if (k >= 0 && k < 8) std::snprintf(text, sizeof text, "%s", kLevels[k]);
      else field_text(392);
    } else {
      field_text(id);
    }
    LP_Text(d, id, text);
    if (id == 21217) LayerFill();
    return 0;
  }
  if ((type == XE_SCROLL_END || type == XE_SCROLL_TRACK) && id == 217) {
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
      if (LP_Apply(d)) return 1;
      LayerFill();
      return 0;
    case 186:
      LP_Cancel(d);
      return 1;
    default: return 0;
  }
}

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
  LPW_Close();
  XwPop();
  Inp.type = 0;
  return 0;
}

// ---------------------------------------------------------------------------
// Text-box editor

struct Editor {
  XwWindow* window = nullptr;
  int mode = 0;
  int drag_box = -1, start_col = 0, start_row = 0, start_x = 0, start_y = 0, moved = 0;
} ed;

int BoxWidth(int b) {
  const TextBoxRec& box = TextBox[b];
  char expanded[TB_EXPANDED];
  ExpandMacro(&box, expanded, sizeof expanded);
  int w = 2;
  if (box.part.label[0]) w += XwTextWidth(XWF_BOLD, box.part.label) + XwTextWidth(XWF_BOLD, ": ");
  w += XwTextWidth(XWF_NORMAL, expanded);
  if (box.edit) w += CH_W / 2;
  return (w + CH_W - 1) / CH_W * CH_W + 1;
}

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
  XwSetColor(box.edit ? 255u : 6579300u);
  XwDrawRect(x, y, w - 1, h - 1);
  if (box.edit) {
    const char* s = box.edit == TB_EDIT_LABEL ? box.part.label : box.part.text;
    char head[64];
    std::snprintf(head, sizeof head, "%.*s", static_cast<int>(box.cursor), s);
    int cx = x + 2 + XwTextWidth(box.edit == TB_EDIT_LABEL ? XWF_BOLD : XWF_NORMAL, head);
    if (box.edit == TB_EDIT_TEXT && box.part.label[0]) {
      char label[80];
      std::snprintf(label, sizeof label, "%s: ", box.part.label);
      cx += XwTextWidth(XWF_BOLD, label);
    }
    XwBox(cx, y + 2, 2, CH_H - 3, 0);
  }
}

void DrawSheet() {
  XwWindow* w = ed.window;
  if (!w) return;
  XwPush(w);
  XwBox(5, 5, TB_COLUMNS * CH_W + 5, TB_ROWS * CH_H + 5, 0xFFFFFF);
  XwSetColor(Q_RGB(192, 192, 192));
  for (int i = 0; i <= TB_COLUMNS; ++i) XwDrawLine(7 + i * CH_W, 7, 7 + i * CH_W, 7 + TB_ROWS * CH_H);
  for (int i = 0; i <= TB_ROWS; ++i) XwDrawLine(7, 7 + i * CH_H, 7 + TB_COLUMNS * CH_W, 7 + i * CH_H);
  for (int b = 0; b < N_TextBoxes; ++b) DrawBox(b);
  XwFlush();
  XwPop();
}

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
  CH_W = 10;
  CH_H = XWF_BOLD ? XWF_BOLD->ascent + XWF_BOLD->descent : 16;
  if (CH_H < 8) CH_H = 16;
  if (TB_Open(mode) < 0) return nullptr;
  ed.mode = mode;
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
    if (TB_Key(type)) DrawSheet();
    return 0;
  }
  return 0;
}

void TBW_Close() {
  if (ed.window) XwDestroy(ed.window);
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
  XwPush(nullptr);
  XwWindow* w = XwCreate(-221, std::max(0, Inp.root_x - 135), std::max(0, Inp.root_y - 65), 270, 130, nullptr);
  if (!w) {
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

void ShellTools_UseToolkit(ShellUiOps* ops) {
  SH_Show2nd = Show2nd;
  if (ops) ops->orient = OrientToolkit;
  SH_LayerPropertiesWindow = LayerPropertiesToolkit;
  SH_TextBoxEditorWindow = TextBoxEditorToolkit;
  SH_ResolutionDialogWindow = ResolutionToolkit;
}
