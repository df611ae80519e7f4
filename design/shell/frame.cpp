// Main frame layout: the table that places the canvas, the second view, the
// rulers, the scroll bars, the status bar and the docked panels inside the
// main window, and SetWindowsLayout, which applies it: canvases reallocated,
// view clamped, windows placed (through the view's window table), both views
// redrawn. Owns SCRX/SCRY (viewgeom.cpp) as the layout sets them and TOPX/TOPY.
#include <algorithm>
#include <cstdint>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"

// Pure arithmetic on its input, touching no window or global, so it can be run for any sizes. From
// left to right it places separations, second view, gap, ruler, canvas, scroll bar and colour
// table; from top to bottom toolbar, ruler, canvas, scroll bar, docked band and status bar. Parts
// that are absent keep an empty rectangle.
LayoutResult SH_ComputeLayout(const LayoutInput& in) {
  LayoutResult o{};
  const int menubar = 0;
  o.toolbar = (in.flags & PREFS_TOOLBAR) ? view::kToolbarHeight : 0;
  const int status = view::kStatusBarHeight;
  o.ruler = (in.flags & PREFS_RULERS) ? view::kRulerThickness : 0;
  o.scroll = (in.flags & PREFS_SCROLLBARS) ? view::kScrollThickness : 0;
  if (in.tiles > 1) o.ruler = o.scroll = 0;
  const int full = in.topy - menubar - o.toolbar - status;
  o.right = std::max(0, in.color_table_width);
  o.left = std::max(0, in.separations_width);
  // The docked panels share one band, as high as the tallest of them.
  o.bottom = std::max({in.chart_docked ? view::kChartBandHeight : 0, in.gc_height, in.coords_height,
                       in.current_height, 0});
  o.scrx = in.topx - o.scroll - o.ruler - o.right - o.left;
  o.scry = in.topy - menubar - o.toolbar - o.ruler - o.scroll - status - o.bottom;
  o.scrx2 = o.scry2 = 0;
  o.gap = 0;
  const int top = menubar + o.toolbar;
  if (in.second_view) {
    // The width between the side panels is shared so that second view, gap, ruler, canvas and
    // scroll bar add up to it exactly. With 1000 available, ruler 20 and scroll bar 15, the canvas
    // gets 535 and the second view 430.
    const int a = in.topx - o.right - o.left;
    o.gap = o.ruler ? 0 : 3;
    // The second view has no rulers or scroll bars of its own, so it also takes their height.
    o.scry2 = o.scry + o.ruler + o.scroll;
    o.scrx = a / 2 + o.scroll + o.ruler;
    o.scrx2 = a - (o.scrx + o.ruler + o.scroll + o.gap);
    o.second_view = {o.left, top, o.scrx2, o.scry2};
  }
  // A main window smaller than its docked parts would give negative sizes. They are cut to 0
  // before the bars, rulers and canvas are placed from them.
  o.scrx = std::max(0, o.scrx);
  o.scry = std::max(0, o.scry);
  if (o.right) o.color_table = {in.topx - o.right, top, o.right, full - o.bottom};
  if (in.gc_height) o.graphic_context = {0, in.topy - status - o.bottom, in.gc_width, in.gc_height};
  o.status_bar = {0, in.topy - status, in.topx, status};
  const int x0 = o.ruler + o.scrx2 + o.gap + o.left;
  if (o.scroll) {
    o.hscroll = {x0, top + o.ruler + o.scry, o.scrx, o.scroll};
    o.vscroll = {x0 + o.scrx, top + o.ruler, o.scroll, o.scry};
  }
  if (o.ruler) {
    // The gap is left out because it is 0 whenever there are rulers.
    o.hruler = {o.ruler + o.scrx2 + o.left, top, o.scrx + o.scroll, o.ruler};
    o.vruler = {o.scrx2 + o.left, top + o.ruler, o.ruler, o.scry + o.scroll};
  }
  const int band_y = in.topy - status - o.bottom;
  // Absent panels count as width 0, so the others close up to the left and the chart takes the
  // rest. With widths 300, 200 and 150 in a window of 1200, the chart starts at 650 and is 550
  // wide.
  const int gcw = in.gc_height ? in.gc_width : 0;
  const int cw = in.coords_height ? in.coords_width : 0;
  const int ccw = in.current_height ? in.current_width : 0;
  if (in.coords_height) o.coords = {gcw, band_y, in.coords_width, in.coords_height};
  if (in.current_height) o.current_color = {gcw + cw, band_y, in.current_width, in.current_height};
  if (in.chart_docked) o.chart = {gcw + cw + ccw, band_y, in.topx - (gcw + cw + ccw), o.bottom};
  if (o.left) o.separations = {0, top, o.left, full - o.bottom};
  o.canvas = {x0, top + o.ruler, o.scrx, o.scry};
  return o;
}

// Smallest reduction at which the whole extent fits into one tile, rounded up and limited to
// kMaxReduction. An extent of 5000 x 3000 in a single 1000 x 800 tile needs 5 across and 4 down,
// so 5; at 5001 across it is 6.
int SH_LayoutLargestReduction() {
  const int tw = SCRX / std::max<int>(1, Gl.tiles_across);
  const int th = SCRY / std::max<int>(1, Gl.tiles_down);
  // A tile of less than one pixel would mean dividing by zero below.
  if (tw < 1 || th < 1) return 1;
  const int64_t lx = (static_cast<int64_t>(std::max(0, Gl.extent_width)) + tw - 1) / tw;
  const int64_t ly = (static_cast<int64_t>(std::max(0, Gl.extent_height)) + th - 1) / th;
  return static_cast<int>(std::clamp<int64_t>(std::max(lx, ly), 1, view::kMaxReduction));
}

namespace {

int PanelWidth(const XwWindow* w) { return w ? w->width : 0; }
int PanelHeight(const XwWindow* w) { return w ? w->height : 0; }

}  // namespace

// Reads the window sizes and settings, computes the layout and applies it. Call it after a panel
// is opened, closed, docked or resized, since the room reserved is taken from the windows as they
// are now.
void SetWindowsLayout() {
  if (!Gl.main_window) return;
  TOPX = Gl.main_window->width;
  TOPY = Gl.main_window->height;
  LayoutInput in{};
  in.topx = TOPX;
  in.topy = TOPY;
  in.flags = Cfg.flags;
  in.tiles = Gl.tiles_across * Gl.tiles_down;
  // A floating panel reserves no room, so its size stays 0 in the input. The separations window
  // has no such test and takes its width whenever it exists.
  const bool ct_docked = Gl.color_table_window && (Cfg.win_color_table.flags & PREFS_WIN_CT_DOCKED);
  in.color_table_width = ct_docked ? PanelWidth(Gl.color_table_window) : 0;
  in.separations_width = PanelWidth(Gl.separations_window);
  in.chart_docked = Gl.chart_window && (Cfg.win_chart.flags & PREFS_WIN_DOCKED);
  if (Gl.graphic_context_window && (Cfg.win_graphic_context.flags & PREFS_WIN_DOCKED)) {
    in.gc_width = PanelWidth(Gl.graphic_context_window);
    in.gc_height = PanelHeight(Gl.graphic_context_window);
  }
  if (Gl.coords_window && (Cfg.win_coords.flags & PREFS_WIN_DOCKED)) {
    in.coords_width = PanelWidth(Gl.coords_window);
    in.coords_height = PanelHeight(Gl.coords_window);
  }
  if (Gl.current_color_window && (Cfg.win_current_color.flags & PREFS_WIN_DOCKED)) {
    in.current_width = PanelWidth(Gl.current_color_window);
    in.current_height = PanelHeight(Gl.current_color_window);
  }
  in.second_view = Gl.second_view_on;
  const LayoutResult lay = SH_ComputeLayout(in);
  SCRX2 = lay.scrx2;
  SCRY2 = lay.scry2;
  Gl.view_x = lay.canvas.x;
  Gl.view_y = lay.canvas.y;
  Gl.view_width = lay.canvas.width;
  Gl.view_height = lay.canvas.height;
  // If the canvases cannot be allocated, no window is placed and nothing is drawn.
  if (SH_AllocCanvases(lay.scrx, lay.scry) != 0) return;
  // Has to follow the allocation, because the limit is computed from SCRX and SCRY.
  Gl.largest_reduction = static_cast<uint8_t>(SH_LayoutLargestReduction());
  ComputeDisplayOrigin(0);
  ShellView_Get()->place(lay);
  DisplayImage(0);
  Area_refresh(1);
  // The second canvas follows the layout, and the second view is redrawn.
  SV_AllocCanvas();
  if (Gl.second_view_on) {
    // Extent first, then origin, then drawing, as each step builds on the one before.
    Compute2ndImageExtension();
    Compute2ndDisplayOrigin(0);
    Display2ndImage();
  }
}

// The argument is ignored. The flag in Cfg decides, so it must be set before the call.
void SetFullScreen(int) { ShellView_Get()->full_screen((Cfg.flags & PREFS_FULLSCREEN) != 0); }
