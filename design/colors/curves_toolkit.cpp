// The curve editor's window: toolbar (load, save, reset, invert, expand,
// interpolation menu, size), the grey strip with the limits, the graph with
// the grid, reference curves, the edited curve and its control points, the
// lightness handle and the gamma and contrast sliders. The state and every
// rule live in curves.cpp; this file draws them and turns the window's events
// into calls. Installed by COL_UseToolkit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/colors/colors_toolkit.h"
#include "design/colors/curves_internal.h"
#include "design/shell/shell.h"
#include "design/shell/shellui.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Shows the state CC in one window and turns its events into calls of the rules. Callback hands an
// event to Handle, which passes it to Press, Command, Configure or a slider rule; after a change
// DrawGraph renders CC into the buffers graph and strip and copies them to the window. DrawAll
// adds the frame and axis labels around that. The core reaches the window through the table kUi,
// so CC_UseToolkit has to run before CC_Main(3) for a window to appear. The window, its controls
// and the buffers are file-wide, so there is one editor window at a time.
constexpr int kGraphX = 25, kGraphY = 65, kStripY = 45;

XwWindow* win = nullptr;
XwWindow* s_gamma = nullptr;
XwWindow* s_contr = nullptr;
XwWindow* v_gamma = nullptr;
XwWindow* v_contr = nullptr;
XwWindow* l_gamma = nullptr;
XwWindow* l_contr = nullptr;
std::vector<uint32_t> graph;  // G x G
std::vector<uint32_t> strip;  // (G - 2) x 16
XwFont* tiny = nullptr;

// Icons drawn from 16 rows of 16 characters ('#' set).
struct IconArt {
  // Two bytes a row with the leftmost pixel in the lowest bit: a '#' at x = 9 sets bit 1 of the
  // row's second byte.
  uint8_t rows[32] = {};
  XwIcon icon{16, 16, nullptr, rows};
  explicit IconArt(const char* art) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (art[y * 16 + x] == '#') rows[y * 2 + x / 8] |= static_cast<uint8_t>(1u << (x % 8));
  }
  // icon points into this object's own rows, so a copy would refer to the rows of the object it
  // was copied from.
  IconArt(const IconArt&) = delete;
  IconArt& operator=(const IconArt&) = delete;
};
IconArt ic_open(
    "                "
    "                "
    "  ####          "
    " #    #         "
    " #     ######## "
    " #            # "
    " #   ###########"
    " #  #         # "
    " # #         #  "
    " ##         #   "
    " #         #    "
    " ###########    "
    "                "
    "                "
    "                "
    "                ");
IconArt ic_save(
    "                "
    " ############## "
    " # #        # # "
    " # #        # # "
    " # #        # # "
    " # ########## # "
    " #            # "
    " #  ########  # "
    " #  #   ## #  # "
    " #  #   ## #  # "
    " #  #   ## #  # "
    " #  ########  # "
    " ############## "
    "                "
    "                "
    "                ");
IconArt ic_reset(
    "                "
    "              # "
    "             #  "
    "            #   "
    "           #    "
    "          #     "
    "         #      "
    "        #       "
    "       #        "
    "      #         "
    "     #          "
    "    #           "
    "   #            "
    "  #             "
    " ############## "
    "                ");
IconArt ic_invert(
    "                "
    " #            # "
    "  #          #  "
    "   #        #   "
    "    #      #    "
    "     #    #     "
    "      #  #      "
    "       ##       "
    "       ##       "
    "      #  #      "
    "     #    #     "
    "    #      #    "
    "   #        #   "
    "  #          #  "
    " #            # "
    "                ");
IconArt ic_expand(
    "                "
    " ###        ### "
    " ##          ## "
    " # #        # # "
    "    #      #    "
    "                "
    "                "
    "                "
    "                "
    "                "
    "                "
    "    #      #    "
    " # #        # # "
    " ##          ## "
    " ###        ### "
    "                ");
IconArt ic_interp(
    "                "
    "             ## "
    "            #   "
    "           #    "
    "          #     "
    "         #      "
    "        #       "
    "       ##       "
    "      #         "
    "     #          "
    "    #           "
    "   #            "
    "  #             "
    " ##             "
    "                "
    "                ");
IconArt ic_zoom_down(
    "                "
    "                "
    "   ######       "
    "  #      #      "
    " #        #     "
    " #        #     "
    " #  ####  #     "
    " #        #     "
    " #        #     "
    "  #      #      "
    "   ######       "
    "        ##      "
    "         ##     "
    "          ##    "
    "           ##   "
    "                ");
IconArt ic_zoom_up(
    "                "
    "                "
    "   ######       "
    "  #      #      "
    " #   ##   #     "
    " #   ##   #     "
    " #  ####  #     "
    " #   ##   #     "
    " #   ##   #     "
    "  #      #      "
    "   ######       "
    "        ##      "
    "         ##     "
    "          ##    "
    "           ##   "
    "                ");
IconArt ic_lightness(
    "                "
    "       #        "
    "      ###       "
    "     #####      "
    "    #######     "
    "   #########    "
    "  ###########   "
    " #############  "
    "  ###########   "
    "   #########    "
    "    #######     "
    "     #####      "
    "      ###       "
    "       #        "
    "                "
    "                ");

// The third field is the id that Command switches on. An id that changes the curve also belongs in
// kEditingButtons, or it stays usable in a view-only window.
XwToolbarItem tb_items[] = {
    {XTB_KIND(XTB_ICON) | 28, &ic_open.icon, 24, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_save.icon, 25, nullptr},
    {XTB_KIND(XTB_SPACE) | 8, nullptr, 0, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_reset.icon, 270, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_invert.icon, 271, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_expand.icon, 272, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_interp.icon, 453, nullptr},
    {XTB_KIND(XTB_SPACE) | 8, nullptr, 0, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_zoom_down.icon, 274, nullptr},
    {XTB_KIND(XTB_ICON) | 28, &ic_zoom_up.icon, 275, nullptr},
    {0, nullptr, 0, nullptr},
};
constexpr int kEditingButtons[] = {24, 25, 270, 271, 272, 453};

// An item's id minus 276 is the mode for CC_SetMode: 277 to 279 are the splines 1 to 3, 280 to 287
// the modes 4 to 11. Open fills the null texts by position (0, 11, 12 and 13), so inserting a row
// means changing those indexes too.
XwMenuItem M_Interp[] = {
    {nullptr, XM_RADIO_ITEM, 276, nullptr}, {"", 0, 0, nullptr},
    {"Smooth 1", XM_RADIO_ITEM, 280, nullptr}, {"Smooth 2", XM_RADIO_ITEM, 281, nullptr},
    {"Smooth 3", XM_RADIO_ITEM, 282, nullptr}, {"Smooth 4", XM_RADIO_ITEM, 283, nullptr},
    {"Smooth 5", XM_RADIO_ITEM, 284, nullptr}, {"Smooth 6", XM_RADIO_ITEM, 285, nullptr},
    {"Smooth 7", XM_RADIO_ITEM, 286, nullptr}, {"Smooth 8", XM_RADIO_ITEM, 287, nullptr},
    {"", 0, 0, nullptr},
    {nullptr, XM_RADIO_ITEM, 277, nullptr}, {nullptr, XM_RADIO_ITEM, 278, nullptr},
    {nullptr, XM_RADIO_ITEM, 279, nullptr}, {nullptr, 0, 0, nullptr},
};

int S() { return CC_S(); }
// One more than S, so that both graph edges, pixel 0 and pixel S, have a place in the picture.
int G() { return CC_S() + 1; }
// Width and Height come to S + 56 and S + 141. Resize and Configure use the same two numbers, and
// all of them must change together.
int Width() { return G() + 55; }
int Height() { return G() + 140; }
bool ViewOnly() { return (CC.options & 0x4000) != 0; }

// ---------------------------------------------------------------------------
// Pictures

void Put(std::vector<uint32_t>& img, int w, int x, int y, uint32_t c) {
  // The height follows from the buffer size, so one clipping routine serves any picture width.
  // Shapes that overlap an edge, such as the disc of an end point, are simply cut there.
  const int h = static_cast<int>(img.size()) / std::max(w, 1);
  if (x >= 0 && y >= 0 && x < w && y < h) img[static_cast<size_t>(y) * w + x] = c;
}
void HLine(int x0, int x1, int y, uint32_t c) {
  if (x0 > x1) std::swap(x0, x1);
  for (int x = x0; x <= x1; ++x) Put(graph, G(), x, y, c);
}
void VLine(int x, int y0, int y1, uint32_t c) {
  if (y0 > y1) std::swap(y0, y1);
  for (int y = y0; y <= y1; ++y) Put(graph, G(), x, y, c);
}

void GraphCreateBackground() {
  const int g = G(), s = S(), b = CC.base_size;
  const bool elements = (CC.options & 0x20) != 0;
  graph.assign(static_cast<size_t>(g) * g, 0xC0C0C0);
  // One grid step is b pixels, a hundredth of the graph, with every fifth line darker. The order
  // matters: the black lines drawn later cover the grey ones.
  for (int y = 0; y <= s; ++y) {
    if (y % b == 0) HLine(0, s, y, y % (5 * b) == 0 ? 0x808080 : 0xA0A0A0);
  }
  if (!elements)
    for (int x = 0; x <= s; ++x)
      if (x % b == 0) VLine(x, 0, s, (x % (10 * b)) == 5 * b ? 0x808080 : 0xA0A0A0);
  HLine(0, s, 0, 0);
  for (int x = 0; x <= s; x += 10 * b)
    if (!elements || x == 0 || x == s) VLine(x, 0, s, 0);
  if (elements) {
    VLine(s, 0, s, 0);
    // Borders between elements are drawn only when an element is at least 7 pixels wide: at S =
    // 300 that holds for 42 elements (300 / 42 = 7) but not for 43.
    if (CC.n > 0 && s / CC.n > 6) {
      for (int e = 1; e < CC.n; ++e) {
        const int x = e * s / CC.n;
        VLine(x, 1, s - 5, 0xA0A0A0);
        VLine(x, s - 5, s, 0);
      }
      for (int y = 0; y <= s; y += 10 * b) HLine(0, s, y, 0);
    }
  }
}

// A staircase of values (each 0..255) through the drawn elements.
template <typename Value>
void GraphDrawCurve(Value value, uint32_t colour) {
  const int s = S(), n = CC.n;
  if (n <= 0) return;
  // The same step as in CC_Interp, so long curves are sampled at the elements where the spline was
  // evaluated.
  const int step = n / 512 + 1;
  auto height = [&](int v) { return (255 - std::clamp(v, 0, 255)) * s / 255; };
  int x = 0, h = height(value(0));
  for (int e = step; e < n; e += step) {
    const int nx = static_cast<int>(int64_t{e} * s / n), nh = height(value(e));
    HLine(x, nx, h, colour);
    VLine(nx, h, nh, colour);
    x = nx;
    h = nh;
  }
  // Carries the last level to the right edge, since the last sampled element starts before it.
  HLine(x, s, h, colour);
}

void GraphDrawPoint(const CurvePointRec& p, bool filled) {
  for (int dy = -5; dy <= 5; ++dy)
    for (int dx = -5; dx <= 5; ++dx) {
      const int r2 = dx * dx + dy * dy;
      // Squared distances up to 30 form the disc: 17 to 30 is the black rim, less is the inside,
      // which stays open when the point is not filled.
      if (r2 > 30) continue;
      if (r2 >= 17) Put(graph, G(), p.gx + dx, p.gy + dy, 0);
      else if (filled) Put(graph, G(), p.gx + dx, p.gy + dy, 0x00FFFF);
    }
}

void BuildPictures() {
  GraphCreateBackground();
  const int g = G(), n = CC.n;
  const uint32_t view_colour[3] = {0xFFFFFF, 0x00FFFF, 0xFF00FF};
  // Counts down so that reference curve 0 is drawn over 1 and 2. The edited curve and the points
  // come later and lie on top.
  for (int k = 2; k >= 0; --k)
    if (const uint8_t* v = CC.view_vector[k]) GraphDrawCurve([v](int e) { return int{v[e]}; }, view_colour[k]);
  if (CC.output && n > 0) {
    if (CC.options & 0x40) GraphDrawCurve([](int e) { return int{CC.lintab[CC.output[e]]}; }, 0xFF0000);
    GraphDrawCurve([](int e) { return int{CC.output[e]}; }, 0x0000FF);
  }
  const bool spline = CC.func_interp >= 1 && CC.func_interp <= 3;
  for (int i = 0; i < CC.cnt_interp; ++i) GraphDrawPoint(CC.interp[i], spline);
  // The grey strip.
  const int sw = std::max(g - 2, 1);
  strip.assign(static_cast<size_t>(sw) * 16, 0xFFFFFF);
  if (CC.output && n > 0) {
    const int step = n / 512 + 1;
    // The extra pixel closes the gaps that rounding x down would leave. With n = 256 and S = 300
    // elements start 1 or 2 pixels apart and a band is 2 wide.
    const int band = S() / n + 1;
    for (int e = 0; e < n; e += step) {
      const int x = static_cast<int>(int64_t{e} * S() / n);
      // Inverted: with an identity lintab, output 0 gives 255 and output 255 gives 0.
      const uint32_t grey = 255u - CC.lintab[CC.output[e]];
      const uint32_t c = grey | grey << 8 | grey << 16;
      for (int k = 0; k < band * step && x + k < sw; ++k) strip[x + k] = c;
    }
  }
  // Limits at their defaults, 0 and n, are not drawn. The right one is exclusive, so its line
  // stands one pixel further left.
  if (n > 0 && (CC.lim_l != 0 || CC.lim_r != n)) {
    for (const int x : {CC.lim_l * g / n, CC.lim_r * g / n - 1}) {
      if (x < 1 || x > g - 2) continue;
      VLine(x, 0, g - 1, 0x00FF00);
      if (x < sw) strip[x] = 0x00FF00;
    }
  }
  // The loops above fill only the first row; the other 15 are copies of it.
  for (int y = 1; y < 16; ++y) std::copy(strip.begin(), strip.begin() + sw, strip.begin() + y * sw);
}

// At lightness 0 the 16-pixel icon is centred on the graph's middle: with G = 301, y is 150 + 57 =
// 207 and its centre 215, which is 65 + 150. Lightness 120 lifts it by 141 pixels to 66. Press
// uses the same function, so the picture and the sensitive area agree.
int HandleY() { return G() / 2 + 57 - CC.light * G() / 256; }

// Command 6: graph, grey strip, cleared handle column, lightness icon.
void DrawGraph() {
  if (!win) return;
  BuildPictures();
  XwPush(win);
  const int g = G();
  XwPutImageData(kGraphX, kGraphY, g, g, graph.data());
  XwPutImageData(kGraphX + 1, kStripY + 1, g - 2, 16, strip.data());
  // Wipes the whole column, reaching 8 pixels past the graph at both ends, because the icon may
  // have been anywhere along it before.
  XwClear(g + 26, kGraphY - 8, 16, g + 16);
  XwDrawIcon(&ic_lightness.icon, g + 26, HandleY(), 16, 16, 0, XC_NONE);
  XwPop();
}

// Command 5: the strip's frame and the axis labels, then the graph.
void DrawAll() {
  if (!win) return;
  XwPush(win);
  const int g = G(), s = S();
  XwClear(0, 40, g + 55, g + 40);
  XwBox(kGraphX, kStripY, g, 18, 0);
  XwSetColor(0);
  XwDrawRect(kGraphX, kStripY, g, 18);
  char text[16];
  for (int k = 0; k <= 10; ++k) {
    std::snprintf(text, sizeof text, "%d", k * 10);
    // 59 is kGraphY minus half the label height of 12, which centres each number on its grid line;
    // 100 stands at the top.
    XwDrawText(tiny, 0, 0, (10 - k) * CC.base_size * 10 + 59, 24, 12, text, 0, XC_NONE);
  }
  if (CC.options & 0x20) {
    XwDrawText(tiny, 0, kGraphX - 12, g + 70, 24, 12, "0", 0, XC_NONE);
    std::snprintf(text, sizeof text, "%d", CC.n);
    XwDrawText(tiny, 0, s + kGraphX - 12, g + 70, 24, 12, text, 0, XC_NONE);
  } else {
    for (int k = 0; k <= 10; ++k) {
      std::snprintf(text, sizeof text, "%d", k * 10);
      XwDrawText(tiny, 0, kGraphX + k * CC.base_size * 10 - 12, g + 70, 24, 12, text, 0, XC_NONE);
    }
  }
  XwPop();
  DrawGraph();
}

void SetGammaLabel() {
  char text[16];
  // The same formula as the exponent in CC_SetGamma: slider position 60 reads 2.07.
  std::snprintf(text, sizeof text, "%.2f", std::pow(CC.gammac / 50.0, 4));
  if (v_gamma) XwSetText(v_gamma, text);
}
void SetContrastLabel() {
  char text[16];
  std::snprintf(text, sizeof text, "%d", CC.contr);
  if (v_contr) XwSetText(v_contr, text);
}
// Brings sliders, labels, buttons and menu marks in line with CC after a change that did not come
// from the sliders, such as a reset or a loaded curve.
void SyncControls() {
  if (s_gamma) XwSetValue(s_gamma, CC.gammac);
  if (s_contr) XwSetValue(s_contr, CC.contr);
  SetGammaLabel();
  SetContrastLabel();
  if (!win) return;
  // Toolbar states: 0 disabled, 1 up, 3 pressed.
  const int enabled = ViewOnly() ? 0 : 1;
  XwSetToolbarItem(win, 271, enabled | (CC.display_inverted && enabled ? 2 : 0));
  XwSetToolbarItem(win, 453, enabled | (CC.func_interp != 0 && enabled ? 2 : 0));
  XwCheckMenuRadioItem(M_Interp, 276, 287, 276 + CC.func_interp);
}

void PlaceBottom() {
  // Positions count from the bottom of the current size class, so base_size must be up to date
  // before this runs.
  const int h = Height(), w = Width();
  if (l_gamma) XwMove(l_gamma, 0, h - 50, 90, 22);
  if (l_contr) XwMove(l_contr, 0, h - 25, 90, 22);
  if (s_gamma) XwMove(s_gamma, 90, h - 50, w - 135, 22);
  if (s_contr) XwMove(s_contr, 90, h - 25, w - 135, 22);
  if (v_gamma) XwMove(v_gamma, w - 45, h - 50, 40, 22);
  if (v_contr) XwMove(v_contr, w - 45, h - 25, 40, 22);
}

// ---------------------------------------------------------------------------
// Pointer

int ElementAt(int x) {
  const int g = G();
  // Deliberately not clamped, unlike CC_ValueX: the right edge gives n, which the right limit must
  // be able to reach, and CC_MoveLimit cuts off the rest.
  return static_cast<int>(int64_t{x - kGraphX} * CC.n / std::max(g - 1, 1));
}

// The limit and point drags wait through the toolkit's event wait, so that
// other windows keep working meanwhile; a press that comes back to this
// window during a drag is not taken as a new one.
int dragging = 0;
int DragWait() {
  ++dragging;
  const int type = XwWaitEvent(0);
  --dragging;
  return type;
}

int LimitDrag() {
  // Chosen once at the press. Picking again on each motion could switch limits midway, whereas now
  // the held one pushes the other along.
  const int which = CC_PickLimit(ElementAt(Inp.x));
  CC_MoveLimit(which, ElementAt(Inp.x));
  DrawGraph();
  while (Inp.state & 1) {
    const int type = DragWait();
    if (type == 0) break;
    if (type == XE_MOTION || type == XE_PRESS1) {
      CC_MoveLimit(which, ElementAt(Inp.x));
      DrawGraph();
    }
    if (type == XE_RELEASE) break;
  }
  return EVENT_CURVE_CHANGED;
}

int LightnessDrag() {
  const int start = CC.light, y0 = Inp.y;
  while (Inp.state & 1) {
    // This drag and the free-hand one take their events from XwGrabEvent, not DragWait, so
    // dragging stays unchanged during them.
    const int type = XwGrabEvent();
    if (type == 0 || type == XE_RELEASE) break;
    if (type != XE_MOTION) continue;
    // The reverse of HandleY, measured from the press so that the handle does not jump: at G =
    // 301, moving up 30 pixels adds 30 * 256 / 301 = 25. CC_SetLight limits the result.
    CC_SetLight(start + ((y0 - Inp.y) * 256) / G());
    DrawGraph();
  }
  return EVENT_CURVE_CHANGED;
}

int PointDrag() {
  const int gx = Inp.x - kGraphX, gy = Inp.y - kGraphY;
  const int i = CC_HitPoint(gx, gy);
  if (i < 0) return 0;
  if (Inp.state & XS_CONTROL) {
    // CC_HitPoint may have added a point without recomputing, and a refused removal does not
    // recompute either, so the output is brought up to date here.
    if (!CC_RemovePoint(i)) CC_Compute();
    DrawGraph();
    return EVENT_CURVE_CHANGED;
  }
  CC_DragPoint(i, gx, gy);
  DrawGraph();
  while (Inp.state & 1) {
    const int type = DragWait();
    if (type == 0 || type == XE_RELEASE) break;
    if (type != XE_MOTION) continue;
    // i can be kept because CC_DragPoint preserves the order of the points. Other events are
    // served during the wait, and CC_DragPoint ignores an index that no longer exists.
    CC_DragPoint(i, Inp.x - kGraphX, Inp.y - kGraphY);
    DrawGraph();
  }
  return EVENT_CURVE_CHANGED;
}

int FreeHandDrag() {
  auto sample = [](int* e, int* a) {
    *e = CC_ValueX(Inp.x - kGraphX);
    *a = CC_ValueY(Inp.y - kGraphY);
  };
  int e0, a0;
  sample(&e0, &a0);
  // The first sample sets a single element; there is no earlier place to draw a line from.
  CC_FreeHand(e0, a0, e0, a0, 1);
  DrawGraph();
  while (Inp.state & 1) {
    const int type = XwGrabEvent();
    if (type == 0 || type == XE_RELEASE) break;
    if (type != XE_MOTION) continue;
    int e1, a1;
    sample(&e1, &a1);
    // Joins the previous sample to the new one, so that a quick stroke leaves no untouched
    // elements between two motion events.
    CC_FreeHand(e0, a0, e1, a1, 0);
    e0 = e1;
    a0 = a1;
    DrawGraph();
  }
  return EVENT_CURVE_CHANGED;
}

int Press() {
  if (ViewOnly() || CC.n <= 0) return 0;
  // A press during a limit or point drag is handed back instead of starting a second drag inside
  // the first.
  if (dragging) return XE_PRESS1;
  const int x = Inp.x, y = Inp.y, g = G();
  if (x >= kGraphX && x < kGraphX + g && y >= kStripY && y < kStripY + 18) return LimitDrag();
  const int hy = HandleY();
  if (x >= g + 26 && x < g + 42 && y >= hy && y < hy + 16) return LightnessDrag();
  if (x >= kGraphX && x < kGraphX + g && y >= kGraphY && y < kGraphY + g)
    return CC.func_interp >= 1 && CC.func_interp <= 3 ? PointDrag() : FreeHandDrag();
  return 0;
}

// ---------------------------------------------------------------------------
// Window

void Resize(int delta) {
  if (!win) return;
  const int m = CC.base_size + delta;
  if (m < 2 || m > 8) return;
  // Only asks for the new window size. base_size, the point places and the drawing follow in
  // Configure.
  XwMove(win, win->x, win->y, m * 100 + 56, m * 100 + 141);
}

// A change of size or place: the size snaps to a class.
void Configure() {
  CC.px = static_cast<int16_t>(win->x);
  CC.py = static_cast<int16_t>(win->y);
  // The largest class that fits both ways, but at least 2: a window of 480 by 500 gives min(4, 3)
  // = 3 and is moved to 356 by 441.
  const int m = std::max(2, std::min((win->width - 56) / 100, (win->height - 141) / 100));
  const int w = m * 100 + 56, h = m * 100 + 141;
  if (win->width != w || win->height != h) {
    XwMove(win, win->x, win->y, w, h);
    // base_size is left alone until the window has exactly the size of a class, so nothing is
    // drawn for a size in between.
    return;
  }
  if (m != CC.base_size) {
    CC.base_size = static_cast<int16_t>(m);
    // Pixel places depend on base_size, so they are worked out again between its change and the
    // drawing.
    CC_PointPlaces();
    DrawAll();
  }
  PlaceBottom();
}

int Command(int id) {
  switch (id) {
    case 24:
      if (!CC_Load(nullptr)) return 0;
      break;
    case 25:
      CC_Save(nullptr);
      break;
    case 270: CC_ResetButton(); break;
    case 271: CC_Invert(); break;
    case 272: CC_Expand(); break;
    case 453: {
      // Sets the radio mark to the current mode before the menu opens.
      SyncControls();
      const int chosen = XwPopupMenu(M_Interp);
      // A result outside the menu's ids means that no mode was chosen, and the curve is not
      // reported as changed.
      if (chosen < 276 || chosen > 287) return 0;
      CC_SetMode(chosen - 276);
      break;
    }
    // A new size leaves the curve as it is, so neither size button reports a change.
    case 274: Resize(-1); return 0;
    case 275: Resize(1); return 0;
    default: return 0;
  }
  SyncControls();
  DrawGraph();
  return EVENT_CURVE_CHANGED;
}

// A counter rather than a flag, because the handler can be entered again while a drag waits for
// events. Redraw reads it to choose between the current event record and a posted event.
int in_handler = 0;  // inside the window's event handler

int Handle(int type) {
  switch (type) {
    case XE_CLOSE: return EVENT_CURVE_CLOSED;
    case XE_EXPOSE:
      // Skipped while the window and the current class differ in size; Configure then snaps the
      // window or draws after taking the new class.
      if (Inp.detail == 0 && win && win->width == Width() && win->height == Height()) DrawAll();
      return 0;
    case XE_CONFIGURE:
      if (win) Configure();
      return 0;
    case XE_PRESS1: return Press();
    case XE_TOOLBAR:
      if (dragging) return 0;
      if (ViewOnly() && std::find(std::begin(kEditingButtons), std::end(kEditingButtons), Inp.item) !=
                            std::end(kEditingButtons))
        return 0;
      return Command(Inp.item);
    case XE_SCROLL_TRACK:
    case XE_SCROLL_END: {
      if (Inp.item == 293) {
        CC_SetGamma(static_cast<int>(Inp.detail));
        SetGammaLabel();
      } else if (Inp.item == 294) {
        CC_SetContrast(static_cast<int>(Inp.detail));
        SetContrastLabel();
      } else {
        return type;
      }
      DrawGraph();
      // The curve follows the slider while it moves, but the caller hears of the change only when
      // the slider is let go.
      return type == XE_SCROLL_END ? EVENT_CURVE_CHANGED : 0;
    }
    default: return type;
  }
}

int Callback(int type) {
  ++in_handler;
  const int result = Handle(type);
  --in_handler;
  return result;
}

int Open() {
  // The shell's tiny font for the axis labels.
  tiny = FT_TINY ? FT_TINY : LoadFont("Helvetica", 9, 0);
  // Filled at each opening, so the menu shows the message texts that are current then.
  M_Interp[0].text = MSX[303];
  M_Interp[11].text = MSX[304];
  M_Interp[12].text = MSX[305];
  M_Interp[13].text = MSX[306];
  int x = CC.px, y = CC.py;
  // Both at -10000 stands for no stored place, the state CC_Main(4) leaves behind. The window is
  // then centred on the pointer but kept from starting left of or above the screen's origin.
  if (x == -10000 && y == -10000) {
    x = std::max(0, Inp.root_x - Width() / 2);
    y = std::max(0, Inp.root_y - Height() / 2);
  }
  win = XwCreate((CC.options & 1) ? -0xa2 : -0xa3, x, y, Width(), Height(), Callback);
  if (!win) return 0;
  XwSetTitle(win, CC_Title());
  const uint32_t style = ViewOnly() ? XWS_VISIBLE : (XWS_ENABLED | XWS_VISIBLE);
  // The controls are created at 0, 0 and get their real places from PlaceBottom, which must
  // therefore come after all six.
  l_gamma = XwLabel(win, MSX[164], 0, 0, 0, 90, 22, style);
  l_contr = XwLabel(win, MSX[165], 0, 0, 0, 90, 22, style);
  s_gamma = XwSlider(win, 293, 0, 0, 100, 22, style, 0, 100, CC.gammac);
  s_contr = XwSlider(win, 294, 0, 0, 100, 22, style, 0, 100, CC.contr);
  v_gamma = XwLabel(win, "1.00", 0, 0, 0, 40, 22, style);
  v_contr = XwLabel(win, "0", 0, 0, 0, 40, 22, style);
  PlaceBottom();
  XwSetToolbar(win, tb_items);
  if (ViewOnly())
    for (const int id : kEditingButtons) XwSetToolbarItem(win, id, 0);
  // 256 by 341 is the size of the smallest class, 200 + 56 by 200 + 141, and 100 is the distance
  // between classes.
  XwSetSizes(win, 256, 341, 0, 0, 100, 100);
  SyncControls();
  DrawAll();
  XwShow(win, 1);
  return 1;
}

void Close() {
  if (win) XwDestroy(win);
  win = nullptr;
  // The drawing and label code tests these pointers, so clearing them turns a late call into a
  // no-op instead of a use of destroyed controls.
  s_gamma = s_contr = v_gamma = v_contr = l_gamma = l_contr = nullptr;
  graph.clear();
  strip.clear();
}

int MainCommand(int op) {
  if (op == 5) DrawAll();
  if (op == 6) DrawGraph();
  return Inp.type;
}

void Redraw(int what) {
  if (what == 1) {
    DrawAll();
  } else {
    if (what == 2) {
      // A loaded curve: left in the event record when the window's own
      // button loaded it, else posted to the caller's loop.
      SyncControls();
      // The handler is still running here, so the change is written into the event it is working
      // on and no second event is posted.
      if (in_handler)
        Inp.type = EVENT_CURVE_CHANGED;
      else
        PostEvent(EVENT_CURVE_CHANGED);
    }
    DrawGraph();
  }
}

const CurveEditorUi kUi = {Open, Close, MainCommand, Redraw};

}  // namespace

void CC_UseToolkit() { CC_Ui = &kUi; }

// Null while no window is open.
XwWindow* CC_Window() { return win; }
