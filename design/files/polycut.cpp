// Cropping to a polygon: the polygon's bounding box written as a native file
// with mask mode 2, the pixels outside the polygon masked background.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

namespace {

constexpr int kPolygonCapacity = 20000;  // vertices the point input gathers

// The polygon cut's state, shared with the span callback.
geom::SpanRows cut_rows;
// The box's top-left corner in image coordinates. FillPolygon hands its callback no context, so
// the cut passes its state through these variables and only one cut can run at a time.
int cut_left = 0, cut_top = 0;
std::vector<uint32_t> cut_source;

// Copies one span, both ends included, into the current output row. The row 0x7fffffff is an end
// mark without pixels. Clipping is to the box: with cut_left 100, a span from 90 to 120 fills
// columns 0 to 20.
void CutPolygonLine(int row, int x0, int x1) {
  geom::SpanRows& s = cut_rows;
  if (row == 0x7fffffff) return;
  const int r = row - cut_top;
  if (r < 0 || r >= s.height || s.failed) return;
  int a = x0 - cut_left, b = x1 - cut_left;
  a = std::max(a, 0);
  b = std::min(b, s.width - 1);
  if (a > b) return;
  // The values buffer holds a single row, so the move to row r must come before any value is
  // stored.
  geom::SpanRowsMove(&s, r);
  const RleSizeClass* src = geom::ClassOf(&Image);
  const RleSizeClass* dst = RLE_row(Image.rle_bits, 1);
  if (!Image.repeat_view) {
    // Without the repeat the span is clipped to the image.
    const int ia = std::max(a + cut_left, 0), ib = std::min(b + cut_left, Image.width - 1);
    if (row < 0 || row >= Image.height || ia > ib) return;
    // The source buffer starts at ia and the output row at cut_left, hence the two different
    // offsets in the loop.
    EXP_LineRead(cut_source.data(), row, ia, ib - ia + 1);
    for (int x = ia; x <= ib; ++x)
      s.values[static_cast<size_t>(x - cut_left)] = ZEF_MoveMask(cut_source[static_cast<size_t>(x - ia)], src, dst);
    return;
  }
  // Each piece runs at most to the image's right edge. With width 100, a piece starting at fx 80
  // with 50 pixels left takes 20, and the next start is mapped afresh because a shift may lead to
  // another row.
  for (int x = a; x <= b;) {
    int fx = x + cut_left, fy = row;
    GetRepeatXY(&fx, &fy);
    const int n = std::min(b - x + 1, Image.width - fx);
    // An empty piece would not advance x, so the loop would never end.
    if (n <= 0) break;
    EXP_LineRead(cut_source.data(), fy, fx, n);
    for (int k = 0; k < n; ++k)
      s.values[static_cast<size_t>(x + k)] = ZEF_MoveMask(cut_source[static_cast<size_t>(k)], src, dst);
    x += n;
  }
}

}  // namespace

// Returns 0 or an error number, which is also left in errno; -1 stands for a failure that set
// none. The polygon is thinned for filling, while the stored outline keeps every given vertex.
int _CutPolygon(const char* title, const char* path, const VertexRec* vertices, int n) {
  if (!vertices || n < 1) return errno = 22;
  const RleSizeClass* masked = RLE_row(Image.rle_bits, 1);
  uint32_t bg = 0;
  if (Image.image_type == IMG_TYPE_FULLCOLOR) bg = Q_GetBackgroundColor(0);
  else if (Image.n_layers > 0) bg = Q_GetBackgroundColor(1);
  // The mask bit marks the background as masked, so pixels that no span reaches stay outside the
  // shape.
  bg |= masked ? masked->mask_bit : 0;

  // Thinning: repeated points go; of long polygons also points within
  // sqrt(40) of the last one kept. The closing point is the last again.
  const int64_t tolerance = n > 8000 ? 40 : 0;
  std::vector<VertexRec> poly;
  poly.reserve(static_cast<size_t>(n) + 1);
  poly.push_back(vertices[0]);
  for (int i = 1; i < n; ++i) {
    const int64_t dx = vertices[i].x - poly.back().x, dy = vertices[i].y - poly.back().y;
    // Compares squared distances: with tolerance 40 an offset of 6, 2 is dropped and 6, 3 (45) is
    // kept. With 0 only exact repeats go.
    if (dx * dx + dy * dy > tolerance) poly.push_back(vertices[i]);
  }
  poly.push_back(vertices[n - 1]);
  const int count = static_cast<int>(poly.size());

  int left, top, width, height;
  PolygonExtents(poly.data(), count, &left, &top, &width, &height);
  if (!Image.repeat_view) {
    // The width shrinks before left is reset: left -20 and width 100 become 0 and 80. A polygon
    // wholly outside ends below 1 and is refused.
    if (left < 0) width += left, left = 0;
    if (top < 0) height += top, top = 0;
    width = std::min(width, Image.width - left);
    height = std::min(height, Image.height - top);
  }
  if (width < 1 || height < 1) return errno = 22;
  if (width > imagestore::kMaxImageSide || height > imagestore::kMaxImageSide) return errno = ZEF_ERR_LIMIT;

  ImageRec copy = geom::CutRecord(left, top, width, height);
  copy.mask_mode = 2;
  // The outline is written separately as a field, so the record itself carries none.
  copy.outline = nullptr;
  copy.n_outline = 0;
  EXP_Cache(9);
  XpfFile* file = XPFOpen(path, "w");
  if (!file) return errno ? errno : -1;
  // One point more than given, since the first vertex is repeated to close the outline. Points are
  // relative to the box: 130, 45 in a box at 100, 40 becomes 30, 5.
  std::vector<int32_t> outline(2 * static_cast<size_t>(n + 1));
  for (int i = 0; i <= n; ++i) {
    const VertexRec& v = vertices[i == n ? 0 : i];
    outline[2 * static_cast<size_t>(i)] = v.x - left;
    outline[2 * static_cast<size_t>(i) + 1] = v.y - top;
  }
  if (XPFWriteFields(file, &copy) != 0 || XPFSetField(file, XPF_FIELD_OUTLINE, outline.data(), n + 1) != 0) {
    // The error is saved because discarding the file may change errno.
    const int e = errno;
    XPFDiscard(file);
    return errno = e;
  }
  cut_rows = geom::SpanRows{};
  cut_rows.file = file;
  cut_rows.width = width;
  cut_rows.height = height;
  cut_rows.background = bg;
  cut_left = left;
  cut_top = top;
  cut_rows.values.assign(static_cast<size_t>(width), bg);
  // Wide enough for either kind of read, as a piece exceeds neither the box nor the image.
  cut_source.assign(static_cast<size_t>(std::max(width, Image.width)), 0);
  FillPolygon(title, poly.data(), count, 0, CutPolygonLine);
  CutPolygonLine(0x7fffffff, 0, 0);
  // Finishing comes before the test of failed, so that an error in the last rows counts too.
  geom::SpanRowsFinish(&cut_rows);
  int result = 0;
  if (cut_rows.failed) {
    result = cut_rows.error ? cut_rows.error : -1;
    XPFDiscard(file);
  } else if (XPFClose(file) != 0) {
    result = errno ? errno : -1;
  }
  cut_rows = geom::SpanRows{};
  // Swapping with an empty vector gives the memory back, which clear alone need not do.
  std::vector<uint32_t>().swap(cut_source);
  return errno = result, result;
}

// Each output pointer may be null. A vertices array must have room for as many points as the input
// can gather, kPolygonCapacity.
int Cut_Polygon(const char* title, int* x, int* y, VertexRec* vertices, int* count) {
  std::vector<VertexRec> points(kPolygonCapacity);
  int n = 0;
  Overlay(3);
  GetRegion(points.data(), &n, 0x60000, kPolygonCapacity);
  Overlay(4);
  if (n < 1) return -1;
  if (_CutPolygon(title, FT_AREA, points.data(), n) != 0) {
    Error(nullptr);
    return -1;
  }
  int left, top, w, h;
  PolygonExtents(points.data(), n, &left, &top, &w, &h);
  if (!Image.repeat_view) left = std::max(left, 0), top = std::max(top, 0);
  if (x) *x = left;
  if (y) *y = top;
  if (vertices) std::memcpy(vertices, points.data(), sizeof(VertexRec) * static_cast<size_t>(n));
  if (count) *count = n;
  return 0;
}
