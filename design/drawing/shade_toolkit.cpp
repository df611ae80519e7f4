// The shading tool through the toolkit: the shading toolbar that stands in
// for the main toolbar, the control objects drawn over the canvas with their
// tone labels, and the tool's event loop. The rules and the gradient are the
// core's (shade.*).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "design/colors/colors.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/shade.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/shell/menus.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "numeric/numeric.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Optional hooks, called only when set. DW_ShadingOpened runs once the toolbar and canvas callback
// are in place, before the first event is awaited. DW_ShadingApplied runs after SHD_Apply, even
// when that did not return SHD_OK.
void (*DW_ShadingOpened)() = nullptr;
void (*DW_ShadingApplied)() = nullptr;

namespace {

constexpr int kType = 187, kFunc = 184, kNoise = 188, kSpray = 189, kSlider = 190, kEdit = 183;
constexpr int kSlope = 384, kPreview = 332, kApply = 185, kCancel = 186;
constexpr int kHitRadius = 20;   // screen pixels around an object's first vertex
constexpr int kDragMinimum = 5;  // screen pixels a drag must move

const char* type_names[6];
const char* func_names[9];
const char* const noise_names[] = {"0", "1", "2", "3", "4", "+2", "+3", "+4", "+5", "+6", nullptr};
const char* const spray_names[] = {"1", "2", "3", "4", nullptr};
// The slope list; the degree sign is the single byte 176.
const char* const slope_names[] = {"5\xb0", "10\xb0", "15\xb0", "20\xb0", "25\xb0", "30\xb0",
                                   "35\xb0", "40\xb0", "45\xb0", "50\xb0", "55\xb0", "60\xb0",
                                   "65\xb0", "70\xb0", "75\xb0", "80\xb0", "85\xb0", nullptr};
// The toolbar items hold pointers to these two buffers, and ShadingTool rewrites them before
// SetToolbar, so they have to outlive both calls.
char slider_range[32] = "0, 255, 0";
char edit_text[16] = "0";

XwToolbarItem Item(uint32_t kind, uint32_t width, const void* data, int id) {
  return {XTB_KIND(kind) | width, data, id, nullptr};
}

// The longer layout, for images that are not dithered, takes 18 items and the empty terminator, 19
// of the 24 slots. The dithered one takes 17.
XwToolbarItem tb_items[24];

bool Dithered() { return Image.image_type == IMG_TYPE_BILEVEL || Image.image_type == IMG_TYPE_INDEXED; }

// The toolbar of the image's kind: spray size on bilevel and indexed images,
// the pixel function and noise on the others.
void MakeToolbar() {
  const int tslots[] = {304, 501, 209, 502, 353};
  for (int i = 0; i < 5; ++i) type_names[i] = MSX[tslots[i]];
  type_names[5] = nullptr;
  const int fslots[] = {152, 227, 228, 229, 230, 231, 232, 663};
  for (int i = 0; i < 8; ++i) func_names[i] = MSX[fslots[i]];
  func_names[8] = nullptr;
  int k = 0;
  tb_items[k++] = Item(XTB_LABEL, 0, MSX[337], 0);
  tb_items[k++] = Item(XTB_COMBO, 90, type_names, kType);
  if (Dithered()) {
    tb_items[k++] = Item(XTB_LABEL, 0, MSX[234], 0);
    tb_items[k++] = Item(XTB_COMBO, 50, spray_names, kSpray);
  } else {
    tb_items[k++] = Item(XTB_COMBO, 70, func_names, kFunc);
    tb_items[k++] = Item(XTB_LABEL, 0, MSX[361], 0);
    tb_items[k++] = Item(XTB_COMBO, 50, noise_names, kNoise);
  }
  tb_items[k++] = Item(XTB_LABEL, 0, MSX[367], 0);
  tb_items[k++] = Item(XTB_SLIDER, 117 | XTB_TRACKING, slider_range, kSlider);
  tb_items[k++] = Item(XTB_EDIT, 40, edit_text, kEdit);
  if (!Dithered()) tb_items[k++] = Item(XTB_LABEL, 0, MSX[748], 0);
  tb_items[k++] = Item(XTB_COMBO, 60, slope_names, kSlope);
  for (int i = 0; i < 2; ++i) tb_items[k++] = Item(XTB_SPACE, 6, nullptr, 0);
  tb_items[k++] = Item(XTB_CHECK, 90, MSX[145], kPreview);
  for (int i = 0; i < 3; ++i) tb_items[k++] = Item(XTB_SPACE, 6, nullptr, 0);
  tb_items[k++] = {XTB_KIND(XTB_TEXT) | 70 | XTB_DISABLED, MSX[52], kApply, nullptr};
  tb_items[k++] = Item(XTB_TEXT, 70, MSX[13], kCancel);
  tb_items[k] = XwToolbarItem{};
}

// Where an item has a companion window, that companion carries the value. The result can be null
// and callers check for it, because the two layouts differ: spray never stands beside noise.
XwWindow* Control(int id) {
  XwWindow* c = Gl.main_window ? XwGetToolbarItem(Gl.main_window, id) : nullptr;
  return c && c->companion ? c->companion : c;
}

void SetValue(int id, int value) {
  if (XwWindow* c = Control(id)) XwSetValue(c, value);
}

// Callers pass the current setting as the fallback, so a control that cannot be found leaves it
// unchanged.
int GetValue(int id, int fallback) {
  XwWindow* c = Control(id);
  return c ? XwGetValue(c) : fallback;
}

// Copies the state in Shd out to the controls of both layouts, and SetValue passes over those
// without a window. The edit box takes the percentage as it is, while the slider needs its own 0
// to 255 scale. Spray size counts from 1 and its list from 0, so size 3 selects entry 2.
void UpdateToolbar(int percent) {
  if (!Gl.main_window) return;
  XwSetToolbarItem(Gl.main_window, kApply, Shd.g.objects.size() >= 2 ? 1 : 0);
  SetValue(kType, Shd.type);
  SetValue(kSlider, SHD_ToneToSlider(percent));
  if (XwWindow* c = Control(kEdit)) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", percent);
    XwSetText(c, text);
  }
  SetValue(kNoise, Shd.noise);
  SetValue(kSpray, Shd.spray_size - 1);
  SetValue(kFunc, Shd.func);
  SetValue(kSlope, Shd.slope);
  SetValue(kPreview, Shd.preview);
}

// The shape's outline and the control objects with their tone labels.
void RedrawPoints() {
  if (Shd.shape.size() >= 2)
    DrawPolygon(Shd.shape.data(), static_cast<int>(Shd.shape.size()), DW_POLY_DISPLAY | DW_POLY_CLOSED | DW_POLY_OVERLAY);
  RedrawBackground(0, 0, SCRX, SCRY);
  if (!Gl.canvas_window) return;
  // The control objects go straight onto the canvas window, so they follow the background redraw,
  // which would otherwise cover them.
  for (const ShadeObject& o : Shd.g.objects) DrawSelectionPolyLine(o.v.data(), static_cast<int>(o.v.size()), 6);
  XwPush(Gl.canvas_window);
  for (size_t k = 0; k < Shd.g.objects.size(); ++k) {
    const ShadeObject& o = Shd.g.objects[k];
    int x = o.v[0].x, y = o.v[0].y;
    GetDisplayXY(&x, &y);
    const bool selected = static_cast<int>(k) == Shd.selected;
    const uint32_t frame = selected ? 0xFFFFFF : 0, fill = selected ? 0 : 0xFFFFFF;
    XwSetColor(frame);
    XwFillEllipse(x - 18, y - 9, 36, 18);
    XwSetColor(fill);
    XwFillEllipse(x - 17, y - 8, 34, 16);
    char text[16];
    // Stored tones run 0 to 255 against the percentage: 0 shows as 100, 255 as 0, and 128 gives
    // 100 - 50.2 + 0.5 = 50.3, shown as 50.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(100 - o.tone / 2.55 + 0.5));
    XwDrawText(XWF_NARROW, 0, x - 18, y - 7, 36, 18, text, frame, XC_NONE);
  }
  XwPop();
  XwFlush();
}

void ShadePreview() {
  Overlay(6);
  if (SHD_PreviewDraw()) {
    RedrawPoints();
    return;
  }
  RedrawPoints();
}

int ShadeRedraw(int event) {
  if (event == XE_EXPOSE && Inp.detail == 0) RedrawPoints();
  return 0;
}

// The image point under the pointer, aligned to 15-degree steps from the
// previous object's first vertex when shift is held.
void PointerImage(int k, int* x, int* y) {
  *x = Inp.x;
  *y = Inp.y;
  GetRealXY(x, y);
  // k is the index the point has or will get. Object 0 has no predecessor and is not aligned; k
  // may equal the object count, because a new object aligns to the last existing one.
  if ((Inp.state & XS_SHIFT) && k > 0 && k <= static_cast<int>(Shd.g.objects.size())) {
    const VertexRec& f = Shd.g.objects[k - 1].v[0];
    int ax = *x, ay = *y;
    align_on_15deg(*x, *y, f.x, f.y, &ax, &ay);
    *x = ax;
    *y = ay;
  }
}

// A curve drawn with the vertex input: its vertices (0: none).
int GetCurve(std::vector<VertexRec>& out) {
  std::vector<VertexRec> v(SHD_CURVE_VERTICES + 1);
  // Each entry is a vertex count to go back to. A click at count 1 pushes 1; a drag that follows
  // pushes 2 once, however many vertices it adds. The first XE_PRESS2 then returns to 2, the
  // second to 1, and a third finds the stack empty and ends the input.
  std::vector<int> stack;
  int count = 1;
  PointerImage(0, &v[0].x, &v[0].y);
  bool dragging = false;
  while (count > 0 && count < SHD_CURVE_VERTICES) {
    const int e = GetVertex(v.data(), count, 0x50101 | (count > 0 ? 0x10000 : 0), DrawPolygon, SHD_CURVE_VERTICES);
    if (e == XE_PRESS1) {
      stack.push_back(count);
      ++count;
      dragging = false;
    } else if (e == 1029) {
      if (!dragging) stack.push_back(count);
      dragging = true;
      ++count;
    } else if (e == XE_PRESS2) {
      if (stack.empty()) break;
      count = stack.back();
      stack.pop_back();
      if (count == 0) break;
    } else if (e == XE_PRESS3 || e == 0 || e == 1030) {
      break;
    }
  }
  if (count >= SHD_CURVE_VERTICES) Beep();
  out.assign(v.begin(), v.begin() + std::min(count, SHD_CURVE_VERTICES));
  return static_cast<int>(out.size());
}

// Selects, drags, deletes or adds, depending on what lies under the pointer; the first object in
// list order within the radius wins. A hit waits for the release before a drag is told from a
// click. XE_PRESS + 4 then deletes the object, and does nothing on empty canvas.
void Press(int type) {
  Shd.selected = -1;
  const int m = std::max<int>(Gl.magnification, 1), r = std::max<int>(Gl.reduction, 1);
  // Waiting for the release changes Inp, so the press position is saved to measure the drag.
  const int press_x = Inp.x, press_y = Inp.y;
  for (size_t k = 0; k < Shd.g.objects.size(); ++k) {
    int sx = Shd.g.objects[k].v[0].x, sy = Shd.g.objects[k].v[0].y;
    GetDisplayXY(&sx, &sy);
    if (ddist(sx, sy, press_x, press_y) >= kHitRadius) continue;
    Shd.selected = static_cast<int>(k);
    ZK_SetCursor(0x402);
    RedrawPoints();
    while (WaitEvent() != XE_RELEASE) {
      if (Inp.type == 0) break;
    }
    ZK_SetCursor(2048);
    if (ddist(press_x, press_y, Inp.x, Inp.y) > kDragMinimum) {
      ShadeObject& o = Shd.g.objects[k];
      // A curve moves by the drag distance in image pixels: 40 screen pixels are 10 at
      // magnification 4 and 80 at reduction 2. A single point goes to the pointer itself, which
      // lets it follow the shift alignment.
      if (o.v.size() > 1) {
        SHD_MoveObject(static_cast<int>(k), o.v[0].x + (Inp.x - press_x) * r / m, o.v[0].y + (Inp.y - press_y) * r / m);
      } else {
        int x = 0, y = 0;
        PointerImage(static_cast<int>(k), &x, &y);
        SHD_MoveObject(static_cast<int>(k), x, y);
      }
      ShadePreview();
    }
    break;
  }
  if (type == XE_PRESS + 4) {
    if (Shd.selected >= 0) {
      SHD_DeleteObject(Shd.selected);
      ShadePreview();
    }
    return;
  }
  if (Shd.selected < 0) {
    int x = 0, y = 0;
    PointerImage(static_cast<int>(Shd.g.objects.size()), &x, &y);
    int result = SHD_OK;
    if (Shd.type == SHD_CURVES) {
      std::vector<VertexRec> curve;
      // An empty curve leaves the result at SHD_OK, so giving up is silent while a refusal beeps.
      if (GetCurve(curve) > 0) result = SHD_AddCurve(curve.data(), static_cast<int>(curve.size()));
    } else {
      result = SHD_AddPoint(x, y);
    }
    if (result != SHD_OK) Beep();
    ShadePreview();
    UpdateToolbar(Shd.tone);
    return;
  }
  Shd.tone = static_cast<int>(100 - Shd.g.objects[Shd.selected].tone / 2.55);
  UpdateToolbar(Shd.tone);
  RedrawPoints();
}

// A slider value; the preview waits until the thumb is let go.
void SetSlider(int v, int dragging) {
  SHD_SetSlider(v);
  // Shd.tone is a whole percentage, about 2.55 slider steps, and UpdateToolbar places the thumb
  // from it. The exact value has to be put back afterwards, or the thumb would jump while it is
  // dragged.
  UpdateToolbar(Shd.tone);
  SetValue(kSlider, std::clamp(v, 0, 255));  // the slider shows v itself, the box the percentage
  if (SHD_SliderPreview(dragging)) ShadePreview();
  else if (Shd.selected >= 0) RedrawPoints();
}

enum { kGoOn, kEnd };

// Cases that break share the toolbar update and preview at the end; those that return have done
// their own or need none. List values stored here are clamped first, so an index such as -1 cannot
// reach Shd.
int Toolbar(int id) {
  switch (id) {
    case kType:
      SHD_SetType(GetValue(kType, Shd.type));
      Overlay(6);
      break;
    case kFunc: Shd.func = std::clamp(GetValue(kFunc, Shd.func), 0, 7); break;
    case kNoise: Shd.noise = std::clamp(GetValue(kNoise, Shd.noise), 0, SHD_NOISE_SETTINGS - 1); break;
    case kSpray: Shd.spray_size = std::clamp(GetValue(kSpray, Shd.spray_size - 1) + 1, 1, 4); break;
    case kSlope:
      Shd.slope = std::clamp(GetValue(kSlope, Shd.slope), 0, SHD_SLOPES - 1);
      // The exponent is derived from the slope index, so the two must change together.
      Shd.dist = SHD_SlopeExponent(Shd.slope);
      break;
    case kPreview:
      Shd.preview = GetValue(kPreview, Shd.preview) ? 1 : 0;
      DisplayImage(8);
      break;
    case kEdit: {
      char text[32] = "";
      if (XwWindow* c = Control(kEdit)) XwGetText(c, text);
      // A typed percentage becomes a rounded slider value: 40 gives 102.5, cut to 102. Text that
      // is no number counts as 0. The final 0 marks the value as settled, not as part of a drag.
      SetSlider(std::clamp(static_cast<int>(std::atof(text) * 2.55 + 0.5), 0, 255), 0);
      return kGoOn;
    }
    case kSlider: SetSlider(GetValue(kSlider, SHD_ToneToSlider(Shd.tone)), Inp.extra != 0); return kGoOn;
    case kApply:
      if (SHD_Apply() != SHD_OK) Beep();
      ShadePreview();
      UpdateToolbar(Shd.tone);
      if (DW_ShadingApplied) DW_ShadingApplied();
      return kGoOn;
    case kCancel: return kEnd;
    default: return kGoOn;
  }
  UpdateToolbar(Shd.tone);
  ShadePreview();
  return kGoOn;
}

// Setup and teardown bracket the loop: Menu(10) with Menu(11), Overlay(3) with Overlay(4), and the
// toolbar and canvas callback are set and then cleared. The loop is left through break alone, so
// Cancel and the other ending events run the same cleanup.
void ShadingTool() {
  Menu(10);
  MakeToolbar();
  std::snprintf(slider_range, sizeof slider_range, "0, 255, %d", SHD_ToneToSlider(Shd.tone));
  std::snprintf(edit_text, sizeof edit_text, "%d", Shd.tone);
  SetToolbar(tb_items, SHUI_ToolbarToLoop);  // the menu titles stay locked, this toolbar works
  Overlay(3);
  UpdateToolbar(Shd.tone);
  RedrawPoints();
  ZK_SetCursor(1027);
  CanvasCallback(ShadeRedraw);
  if (DW_ShadingOpened) DW_ShadingOpened();
  for (;;) {
    const int type = WaitEvent();
    if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE || type == 1030) break;
    if (type == DW_EVENT_TOOLBAR) {
      if (Toolbar(Inp.item) == kEnd) break;
    } else if ((type == XE_PRESS1 || type == XE_PRESS + 4) && Inp.window == Gl.canvas_window) {
      Press(type);
    } else if (type == 513) {
      SHD_SelectNext();
      UpdateToolbar(Shd.tone);
      RedrawPoints();
    } else if (type == 514) {
      const int result = SHD_TypedPoint();
      if (result == SHD_REFUSED) Beep();
      if (result != SHD_IGNORED) {
        ShadePreview();
        UpdateToolbar(Shd.tone);
      }
    } else if (type == 515 || type == 1031 || (type >= 1024 && type <= 1026)) {
      UpdateToolbar(Shd.tone);
      ShadePreview();
    } else if (type == 521 && Shd.selected >= 0) {
      SHD_DeleteObject(Shd.selected);
      ShadePreview();
    }
  }
  UpdateDisplay(0);
  // Without this a later expose would still draw the control objects after the tool has ended.
  CanvasCallback(nullptr);
  ZK_SetCursor(2048);
  Overlay(4);
  SetToolbar(nullptr, nullptr);
  Menu(11);
  Inp.type = 0;
}

}  // namespace

// ShadingTool is local to this file and reached through the pointer, so this must run before the
// tool can be opened.
void ZK_InstallShading() { DW_ShadingTool = ShadingTool; }
