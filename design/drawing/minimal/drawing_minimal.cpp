// MINIMAL BODIES of the drawing calls the rest of the tree makes today,
// standing in until the pen engine, the graphic context and the filter window
// are built: there is no write mode to install, no panel to draw and no filter
// window holding pixels, and the spray and soft-edge lines are plain buffers
// of the image's width. Remove each body when its part of drawing lands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"

// Graphic context: nothing is installed, so there is nothing to reinstall.
void SetGraphicContext(int) {}
void GraphicContext(int) {}

// Filter window: never open, so it holds no pixels to re-encode or remap.
void conv_convertmask() {}
void conv_regen(const uint8_t*, const uint32_t*, uint32_t*) {}

namespace {
// Four spray lines of the image's width; line 0 is the current one.
std::vector<uint8_t> spray_lines[4];
std::vector<uint8_t> shade_line;

size_t Columns() { return Image.width > 0 ? static_cast<size_t>(Image.width) : 1; }
const DrawBufferHooks* buffer_hooks = nullptr;
}  // namespace

void DW_SetBufferHooks(const DrawBufferHooks* hooks) { buffer_hooks = hooks; }

uint8_t* RotateSprayBuffer() {
  if (buffer_hooks && buffer_hooks->spray) return buffer_hooks->spray();
  for (auto& line : spray_lines) line.resize(Columns(), 0);
  for (int i = 0; i < 3; ++i) spray_lines[i].swap(spray_lines[i + 1]);
  std::memset(spray_lines[3].data(), 0, spray_lines[3].size());
  return spray_lines[0].data();
}

void SetSprayBuffer(int column, int dot_size) {
  if (dot_size < 2) return;
  const int w = static_cast<int>(Columns());
  for (int i = 0; i < 4 && i < dot_size; ++i) {
    spray_lines[i].resize(Columns(), 0);
    for (int d = 0; d < dot_size; ++d) spray_lines[i][static_cast<size_t>((((column + d) % w) + w) % w)] = 1;
  }
}

// Without a polygon soft edge every pixel is fully covered.
uint8_t* RotateShadeBuffer(int row) {
  if (buffer_hooks && buffer_hooks->shade) return buffer_hooks->shade(row);
  shade_line.assign(Columns(), 255);
  return shade_line.data();
}

// ---------------------------------------------------------------------------
// Shapes and geometry of the view's rubber bands, until the geometric tools
// and the pen engine land: the display-only previews go to the view's
// overlay; nothing is ever drawn into the image (0: nothing drawn).

int DrawPolygon(VertexRec* vertices, int count, int flags) {
  if (flags & 0x100) DrawPolygon_display(vertices, count, flags);
  return 0;
}

int DrawRect(VertexRec* vertices, int count, int flags) {
  if (count < 2 || !(flags & 0x100)) return 0;
  VertexRec box[4] = {vertices[0], vertices[0], vertices[1], vertices[1]};
  box[1].x = vertices[1].x;
  box[3].x = vertices[0].x;
  DrawPolygon_display(box, 4, flags | 0x10);
  return 0;
}

// A square pen of the size (no aspect, angle or softness yet).
void MakePenShape(int, int size, double, double, int, PenShape* pen) {
  if (!pen) return;
  size = std::clamp(size, 1, DW_PEN_ROWS);
  for (int i = 0; i < size; ++i) pen->spans[i] = PenSpan{0, static_cast<int16_t>(size - 1)};
  pen->width = pen->height = static_cast<uint16_t>(size);
  pen->cx = pen->cy = static_cast<uint16_t>(size / 2);
}

// The pen size keys are not read yet.
int ModifyDrawCursor(int) { return 0; }

void align_on_15deg(int x, int y, int fx, int fy, int* ax, int* ay) {
  const double dx = x - fx, dy = y - fy;
  double theta;
  if (dy == 0) theta = dx < 0 ? M_PI / 2 : -M_PI / 2;
  else theta = std::atan2(-dx, dy);
  const int g = static_cast<int>(180 * theta / M_PI + 360);
  const int m = g % 15;
  const double phi = (m < 8 ? g - m : g + 15 - m) * M_PI / 180;
  const double rho = std::sqrt(dx * dx + dy * dy);
  *ay = static_cast<int>(fy + rho * std::cos(phi) + 0.5);
  *ax = static_cast<int>(fx - rho * std::sin(phi) + 0.5);
}

// Clips to the canvas 0 <= x < SCRX, 0 <= y < SCRY (Liang-Barsky): 0 both
// ends inside, 1 the first end moved, 2 the second, 3 both, -1 nothing shows.
int segment_clip(int x0, int y0, int x1, int y1, int* cx0, int* cy0, int* cx1, int* cy1) {
  *cx0 = x0;
  *cy0 = y0;
  *cx1 = x1;
  *cy1 = y1;
  const double w = SCRX - 1, h = SCRY - 1;
  if (w < 0 || h < 0) return -1;
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - 0.0, w - x0, y0 - 0.0, h - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return -1;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  if (t0 > t1) return -1;
  int result = 0;
  if (t0 > 0) {
    *cx0 = static_cast<int>(std::lround(x0 + t0 * dx));
    *cy0 = static_cast<int>(std::lround(y0 + t0 * dy));
    result |= 1;
  }
  if (t1 < 1) {
    *cx1 = static_cast<int>(std::lround(x0 + t1 * dx));
    *cy1 = static_cast<int>(std::lround(y0 + t1 * dy));
    result |= 2;
  }
  return result;
}

// No handle cursors are made yet: every handle shows the system arrow.
int CS_CORNER[10] = {};

// Polygon fill: a plain even-odd scan of the pixel rows the polygon covers,
// each row's inside spans handed to the span callback (no progress, no
// gradient).
void FillPolygon(const char*, VertexRec* v, int count, int, DrawLineFunc span) {
  if (!v || count < 3 || !span) return;
  int top = v[0].y, bottom = v[0].y;
  for (int k = 1; k < count; ++k) {
    top = std::min(top, v[k].y);
    bottom = std::max(bottom, v[k].y);
  }
  std::vector<int> xs;
  for (int y = top; y <= bottom; ++y) {
    xs.clear();
    const double yc = y + 0.5;
    for (int k = 0; k < count; ++k) {
      const VertexRec& a = v[k];
      const VertexRec& b = v[(k + 1) % count];
      if ((a.y <= yc) == (b.y <= yc)) continue;
      const double x = a.x + (yc - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      xs.push_back(static_cast<int>(std::floor(x + 0.5)));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      if (xs[k + 1] > xs[k]) span(y, xs[k], xs[k + 1] - 1);
  }
}
