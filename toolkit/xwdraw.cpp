// Drawing primitives of the current window XW: colour, two-colour dashes,
// rectangles, lines, polylines, polygons, ellipses and the toolkit's own
// bevels, wells, separators, tables and progress bars. Everything draws into
// the backing surface of XW's top-level window through XW's context (origin and
// clip already applied) and records the damage. Owns the dash globals and the
// current colour, set back to plain black lines at each session's start and end.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolkit/xw_internal.h"

// Builds cairo paths in the context of XW, strokes or fills them, and reports the touched
// rectangle with XwDamage so that it can reach the screen later. Outlines and lines go through
// StrokePath, which reads the dash globals at each stroke, so a dash setting lasts until it is
// changed. The bevels, wells and bars are put together from one-colour rectangles inside a cairo
// save and restore, which keeps the caller's source colour. Most calls quietly do nothing when
// there is no context or the size is too small.
int DashCount = 0;
float DashOffset = 0;
float DashArray1[XW_DASH_MAX];
float DashCol1[4] = {0, 0, 0, 1};
float DashCol2[4] = {1, 1, 1, 1};

// Kept apart from cairo's source, so a colour set while there is no context is still remembered.
static uint32_t CurrentColour = 0;

// Red is the low byte and blue the third: 0x2020C8 gives red 200, green 32 and blue 32, each
// divided by 255.
static void SourceWord(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

static void ColourFloats(uint32_t c, float out[4]) {
  out[0] = (c & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = ((c >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

void XwDrawReset() {
  DashCount = 0;
  DashOffset = 0;
  memset(DashArray1, 0, sizeof DashArray1);
  ColourFloats(0x000000, DashCol1);
  ColourFloats(0xFFFFFF, DashCol2);
  CurrentColour = 0;
}

void XwSetColor(uint32_t colour) {
  // The top byte is dropped, so only the three colour bytes are stored.
  CurrentColour = colour & 0xFFFFFF;
  if (cairo_t* cr = XwContext()) SourceWord(cr, CurrentColour);
}

void XwSetDashes(const char* lengths, float offset, uint32_t colour1, uint32_t colour2) {
  cairo_t* cr = XwContext();
  // Null returns to solid lines and leaves the offset and both dash colours as they were.
  if (!lengths) {
    DashCount = 0;
    if (cr) cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  int n = 0;
  // The lengths are bytes ended by a zero, cut off at XW_DASH_MAX. They are read as unsigned, so a
  // length of 200 does not turn negative where char is signed.
  for (; n < XW_DASH_MAX && lengths[n]; n++)
    DashArray1[n] = static_cast<uint8_t>(lengths[n]);
  DashCount = n;
  DashOffset = offset;
  ColourFloats(colour1, DashCol1);
  ColourFloats(colour2, DashCol2);
}

void XwFlush() {}

void XwSync() {
  XwWindow* top = XwTopLevel(XW);
  // The damage has to be handed over before the platform window is synchronised, or the sync would
  // not cover the latest drawing.
  XwFlushDamage();
  if (top && top->platform) XwB->win_sync(top->platform);
}

// Strokes the current path: once in the current colour, or with dashes twice,
// the second colour filling the gaps of the first.
static void StrokePath(cairo_t* cr) {
  if (DashCount == 0) {
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    return;
  }
  double dashes[XW_DASH_MAX];
  bool any = false;
  for (int i = 0; i < DashCount; i++) {
    dashes[i] = DashArray1[i];
    any = any || dashes[i] > 0;
  }
  // Such an error would stay in the context and stop all later drawing through it.
  if (!any) {  // an all-zero pattern would be an error for cairo: draw solid
    cairo_set_source_rgb(cr, DashCol1[0], DashCol1[1], DashCol1[2]);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    return;
  }
  cairo_set_source_rgb(cr, DashCol1[0], DashCol1[1], DashCol1[2]);
  cairo_set_dash(cr, dashes, DashCount, DashOffset);
  // The path is preserved because the second colour strokes it again.
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, DashCol2[0], DashCol2[1], DashCol2[2]);
  // Starting one dash further on swaps dashes and gaps. With lengths 4 and 4 the first pass paints
  // pixels 0 to 3 and the second 4 to 7.
  cairo_set_dash(cr, dashes, DashCount, DashOffset + DashArray1[0]);
  cairo_stroke(cr);
}

void XwClearWindowArea(XwWindow* w, int x, int y, int width, int height) {
  if (!w) return;
  uint32_t colour;
  // A brush takes precedence over the plain background colour; a window with neither is left
  // untouched.
  if (w->brush)
    colour = XwBrushColour(w->brush);
  else if (w->background != XC_NONE)
    colour = w->background & 0xFFFFFF;
  else
    return;
  // The window to clear need not be XW, so it is made current for the drawing and XW is put back
  // at the end.
  XwPush(w);
  // A zero width or height stands for the whole window, and the given position is then ignored.
  if (width == 0 || height == 0) {
    x = y = 0;
    width = w->width;
    height = w->height;
  }
  if (cairo_t* cr = XwContext()) {
    cairo_save(cr);
    SourceWord(cr, colour);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    XwDamage(w, x, y, width, height);
  }
  XwPop();
}

void XwClear(int x, int y, int width, int height) { XwClearWindowArea(XW, x, y, width, height); }

void XwFillRect(int x, int y, int width, int height) {
  cairo_t* cr = XwContext();
  if (!cr || width <= 0 || height <= 0) return;
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
  XwDamage(XW, x, y, width, height);
}

void XwBox(int x, int y, int width, int height, uint32_t colour) {
  // The colour stays current after the box is filled, so later drawing uses it too.
  XwSetColor(colour);
  XwFillRect(x, y, width, height);
}

void XwDrawRect(int x, int y, int width, int height) {
  cairo_t* cr = XwContext();
  if (!cr || width <= 0 || height <= 0) return;
  // A one-pixel line is centred on its path, so the path runs through pixel centres: x 10 with
  // width 5 goes from 10.5 to 14.5 and covers pixels 10 to 14.
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  StrokePath(cr);
  XwDamage(XW, x, y, width, height);
}

// A line through pixel centres; horizontal and vertical lines run from pixel
// edge to pixel edge so that dash lengths count whole pixels.
static void LinePath(cairo_t* cr, int x1, int y1, int x2, int y2) {
  if (y1 == y2) {
    // The far end gets one more pixel, so 2 to 5 covers four pixels. Taking the smaller end first
    // makes dashes start at the left or top whichever way the caller gave the line.
    cairo_move_to(cr, std::min(x1, x2), y1 + 0.5);
    cairo_line_to(cr, std::max(x1, x2) + 1, y1 + 0.5);
  } else if (x1 == x2) {
    cairo_move_to(cr, x1 + 0.5, std::min(y1, y2));
    cairo_line_to(cr, x1 + 0.5, std::max(y1, y2) + 1);
  } else {
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
  }
}

void XwDrawLine(int x1, int y1, int x2, int y2) {
  cairo_t* cr = XwContext();
  if (!cr) return;
  LinePath(cr, x1, y1, x2, y2);
  // The damage has a margin of one pixel on each side: x from 3 to 8 reports 2 to 9.
  StrokePath(cr);
  XwDamage(XW, std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::abs(x2 - x1) + 3,
           std::abs(y2 - y1) + 3);
}

static void PointsBounds(const int16_t* p, int n, int* x0, int* y0, int* x1, int* y1) {
  *x0 = *x1 = p[0];
  *y0 = *y1 = p[1];
  // Points are x, y pairs and n counts pairs, not numbers. The first pair seeds the bounds, so n
  // must be at least 1; the callers check this.
  for (int i = 1; i < n; i++) {
    *x0 = std::min<int>(*x0, p[2 * i]);
    *x1 = std::max<int>(*x1, p[2 * i]);
    *y0 = std::min<int>(*y0, p[2 * i + 1]);
    *y1 = std::max<int>(*y1, p[2 * i + 1]);
  }
}

void XwDrawLines(const int16_t* points, int n) {
  cairo_t* cr = XwContext();
  if (!cr || !points || n < 2) return;
  cairo_move_to(cr, points[0] + 0.5, points[1] + 0.5);
  // The polyline is left open; a caller who wants a closed outline repeats the first point.
  for (int i = 1; i < n; i++) cairo_line_to(cr, points[2 * i] + 0.5, points[2 * i + 1] + 0.5);
  StrokePath(cr);
  int x0, y0, x1, y1;
  PointsBounds(points, n, &x0, &y0, &x1, &y1);
  XwDamage(XW, x0 - 1, y0 - 1, x1 - x0 + 3, y1 - y0 + 3);
}

void XwFillPolygon(const int16_t* points, int n) {
  cairo_t* cr = XwContext();
  if (!cr || !points || n < 3) return;
  // Corners lie on pixel edges, without the half-pixel shift that stroked lines need.
  cairo_move_to(cr, points[0], points[1]);
  for (int i = 1; i < n; i++) cairo_line_to(cr, points[2 * i], points[2 * i + 1]);
  cairo_close_path(cr);
  cairo_fill(cr);
  int x0, y0, x1, y1;
  PointsBounds(points, n, &x0, &y0, &x1, &y1);
  XwDamage(XW, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

static void EllipsePath(cairo_t* cr, double x, double y, double width, double height) {
  // A zero scale would put the cairo context into an error state.
  if (width <= 0 || height <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, x + width / 2, y + height / 2);
  cairo_scale(cr, width / 2, height / 2);
  // Without a new sub-path cairo would join a current point to the start of the arc with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Restored before the caller strokes, so that the pen is not stretched with the ellipse; the
  // path itself outlives the restore.
  cairo_restore(cr);
}

void XwDrawEllipse(int x, int y, int width, int height) {
  cairo_t* cr = XwContext();
  if (!cr || width <= 1 || height <= 1) return;
  EllipsePath(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  // Ellipse outlines are solid whatever the dash setting, and take CurrentColour anew because a
  // dashed stroke leaves its second colour as the source.
  cairo_set_dash(cr, nullptr, 0, 0);
  SourceWord(cr, CurrentColour);
  cairo_stroke(cr);
  XwDamage(XW, x, y, width, height);
}

void XwFillEllipse(int x, int y, int width, int height) {
  cairo_t* cr = XwContext();
  if (!cr || width <= 0 || height <= 0) return;
  EllipsePath(cr, x, y, width, height);
  SourceWord(cr, CurrentColour);
  cairo_fill(cr);
  XwDamage(XW, x, y, width, height);
}

// ---------------------------------------------------------------------------
// The toolkit's own bevels, wells, separators, tables and progress bars.

static void Fill(cairo_t* cr, int x, int y, int w, int h, uint32_t c) {
  if (w <= 0 || h <= 0) return;
  SourceWord(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Lines of a frame: top and left in one colour, bottom and right in another.
static void Frame(cairo_t* cr, int x, int y, int w, int h, uint32_t tl, uint32_t br) {
  Fill(cr, x, y, w, 1, tl);
  Fill(cr, x, y, 1, h, tl);
  // Drawn after the top and left lines, so the top right and bottom left corners take the second
  // colour.
  Fill(cr, x, y + h - 1, w, 1, br);
  Fill(cr, x + w - 1, y, 1, h, br);
}

void XwDrawBevel(int x, int y, int width, int height, int kind) {
  cairo_t* cr = XwContext();
  if (!cr || width < 2 || height < 2) return;
  cairo_save(cr);
  uint32_t face = kind == 2 ? 0xB8B8B8 : kind == 1 ? 0xE4E4E4 : 0xEEEEEE;
  Fill(cr, x, y, width, height, face);
  Frame(cr, x, y, width, height, 0x8C8C8C, 0x8C8C8C);
  // Dark above and light below makes kind 2 look pressed in; the other kinds have the light edge
  // on top and look raised.
  if (kind == 2)
    Frame(cr, x + 1, y + 1, width - 2, height - 2, 0x909090, 0xD0D0D0);
  else
    Frame(cr, x + 1, y + 1, width - 2, height - 2, 0xFFFFFF, 0xB4B4B4);
  cairo_restore(cr);
  XwDamage(XW, x, y, width, height);
}

void XwDrawHole(int x, int y, int width, int height, uint32_t colour) {
  cairo_t* cr = XwContext();
  if (!cr || width < 2 || height < 2) return;
  cairo_save(cr);
  Frame(cr, x, y, width, height, 0x8C8C8C, 0xFFFFFF);
  Frame(cr, x + 1, y + 1, width - 2, height - 2, 0x5C5C5C, 0xE0E0E0);
  cairo_restore(cr);
  // Read as signed to tell the special words from colours: 0xFFFFFFFE is -2 and asks for the
  // window's own background, while the others from -10 to -1 keep what is inside the frame.
  int32_t c = static_cast<int32_t>(colour);
  if (c == -2) {
    XwClearWindowArea(XW, x + 2, y + 2, width - 4, height - 4);
  } else if (c >= -10 && c <= -1) {
    // left as it is
  } else if (width > 4 && height > 4) {
    cairo_save(cr);
    Fill(cr, x + 2, y + 2, width - 4, height - 4, colour & 0xFFFFFF);
    cairo_restore(cr);
  }
  XwDamage(XW, x, y, width, height);
}

void XwDrawBorder() {
  XwWindow* w = XW;
  if (!w) return;
  cairo_t* cr = XwContext();
  if (!cr) return;
  cairo_save(cr);
  Fill(cr, 0, 0, w->width, 1, 0x808080);
  Fill(cr, w->width - 1, 0, 1, w->height, 0x808080);
  cairo_restore(cr);
  XwDamage(w, 0, 0, w->width, w->height);
}

void XwDrawSeparator(int x, int y, int width, int height) {
  cairo_t* cr = XwContext();
  if (!cr) return;
  // The longer side gives the direction; equal sides count as vertical. The pair of lines
  // straddles the coordinate: a horizontal one at y 20 is dark in row 19 and white in row 20.
  if (height < width) {
    XwClearWindowArea(XW, x, y - 1, width, 2);
    cairo_save(cr);
    Fill(cr, x, y - 1, width, 1, 0xA0A0A0);
    Fill(cr, x, y, width, 1, 0xFFFFFF);
    cairo_restore(cr);
    XwDamage(XW, x, y - 1, width, 2);
  } else {
    XwClearWindowArea(XW, x - 1, y, 2, height);
    cairo_save(cr);
    Fill(cr, x - 1, y, 1, height, 0xA0A0A0);
    Fill(cr, x, y, 1, height, 0xFFFFFF);
    cairo_restore(cr);
    XwDamage(XW, x - 1, y, 2, height);
  }
}

void XwDrawTable(int x, int y, int rows, int row_height, const int* widths) {
  if (!widths || rows < 0) return;
  // The widths end with a zero, and at most 1000 are read. Widths 50 and 30 at x 10 give rows 80
  // long and column lines at 10, 60 and 90.
  int total = 0, columns = 0;
  while (widths[columns] != 0 && columns < 1000) total += widths[columns++];
  for (int r = 0; r <= rows; r++) XwDrawSeparator(x, y + r * row_height, total, 1);
  int cx = x;
  XwDrawSeparator(cx, y, 1, rows * row_height);
  for (int c = 0; c < columns; c++) {
    cx += widths[c];
    XwDrawSeparator(cx, y, 1, rows * row_height);
  }
}

void XwDrawProgress(int x, int y, int width, int height, int value, int) {
  XwClearWindowArea(XW, x - 4, y - 2, width + 8, height + 4);
  cairo_t* cr = XwContext();
  if (!cr || width < 8 || height < 2) return;
  int range = width - 8;
  // The value is a pixel count up to width - 8, stretched here to the full inside of the frame:
  // width 108 and value 50 give 106 * 50 / 100 = 53. The width check above keeps the clamp's upper
  // bound from going below 0.
  int filled = std::clamp(value, 0, range);
  int inner = range > 0 ? (width - 2) * filled / range : 0;
  cairo_save(cr);
  Fill(cr, x, y, width, height, 0xF4F4F4);
  Frame(cr, x, y, width, height, 0x8C8C8C, 0xB4B4B4);
  Fill(cr, x + 1, y + 1, inner, height - 2, CL_HILIGHT);
  cairo_restore(cr);
  XwDamage(XW, x, y, width, height);
}
