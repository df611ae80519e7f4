// The stripe generator's core: the stripe list's rules, the stripes' extents
// at an angle, painting one repeat into a new indexed image, reading a
// pattern back from an image and the preview's polygons. Owns the list (one
// run of the generator), the letter palette and the generator's settings.
#include "design/drawing/stripes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/areas/areas.h"
#include "design/files/files_services.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "design/base/units.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

// Keeps a list of coloured stripe widths and turns it into one repeat of a striped pattern,
// painted into a new indexed image or returned as polygons for a preview. STR_Open has to allocate
// the list before the editing functions do anything; the first width 0 ends the stripes, and that
// entry stays open for typing. Both do_lines and STR_PreviewPolygons build on the result of
// STR_Extents, so a change there alters painting and preview together. STR_ReadBack goes the other
// way, from an image's edge pixels to widths, Angle and Res.
StripeState Stripes = {};
StripeRec* lin = nullptr;
double Angle = 30.0;
double Res = 10.0;
int Width = 0, Height = 0;
void (*STR_PreviewFill)(const StripePolygon& polygon) = nullptr;
void (*STR_PreviewClear)(uint32_t color) = nullptr;
int (*DW_StripesDialog)(int event) = nullptr;

namespace {

uint32_t Random3() {
  const uint32_t r = static_cast<uint32_t>(random()) & 255, g = static_cast<uint32_t>(random()) & 255,
                 b = static_cast<uint32_t>(random()) & 255;
  return r | g << 8 | b << 16;
}

}  // namespace

void STR_Reset() {
  STR_Open(0);
  Angle = 30.0;
  Res = 10.0;
  Width = Height = 0;
  STR_PreviewFill = nullptr;
  STR_PreviewClear = nullptr;
}

uint32_t STR_RandomColor() { return Random3(); }

int STR_Start() {
  if (!Proceed()) return 0;
  if (!STR_Open(1)) return 0;
  Width = Height = 0;
  if (Image.state != IMG_STATE_NONE) STR_ReadBack();
  return 1;
}

void STR_End() { STR_Open(0); }

int STR_SetAngle(const char* text) {
  char* end = nullptr;
  const double a = text ? std::strtod(text, &end) : 0.0;
  if (!text || end == text || !std::isfinite(a)) return STR_REFUSED;
  Angle = a;
  return STR_OK;
}

int STR_SetResolution(const char* text, int unit) {
  if (!text) return STR_REFUSED;
  const double r = strtopixel(text, unit) / 1000000.0;
  if (!(r > 0)) return STR_REFUSED;
  Res = r;
  return STR_OK;
}

int CreateLines(int event) {
  if (!DW_StripesDialog) {
    if (event == 3) ToolNotAvailable(MSX[438]);
    return event;
  }
  return DW_StripesDialog(event);
}

int STR_Open(int open) {
  // Freeing first lets a second open start afresh; lin mirrors Stripes.lin and has to change
  // together with it.
  std::free(Stripes.lin);
  Stripes = StripeState{};
  lin = nullptr;
  if (!open) return 1;
  srandom(1);
  for (uint32_t& c : Stripes.palette) c = Random3();
  Stripes.lin = static_cast<StripeRec*>(std::calloc(STR_ENTRIES, sizeof(StripeRec)));
  if (!Stripes.lin) return 0;
  lin = Stripes.lin;
  Stripes.line_num = 1;
  Stripes.lin[0].color = STR_RandomColor();
  return 1;
}

int STR_StripeCount() {
  int n = 0;
  while (Stripes.lin && n < STR_ENTRIES && Stripes.lin[n].width != 0) ++n;
  return n;
}

int STR_TypeWidth(long width, int letter) {
  StripeState& st = Stripes;
  if (!st.lin) return STR_REFUSED;
  if (width == 0) return STR_IGNORED;
  if (width < 1 || width > STR_MAX_WIDTH) return STR_REFUSED;
  if (st.curr_sel < 0 || st.curr_sel >= st.line_num) return STR_REFUSED;
  // A width for the open entry needs room for the next open entry.
  if (st.curr_sel == st.line_num - 1 && st.line_num >= STR_ENTRIES) return STR_REFUSED;
  StripeRec& e = st.lin[st.curr_sel];
  e.width = static_cast<uint16_t>(width);
  letter = std::tolower(letter);
  if (letter >= 'a' && letter <= 'z') e.color = st.palette[letter - 'a'];
  // The selection moves on so that widths can be typed in a row. With line_num 4, typing at entry
  // 3 selects entry 4 and creates it as the new open one; typing at entry 1 only selects entry 2.
  ++st.curr_sel;
  if (st.curr_sel == st.line_num) {
    st.lin[st.line_num] = StripeRec{STR_RandomColor(), 0, 0};
    ++st.line_num;
  }
  if (st.curr_sel >= st.start + STR_ROWS) st.start = st.curr_sel - (STR_ROWS - 1);
  return STR_OK;
}

int STR_Insert() {
  StripeState& st = Stripes;
  if (!st.lin || st.lin[st.curr_sel].width == 0) return STR_IGNORED;
  if (st.line_num >= STR_ENTRIES) return STR_REFUSED;
  // The open entry moves along, and the selected stripe stays as the first of two equal ones. With
  // line_num 4 and curr_sel 1, entries 1 to 3 move to 2 to 4; the check above keeps the last one
  // inside the list.
  std::memmove(&st.lin[st.curr_sel + 1], &st.lin[st.curr_sel],
               sizeof(StripeRec) * static_cast<size_t>(st.line_num - st.curr_sel));
  ++st.line_num;
  return STR_OK;
}

int STR_Delete() {
  StripeState& st = Stripes;
  if (!st.lin || st.curr_sel >= st.line_num - 1) return STR_IGNORED;
  // The open entry itself is never deleted, so the list keeps its end. With line_num 4 and
  // curr_sel 1, entries 2 and 3 move down and slot 3 is zeroed.
  std::memmove(&st.lin[st.curr_sel], &st.lin[st.curr_sel + 1],
               sizeof(StripeRec) * static_cast<size_t>(st.line_num - 1 - st.curr_sel));
  --st.line_num;
  st.lin[st.line_num] = StripeRec{};
  return STR_OK;
}

void STR_Clear() {
  StripeState& st = Stripes;
  if (!st.lin) return;
  std::memset(st.lin, 0, sizeof(StripeRec) * STR_ENTRIES);
  st.start = st.curr_sel = 0;
  st.line_num = 1;
  st.lin[0].color = STR_RandomColor();
}

int STR_Click(int x, int y, int control) {
  StripeState& st = Stripes;
  if (!st.lin) return STR_IGNORED;
  // The heading is 18 pixels high and a row 24, so y 18 to 41 is row 0 and y 42 starts row 1.
  const int row = (y - 18) / 24;
  if (row < 0 || row >= STR_ROWS) return STR_IGNORED;
  const int entry = st.start + row;
  // Rows past the open entry are drawn empty and hold no entry.
  if (entry >= st.line_num) return STR_IGNORED;
  if (x >= 45 && x <= 90) {
    if (control) st.lin[st.curr_sel].color = st.lin[entry].color;
    else st.lin[entry].color = STR_RandomColor();
  } else {
    st.curr_sel = entry;
  }
  return STR_OK;
}

std::vector<int> STR_Widths() {
  std::vector<int> w;
  for (int i = 0; i < STR_StripeCount(); ++i) w.push_back(Stripes.lin[i].width);
  return w;
}

int STR_Extents(double angle, const std::vector<int>& widths, StripeExtents* out) {
  *out = StripeExtents{};
  if (!std::isfinite(angle)) return 0;
  const double a = (90 - angle) * M_PI / 180;
  double c = std::cos(a), s = std::sin(a);
  // An angle of 0 gives c near 0 and 90 gives s near 0; the swap turns them into horizontal and
  // vertical stripes. A negative factor lands in these cases too: 120 degrees comes out vertical,
  // -30 horizontal. What is left as slanted has c and s of at least 0.001, so the divisions below
  // cannot meet zero.
  if (s < 0.001 || c < 0.001) std::swap(c, s);
  out->c = c;
  out->s = s;
  out->horizontal = s < 0.001;
  out->vertical = !out->horizontal && c < 0.001;
  for (int w : widths) {
    int64_t dx, dy;
    if (out->horizontal) {
      // The pattern does not change along a stripe, so each stripe adds a nominal 16 pixels there:
      // vertical widths 10 and 20 give a repeat of 30 x 32.
      dx = 16;
      dy = w;
    } else if (out->vertical) {
      dx = w;
      dy = 16;
    } else {
      // A slanted stripe of width w covers w / c along the top edge and w / s down the left one,
      // cut to whole pixels: at 45 degrees a width of 10 gives 14 and 14. The limit is tested on
      // the doubles, before a conversion that could overflow.
      const double fx = w / c, fy = w / s;
      if (!(fx < double(imagestore::kMaxImageSide)) || !(fy < double(imagestore::kMaxImageSide))) return 0;
      dx = static_cast<int64_t>(fx);
      dy = static_cast<int64_t>(fy);
    }
    out->dx.push_back(dx);
    out->dy.push_back(dy);
    out->sx += dx;
    out->sy += dy;
    if (out->sx > imagestore::kMaxImageSide || out->sy > imagestore::kMaxImageSide) return 0;
  }
  return 1;
}

void FillRectangle(int x, int y, int w, int h) {
  VertexRec v[2] = {{x, y, 1, 0}, {x + w - 1, y + h - 1, 1, 0}};
  DrawRect(v, 2, DW_POLY_FILLED);
}

void do_lines(double angle) {
  StripeExtents e;
  const std::vector<int> widths = STR_Widths();
  if (!STR_Extents(angle, widths, &e)) return;
  const size_t n = widths.size();
  if (e.vertical || e.horizontal) {
    int64_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      Dw.color = static_cast<uint32_t>(i);
      if (e.vertical) FillRectangle(static_cast<int>(at), 0, static_cast<int>(e.dx[i]), static_cast<int>(e.sy));
      else FillRectangle(0, static_cast<int>(at), static_cast<int>(e.sx), static_cast<int>(e.dy[i]));
      at += e.vertical ? e.dx[i] : e.dy[i];
    }
    return;
  }
  // Starts one pixel outside the image. c runs along the top edge and d down the left one, and
  // each band lies between their old and new positions. With widths 10 and 20 at 45 degrees c.x
  // goes -1, 13, 41.
  VertexRec a{-1, -1, 1, 0}, b = a, c = a, d = a;
  auto fill = [&](size_t i) {
    Dw.color = static_cast<uint32_t>(i);
    VertexRec q[4] = {a, b, c, d};
    FillPolygon(nullptr, q, 4, 0, Draw.line);
    a = d;
    b = c;
  };
  for (size_t i = 0; i < n; ++i) {
    c.x += static_cast<int32_t>(e.dx[i]);
    d.y += static_cast<int32_t>(e.dy[i]);
    fill(i);
  }
  a = d;
  b = c;
  // The second half starts from the finished diagonal: c now runs down the right edge and d along
  // the bottom, with the same steps in the same order, so that the stripes continue from one
  // repeat to the next.
  for (size_t i = 0; i < n; ++i) {
    c.y += static_cast<int32_t>(e.dy[i]);
    d.x += static_cast<int32_t>(e.dx[i]);
    fill(i);
  }
  // The repeat one step down and to the right has its starting point -1, -1 on this last pixel, so
  // the pixel gets the value painted at 0, 0. The calls take row before column.
  uint32_t corner = 0;
  EXP_LineRead(&corner, 0, 0, 1);
  EXP_LineWrite(&corner, static_cast<int>(e.sy) - 1, static_cast<int>(e.sx) - 1, 1);
}

int STR_Apply() {
  const std::vector<int> widths = STR_Widths();
  if (widths.empty()) return STR_IGNORED;
  StripeExtents e;
  // A repeat the store cannot hold is refused before the image is given up.
  if (!STR_Extents(Angle, widths, &e) || e.sx < 1 || e.sy < 1 || !(Res > 0)) return STR_REFUSED;
  Area_End();
  NewFreeImage();
  std::vector<ColorEntry> palette(widths.size());
  // Stripes of equal colour keep entries of their own, because do_lines paints stripe i with index
  // i.
  for (size_t i = 0; i < widths.size(); ++i) {
    const uint32_t c = Stripes.lin[i].color;
    palette[i] = ColorEntry{0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
  }
  Image.ncolors = static_cast<uint32_t>(widths.size());
  Image.width = static_cast<int32_t>(e.sx);
  Image.height = static_cast<int32_t>(e.sy);
  Image.resolution = Res;
  Image.repeat_width = static_cast<int32_t>(std::min<int64_t>(3 * e.sx, INT32_MAX));
  Image.repeat_height = static_cast<int32_t>(std::min<int64_t>(3 * e.sy, INT32_MAX));
  Image.repeat_view = 2;
  Image.image_type = IMG_TYPE_INDEXED;
  SetImageType(IMG_TYPE_INDEXED);
  NewAllocColormap(palette.data());
  if (AllocImage(nullptr, 1) != 0) return STR_REFUSED;
  FillImage(0, 0);
  Image.state = IMG_STATE_MODIFIED;
  Gl.extent_width = Image.width;
  Gl.extent_height = Image.height;
  SetGraphicContext(0);
  do_lines(Angle);
  UpdateRepeat();
  return STR_OK;
}

int check_transitions(const uint32_t* values, int n) {
  if (!values || n <= 0) return -1;
  int runs = 1;
  for (int i = 1; i < n && runs < 255; ++i)
    if (values[i] != values[i - 1]) ++runs;
  return runs - 1;
}

int STR_ReadBack() {
  if (Image.state == IMG_STATE_NONE || Image.ncolors >= 128 || Image.width < 1 || Image.height < 1) return 0;
  if (!Stripes.lin) return 0;
  std::vector<uint32_t> top(static_cast<size_t>(Image.width)), left(static_cast<size_t>(Image.height));
  EXP_LineRead(top.data(), 0, 0, Image.width);
  for (int y = 0; y < Image.height; ++y) EXP_LineRead(&left[static_cast<size_t>(y)], y, 0, 1);
  const int th = check_transitions(top.data(), Image.width), tv = check_transitions(left.data(), Image.height);
  if (th < 2 && tv < 2) return 0;
  bool row;
  // The edge with more changes crosses the stripes: more along the top means vertical stripes,
  // Angle 90. Equal counts mean slanted ones, and since the repeat's sides are sums of w / c and w
  // / s, height over width is the tangent of the angle. The longer side is measured, where
  // rounding costs less.
  if (th > tv) {
    row = true;
    Angle = 90;
  } else if (th < tv) {
    row = false;
    Angle = 0;
  } else {
    Angle = std::trunc(std::atan2(Image.height, Image.width) * 180 / M_PI + 0.5);
    row = Image.width > Image.height;
  }
  if (Image.resolution > 0) Res = Image.resolution;
  const std::vector<uint32_t>& line = row ? top : left;
  std::vector<std::pair<uint32_t, int>> runs;
  // At most 255 runs are kept, which leaves the last list entry for the open one.
  for (uint32_t v : line) {
    if (!runs.empty() && runs.back().first == v) ++runs.back().second;
    else if (runs.size() < 255) runs.push_back({v, 1});
    else break;
  }
  const bool slanted = Angle != 0 && Angle != 90;
  if (slanted && runs.size() > 1) {
    // The edge of a slanted repeat is taken to end in the stripe it began with, so the last run is
    // added to the first without comparing values. Runs 13, 28 and 1 become 14 and 28, which at 45
    // degrees turn into widths 10 and 20.
    runs.front().second += runs.back().second;
    runs.pop_back();
  }
  std::memset(Stripes.lin, 0, sizeof(StripeRec) * STR_ENTRIES);
  const double a = Angle * M_PI / 180;
  for (size_t k = 0; k < runs.size(); ++k) {
    int w = runs[k].second;
    if (slanted) w = static_cast<int>(std::trunc(w * (row ? std::sin(a) : std::cos(a)) + 0.5));
    const uint32_t index = runs[k].first & RLE_size->index_mask;
    const ColorEntry ce = index < Image.ncolors ? Image.colors[index] : ColorEntry{};
    // The lower bound of the clamp matters: a width of 0 would end the list at this stripe.
    Stripes.lin[k] = StripeRec{uint32_t{ce.r} | uint32_t{ce.g} << 8 | uint32_t{ce.b} << 16,
                               static_cast<uint16_t>(std::clamp(w, 1, STR_MAX_WIDTH)), 0};
  }
  const int n = static_cast<int>(runs.size());
  Stripes.lin[n] = StripeRec{STR_RandomColor(), 0, 0};
  Stripes.curr_sel = n;
  Stripes.line_num = n + 1;
  return 1;
}

std::vector<StripePolygon> STR_PreviewPolygons(double angle, int view_w, int view_h, int* width, int* height) {
  std::vector<StripePolygon> out;
  *width = *height = 0;
  const std::vector<int> widths = STR_Widths();
  StripeExtents e;
  if (!STR_Extents(angle, widths, &e)) return out;
  *width = static_cast<int>(e.sx);
  *height = static_cast<int>(e.sy);
  if (view_w < 1 || view_h < 1) return out;
  const int64_t big = std::max(e.sx, e.sy);
  // A whole-number reduction brings the repeat's longer side down to the view's height: 1000
  // pixels in a height of 400 give q = 3. The reported width and height stay unreduced.
  const int64_t q = big > view_h ? big / view_h + 1 : 1;
  std::vector<int64_t> dx, dy;
  for (int w : widths) {
    const int64_t wq = w / q;
    if (e.horizontal) dx.push_back(16 / q + 1), dy.push_back(wq);
    else if (e.vertical) dx.push_back(wq), dy.push_back(16 / q + 1);
    else dx.push_back(static_cast<int64_t>(double(wq) / e.c)), dy.push_back(static_cast<int64_t>(double(wq) / e.s));
  }
  int64_t sx = 0, sy = 0;
  for (size_t i = 0; i < dx.size(); ++i) sx += dx[i], sy += dy[i];
  // Widths smaller than q shrink to 0, so the sums can be 0 too, and they are divisors in the next
  // step.
  sx = std::max<int64_t>(sx, 1);
  sy = std::max<int64_t>(sy, 1);
  const int64_t nx = view_w / sx + 1, ny = view_h / sy + 1;
  auto clip16 = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); };
  auto quad = [&](size_t i, int64_t ox, int64_t oy, const int64_t (&p)[8]) {
    StripePolygon poly{Stripes.lin[i].color, {}};
    for (int k = 0; k < 8; k += 2) {
      poly.points.push_back(clip16(p[k] + ox));
      poly.points.push_back(clip16(p[k + 1] + oy));
    }
    out.push_back(std::move(poly));
  };
  for (int64_t row = 0; row < ny && out.size() < 1000000; ++row)
    for (int64_t col = 0; col < nx && out.size() < 1000000; ++col) {
      const int64_t ox = col * sx, oy = row * sy;
      if (e.horizontal || e.vertical) {
        int64_t at = 0;
        for (size_t i = 0; i < dx.size(); ++i) {
          const int64_t w = e.vertical ? dx[i] : sx, h = e.vertical ? sy : dy[i];
          const int64_t x0 = e.vertical ? at : 0, y0 = e.vertical ? 0 : at;
          quad(i, ox, oy, {x0, y0, x0 + w, y0, x0 + w, y0 + h, x0, y0 + h});
          at += e.vertical ? dx[i] : dy[i];
        }
        continue;
      }
      int64_t a[2] = {0, 0}, b[2] = {0, 0}, c[2] = {0, 0}, d[2] = {0, 0};
      auto step = [&](size_t i) {
        quad(i, ox, oy, {a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]});
        a[0] = d[0], a[1] = d[1], b[0] = c[0], b[1] = c[1];
      };
      for (size_t i = 0; i < dx.size(); ++i) c[0] += dx[i], d[1] += dy[i], step(i);
      a[0] = d[0], a[1] = d[1], b[0] = c[0], b[1] = c[1];
      for (size_t i = 0; i < dx.size(); ++i) c[1] += dy[i], d[0] += dx[i], step(i);
    }
  return out;
}

void do_lines_preview(double angle, int* width, int* height) {
  const std::vector<StripePolygon> polys = STR_PreviewPolygons(angle, SCRX, SCRY, width, height);
  if (STR_PreviewFill)
    for (const StripePolygon& p : polys) STR_PreviewFill(p);
}

int LinesPreview() {
  Width = Height = 0;
  // Polygons need two stripes. A single stripe fills the view with its colour and an empty list
  // with grey, and the status line then shows a size of 0.
  if (Stripes.lin && static_cast<int16_t>(Stripes.lin[1].width) >= 1) {
    do_lines_preview(Angle, &Width, &Height);
  } else if (STR_PreviewClear) {
    STR_PreviewClear(Stripes.lin && Stripes.lin[0].width ? Stripes.lin[0].color : 0x808080);
  }
  char w[64], h[64], text[256];
  strunit(w, Width, DimUnit);
  strunit(h, Height, DimUnit);
  std::snprintf(text, sizeof text, "%s: %s x %s %s", MSX[342], w, h, text_unit(DimUnit));
  return StatusBar(reinterpret_cast<intptr_t>(text));
}
