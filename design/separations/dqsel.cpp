// The hue wheel, channel slider and colour-model plot methods of the
// separation tool: their state while open, the events they take and the
// layer's list they compute. Their windows are drawn by the interface
// library (DQ_Ui.method_window).
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/dqmethods.h"
#include "toolkit/xw.h"

// Runs the selection method that is open on the current layer: events change the layer's stored
// settings, the rule functions turn these into DQ_input and the autosep bytes, and
// DQ_ComputeColormap then shows the result. Event 3 opens a method, 4 closes it and 6 recomputes
// it; other events are ignored unless DQ_Method.open names that method. The tables must exist
// before a compute runs, so opening allocates them first. Handle drags redraw the window while
// moving and recompute at release.
DqMethodState DQ_Method{};

namespace {

// Cmap_AutoSep points into this buffer while a method is open, so it must not be resized then. It
// needs an entry for each palette colour.
std::vector<uint8_t> autosep;
// Channel planes of the slider method, kPlanes bytes per colour, filled once at opening.
std::vector<uint8_t> planes;

// Operations sent from here are 3 after opening, 4 before closing and 5 after a change of
// settings. Without a hook nothing happens.
void Window(int method, int op) {
  if (DQ_Ui.method_window) DQ_Ui.method_window(method, op);
}

// Shared opening: the per-colour tables the method owns while open.
void OpenTables(int method) {
  // At least one entry, so that Cmap_AutoSep is not null even for an empty palette.
  const uint32_t n = std::max<uint32_t>(DQ_ColorCount(), 1);
  autosep.assign(n, 255);
  Cmap_AutoSep = autosep.data();
  // The sliders work on planes made from RGB and need no colour models. CloseTables frees under
  // the same condition; the two must stay matched.
  if (method != 2) AllocColorModels();
  DQ_Method.open = method;
}

void CloseTables(int method) {
  // Makes a repeated close harmless: the colour models are freed once per opening.
  if (DQ_Method.open != method) return;
  // The window is told while the tables still exist.
  Window(method, 4);
  if (method != 2) FreeColorModels();
  // Withdraws the pointer only if it is still ours, leaving one set elsewhere alone.
  if (Cmap_AutoSep == autosep.data()) Cmap_AutoSep = nullptr;
  autosep.clear();
  planes.clear();
  DQ_Method.open = 0;
  DQ_Method.drag = 0;
}

void Finish(SeparationLayer& l, const uint8_t* ink) {
  // A layer whose colour was set keeps it; otherwise it takes the ink of the method, and the layer
  // list is told.
  if (!l.color_set && ink) {
    l.red = ink[0];
    l.green = ink[1];
    l.blue = ink[2];
    if (DQ_Ui.layer_list) DQ_Ui.layer_list(5);
  }
  l.density_in_use = 0;
  DQ_ComputeColormap(CMAP_CTX_AUTOSEP);
}

void Word(uint32_t w, uint8_t ink[3]) {
  ink[0] = static_cast<uint8_t>(w);
  ink[1] = static_cast<uint8_t>(w >> 8);
  ink[2] = static_cast<uint8_t>(w >> 16);
}

int EventX() { return SH_Inp ? SH_Inp->x : 0; }
int EventY() { return SH_Inp ? SH_Inp->y : 0; }
// A nonzero answer to operation 9 means the event belongs to the method's window; ColorSel3 treats
// other presses as picks of a colour.
bool ForWindow() { return DQ_Ui.method_window && DQ_Ui.method_window(DQ_Method.open, 9) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Hue wheel

void DQ_WheelCompute() {
  // Needs the wheel opened by ColorSel1, since it reads ColorModel and writes through autosep.
  SeparationLayer& l = DQ_data[DQ_current];
  uint8_t ink[3];
  DQ_WheelList(l.settings.wheel, Image.colors, ColorModel, DQ_ColorCount(), &DQ_input, autosep.data(), ink);
  Finish(l, ink);
}

int ColorSel1(int event, void*) {
  SeparationLayer& l = DQ_data[DQ_current];
  if (event == 3) {
    // A second opening would allocate the tables again over the first.
    if (DQ_Method.open == 1) return event;
    // DQ_WheelList replaces a zero width by itself, but DQ_WheelPick reads the stored one and
    // would find both width handles on top of the hue handle.
    if (l.settings.wheel.width == 0) l.settings.wheel.width = 5;
    OpenTables(1);
    Window(1, 3);
    DQ_WheelCompute();
    return event;
  }
  if (DQ_Method.open != 1) return event;
  DqHueSettings& s = l.settings.wheel;
  switch (event) {
    case 4: CloseTables(1); break;
    case 6: DQ_WheelCompute(); break;
    case XE_PRESS1: DQ_Method.drag = DQ_WheelPick(s, EventX(), EventY()); break;
    case XE_MOTION:
      // Needs a handle caught by the press and state bit 1 still set. Moving changes the settings
      // and the drawing; the palette is walked at release.
      if (DQ_Method.drag && SH_Inp && (SH_Inp->state & 1)) {
        DQ_WheelDrag(&s, DQ_Method.drag, EventX(), EventY());
        Window(1, 5);
      }
      break;
    case XE_RELEASE:
      if (DQ_Method.drag) DQ_WheelCompute();
      DQ_Method.drag = 0;
      break;
    case XE_CONTROL:
      if (SH_Inp && SH_Inp->item == 271) {
        s.invert = !s.invert;
        DQ_WheelCompute();
      }
      break;
    default: break;
  }
  return event;
}

// ---------------------------------------------------------------------------
// Channel sliders

void DQ_SliderCompute() {
  SeparationLayer& l = DQ_data[DQ_current];
  DQ_SliderList(l.settings.sliders, planes.data(), DQ_ColorCount(), &DQ_input, autosep.data());
  uint8_t ink[3];
  // The ink is the pure colour of the base plane, whatever the weights. The limit matches the one
  // in DQ_SliderList, so ink and list use the same plane.
  Word(DQ_PlaneColor(std::clamp<int>(l.settings.sliders.base, 0, dqsliders::kPlanes - 1)), ink);
  Finish(l, ink);
}

// A new base starts without corrections: all weights return to 0. A plane out of range is ignored.
void DQ_SliderBase(int plane) {
  if (plane < 0 || plane >= dqsliders::kPlanes) return;
  DqSliderSettings& s = DQ_data[DQ_current].settings.sliders;
  s.base = plane;
  std::fill_n(s.weight, dqsliders::kSliders, 0.0f);
  Window(2, 5);
  DQ_SliderCompute();
}

void DQ_SliderWeight(int slider, int value) {
  if (slider < 0 || slider >= dqsliders::kSliders) return;
  // Percent become -1..1, and DQ_SliderList doubles that: 50 adds the slider's plane once, 100
  // twice, and -50 takes it away once.
  DQ_data[DQ_current].settings.sliders.weight[slider] = static_cast<float>(std::clamp(value, -100, 100)) / 100.0f;
  DQ_SliderCompute();
}

int ColorSel2(int event, void*) {
  if (event == 3) {
    if (DQ_Method.open == 2) return event;
    OpenTables(2);
    const uint32_t n = DQ_ColorCount();
    // The planes must be complete before DQ_SliderCompute reads them below.
    planes.assign(static_cast<size_t>(std::max<uint32_t>(n, 1)) * dqsliders::kPlanes, 0);
    for (uint32_t c = 0; c < n; ++c)
      DQ_Planes(Image.colors[c].r, Image.colors[c].g, Image.colors[c].b, planes.data() + c * dqsliders::kPlanes);
    Window(2, 3);
    DQ_SliderCompute();
    return event;
  }
  if (DQ_Method.open != 2) return event;
  switch (event) {
    case 4: CloseTables(2); break;
    case 6: DQ_SliderCompute(); break;
    case XE_CONTROL:
      if (SH_Inp && SH_Inp->item == 221 && DQ_Ui.method_window) {
        const int k = DQ_Ui.method_window(2, 10);  // the base colour menu
        // A negative answer from the menu leaves the base as it is.
        if (k >= 0) DQ_SliderBase(k);
      }
      break;
    case XE_SCROLL_END:
    case XE_SCROLL_TRACK:
      // Control numbers from 10000 carry the slider index: 10003 is slider 3, cyan.
      if (SH_Inp && SH_Inp->item >= 10000 && SH_Inp->item < 10000 + dqsliders::kSliders)
        DQ_SliderWeight(SH_Inp->item - 10000, static_cast<int>(SH_Inp->detail));
      break;
    default: break;
  }
  return event;
}

// ---------------------------------------------------------------------------
// Colour-model plot

int DQ_PlotToneMode = 0;

void DQ_PlotCompute() {
  SeparationLayer& l = DQ_data[DQ_current];
  // With colorways on, the tone mode is ignored and mode 0 gives full tone before the slopes.
  // Unlike the other two methods the ink is left to DQ_PlotInk, because it comes from the
  // reference colour rather than from the list.
  DQ_PlotList(l.settings.plot, DQ_colorways ? 0 : DQ_PlotToneMode, ColorModel, DQ_ColorCount(), &DQ_input,
              autosep.data());
  l.density_in_use = 0;
  DQ_ComputeColormap(CMAP_CTX_AUTOSEP);
}

void DQ_PlotInk() {
  SeparationLayer& l = DQ_data[DQ_current];
  if (l.color_set) return;
  l.red = l.settings.plot.red;
  l.green = l.settings.plot.green;
  l.blue = l.settings.plot.blue;
  if (DQ_Ui.layer_list) DQ_Ui.layer_list(5);
}

// The order matters: fresh trapezoids are set before DQ_PlotDerive limits them to the new
// reference, and the list is computed from the derived values. Components are expected in 0..255.
void DQ_PlotReference(int r, int g, int b, bool keep_trapezoids) {
  DqPlotSettings& s = DQ_data[DQ_current].settings.plot;
  s.red = static_cast<uint8_t>(r);
  s.green = static_cast<uint8_t>(g);
  s.blue = static_cast<uint8_t>(b);
  if (!keep_trapezoids) DQ_PlotPickDefaults(&s, DQ_colorways);
  DQ_PlotDerive(&s, &DQ_Method.view);
  DQ_PlotCompute();
  Window(3, 5);
  DQ_PlotInk();
}

int ColorSel3(int event, void*) {
  SeparationLayer& l = DQ_data[DQ_current];
  DqPlotSettings& s = l.settings.plot;
  if (event == 3) {
    if (DQ_Method.open == 3) return event;
    if (s.initialised == 0) DQ_PlotDefaults(&s, DQ_colorways);
    OpenTables(3);
    // DQ_PlotDerive places the bars only for a positive width, so a view without one gets 378
    // pixels.
    if (DQ_Method.view.W <= 0) DQ_Method.view.W = 400 - 22;
    DQ_PlotDerive(&s, &DQ_Method.view);
    Window(3, 3);
    DQ_PlotCompute();
    DQ_Method.drag = 0;
    DQ_PlotInk();
    return event;
  }
  if (DQ_Method.open != 3) return event;
  switch (event) {
    case 4: CloseTables(3); break;
    case 6: DQ_PlotCompute(); break;
    case XE_PRESS1:
      if (ForWindow()) {
        // A positive answer is the corner number that DQ_PlotDrag takes; -1 below stands for
        // scrolling the hue bar.
        DQ_Method.drag = DQ_Ui.method_window(3, 11);  // the hit box under the pointer
        DQ_Method.press_x = EventX();
        // Motion is measured from the press, so rounding does not add up from one step to the
        // next.
        DQ_Method.press_hue = s.hue;
        if (DQ_Method.drag == 0 && DQ_Ui.method_window(3, 12)) DQ_Method.drag = -1;  // the hue bar scrolls
        DQ_PlotInk();
      } else if (Mouse.color >= 0 && static_cast<uint64_t>(Mouse.color) < DQ_ColorCount()) {
        const ColorEntry& c = Image.colors[Mouse.color];
        // With Control held the trapezoids stay and only the reference moves.
        DQ_PlotReference(c.r, c.g, c.b, SH_Inp && (SH_Inp->state & XS_CONTROL));
      }
      break;
    case XE_MOTION:
      if (DQ_Method.drag > 0) {
        DQ_PlotDrag(&s, DQ_Method.view, DQ_Method.drag, EventX(), DQ_colorways);
        Window(3, 5);
      } else if (DQ_Method.drag < 0 && DQ_Method.view.W > 0) {
        // Dragging right lowers the hue: from hue 10, 42 pixels right at W = 378 give 10 - 39 =
        // -29, wrapped to 331. Each step sets a new reference and recomputes at once, unlike a
        // corner drag.
        int h = DQ_Method.press_hue + (DQ_Method.press_x - EventX()) * 359 / DQ_Method.view.W;
        h = ((h % 360) + 360) % 360;
        const uint32_t w = DQ_HsvWord(h / 359.0f, s.saturation / 255.0f, s.value / 255.0f);
        DQ_PlotReference(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, true);
      }
      break;
    case XE_RELEASE:
      if (DQ_Method.drag) DQ_PlotCompute();
      DQ_Method.drag = 0;
      break;
    case XE_CONTROL:
      if (SH_Inp && SH_Inp->item == 528) {
        // The limit matches the tone modes DQ_PlotList knows, 0 to 5.
        DQ_PlotToneMode = std::clamp(static_cast<int>(SH_Inp->detail), 0, 5);
        DQ_PlotCompute();
      }
      break;
    default: break;
  }
  return event;
}
