// Image buffers, one-bit icons and cursors. An image buffer is one heap block:
// a hidden head, then the pixels (colour words 0x00BBGGRR) that the caller
// holds; drawing converts the pixels once, straight into the backing surface
// of the current window inside its clip. Icons keep a drawing cache (two
// masks) made once a session; the cursor bitmaps and the cursor table
// XWcursors are made by XwCocoaInit at the session's start. XwEndSession
// frees the caches and the backend's cursors and clears the bitmaps
// (XwImagesEnd).
#include <cairo.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/osring.h"
#include "toolkit/xw_internal.h"
#include "toolkit/xwrows.h"

void* XWcursors[XW_CURSORS];

// ---------------------------------------------------------------------------
// Image buffers

static XwImageHead* Head(const XwImage* pixels) {
  return reinterpret_cast<XwImageHead*>(
      const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(pixels)) - sizeof(XwImageHead));
}

XwImage* XwAllocImage(int width, int height) {
  if (width == 0 && XW) width = XW->width;
  if (height == 0 && XW) height = XW->height;
  if (width < 1 || height < 1 || width > XW_IMAGE_SIDE_MAX || height > XW_IMAGE_SIDE_MAX)
    return nullptr;
  size_t bytes = sizeof(XwImageHead) + static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  void* block = nullptr;
  if (posix_memalign(&block, 64, bytes) != 0) return nullptr;
  auto* head = static_cast<XwImageHead*>(block);
  memset(head, 0, sizeof *head);
  head->width = width;
  head->height = height;
  return reinterpret_cast<XwImage*>(static_cast<uint8_t*>(block) + sizeof(XwImageHead));
}

XwImage* XwReallocImage(XwImage* pixels, int width, int height) {
  XwFreeImage(pixels);
  return XwAllocImage(width, height);
}

void XwFreeImage(XwImage* pixels) {
  if (!pixels) return;
  free(Head(pixels));
}

int XwImageWidth(const XwImage* pixels) { return pixels ? Head(pixels)->width : 0; }
int XwImageHeight(const XwImage* pixels) { return pixels ? Head(pixels)->height : 0; }

// Colour word 0x00BBGGRR to cairo's native 0x00RRGGBB: red and blue swap.
static inline uint32_t Native(uint32_t c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Vectorised by the compiler (the file is built with -O3, see CMakeLists.txt).
static void ConvertRowPlain(
    uint32_t* __restrict out, const uint32_t* __restrict in, int n) {
  for (int i = 0; i < n; i++) out[i] = Native(in[i]);
}

#if defined(__x86_64__)
// The same loop in 256-bit registers, where the processor has them: eight
// pixels a step instead of four.
__attribute__((target("avx2"))) static void ConvertRowAvx2(
    uint32_t* __restrict out, const uint32_t* __restrict in, int n) {
  for (int i = 0; i < n; i++) out[i] = Native(in[i]);
}
#endif

#if defined(__x86_64__)
// The same with stores that go past the cache, for rectangles too large to
// stay in it: the surface's whole 64-byte lines are written without being
// read first; the partly covered lines at either end go as usual (a line
// stored both ways costs the memory a read and a write of its own).
__attribute__((target("avx2"))) static void ConvertRowStreamAvx2(
    uint32_t* __restrict out, const uint32_t* __restrict in, int n) {
  int i = 0;
  for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 63) != 0; i++) out[i] = Native(in[i]);
  const __m256i swap = _mm256_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128,
                                        2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 8));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(a, swap));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i + 8), _mm256_shuffle_epi8(b, swap));
  }
  for (; i < n; i++) out[i] = Native(in[i]);
}
#endif

// 2^20 pixels are 4 MB, four times a core's second-level cache. A frame of
// 1920 x 1080 or more goes past the caches: through them, each line of the
// surface is read before it is written, and on a busy machine, whose other
// work has the shared cache, that read comes from memory (a whole redraw at
// 1920 x 1080 on one thread took half as long again).
int64_t XwStreamPixels = int64_t{1} << 20;

static void ConvertRow(
    uint32_t* __restrict out, const uint32_t* __restrict in, int n, bool stream = false) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    if (stream) ConvertRowStreamAvx2(out, in, n);
    else ConvertRowAvx2(out, in, n);
    return;
  }
#endif
  (void)stream;
  ConvertRowPlain(out, in, n);
}

static XwRangeRunner range_runner = nullptr;

void XwSetRangeRunner(XwRangeRunner runner) { range_runner = runner; }

// Rectangles of at least this many pixels are converted on the runner, in
// pieces of about kPiecePixels.
constexpr int64_t kSharedPixels = 1 << 17;
constexpr int64_t kPiecePixels = 1 << 15;

namespace {

// Rows of one rectangle: source rows from in (stride words), output rows from
// out (dstride bytes), n pixels each.
struct RowCopy {
  const uint32_t* in;
  size_t stride;
  uint8_t* out;
  size_t dstride;
  int n;
  bool stream;
};

void ConvertRows(void* ctx, int lo, int hi) {
  const auto* c = static_cast<const RowCopy*>(ctx);
  for (int y = lo; y < hi; y++)
    ConvertRow(reinterpret_cast<uint32_t*>(c->out + static_cast<size_t>(y) * c->dstride),
               c->in + static_cast<size_t>(y) * c->stride, c->n, c->stream);
  if (c->stream) OS_StreamFence();
}

}  // namespace

// Copies a block of colour words (stride in words) to (tx, ty) of the current
// window, converting on the way, inside the window's clip.
static void Blit(int tx, int ty, int width, int height, const uint32_t* src, size_t stride) {
  XwWindow* w = XW;
  if (!w || !w->platform || width < 1 || height < 1) return;
  if (!XwContext()) return;
  auto* region = static_cast<cairo_region_t*>(w->clip);
  const XwSurfaceRef s = XwSurfaceOf(w);
  if (!s.surface) return;
  cairo_surface_flush(s.surface);
  uint8_t* data = cairo_image_surface_get_data(s.surface);
  size_t dstride = static_cast<size_t>(cairo_image_surface_get_stride(s.surface));
  const int ox = s.ox, oy = s.oy;
  int n = region ? cairo_region_num_rectangles(region) : 0;
  for (int i = 0; i < n; i++) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    // intersect in window coordinates, then with the surface
    int x0 = std::max(tx, r.x), y0 = std::max(ty, r.y);
    int x1 = std::min(tx + width, r.x + r.width), y1 = std::min(ty + height, r.y + r.height);
    x0 = std::max(x0, -ox);
    y0 = std::max(y0, -oy);
    x1 = std::min(x1, s.width - ox);
    y1 = std::min(y1, s.height - oy);
    if (x1 <= x0 || y1 <= y0) continue;
    RowCopy rows{src + static_cast<size_t>(y0 - ty) * stride + (x0 - tx), stride,
                 data + static_cast<size_t>(y0 + oy) * dstride + static_cast<size_t>(x0 + ox) * 4, dstride,
                 x1 - x0, false};
    const int64_t pixels = static_cast<int64_t>(x1 - x0) * (y1 - y0);
    rows.stream = pixels >= XwStreamPixels;
    if (range_runner && pixels >= kSharedPixels)
      range_runner(y1 - y0, static_cast<int>(std::max<int64_t>(1, kPiecePixels / (x1 - x0))), ConvertRows, &rows);
    else
      ConvertRows(&rows, 0, y1 - y0);
    cairo_surface_mark_dirty_rectangle(s.surface, x0 + ox, y0 + oy, x1 - x0, y1 - y0);
  }
  XwDamage(w, tx, ty, width, height);
}

void XwPutImage(int sx, int sy, int tx, int ty, int width, int height, const XwImage* pixels) {
  if (!pixels) return;
  const XwImageHead* head = Head(pixels);
  if (sx < 0) {
    tx -= sx;
    width += sx;
    sx = 0;
  }
  if (sy < 0) {
    ty -= sy;
    height += sy;
    sy = 0;
  }
  width = std::min(width, head->width - sx);
  height = std::min(height, head->height - sy);
  if (width < 1 || height < 1) return;
  const uint32_t* start = pixels + static_cast<size_t>(sy) * head->width + sx;
  Blit(tx, ty, width, height, start, static_cast<size_t>(head->width));
}

void XwPutImageData(int x, int y, int width, int height, const uint32_t* pixels) {
  if (!pixels || width < 1 || height < 1) return;
  Blit(x, y, width, height, pixels, static_cast<size_t>(width));
}

void XwPutImageRows(int x, int y, int width, int height, const uint32_t* pixels, size_t stride) {
  if (!pixels || width < 1 || height < 1 || stride < static_cast<size_t>(width)) return;
  Blit(x, y, width, height, pixels, stride);
}

namespace {

// The current window's backing-surface pixels of a rectangle in window
// coordinates, flushed for direct access: its first pixel and the surface's
// stride. Null when the rectangle is not wholly inside the window's clip and
// surface.
uint8_t* SurfaceRect(XwWindow* w, int x, int y, int width, int height, size_t* stride) {
  if (!w || !w->platform || width < 1 || height < 1 || !XwContext()) return nullptr;
  auto* region = static_cast<cairo_region_t*>(w->clip);
  if (!region) return nullptr;
  const cairo_rectangle_int_t want{x, y, width, height};
  if (cairo_region_contains_rectangle(region, &want) != CAIRO_REGION_OVERLAP_IN) return nullptr;
  const XwSurfaceRef s = XwSurfaceOf(w);
  const int ox = s.ox, oy = s.oy;
  if (!s.surface || x + ox < 0 || y + oy < 0 || x + ox + width > s.width || y + oy + height > s.height) return nullptr;
  cairo_surface_flush(s.surface);
  uint8_t* data = cairo_image_surface_get_data(s.surface);
  if (!data) return nullptr;
  *stride = static_cast<size_t>(cairo_image_surface_get_stride(s.surface));
  return data + static_cast<size_t>(y + oy) * *stride + static_cast<size_t>(x + ox) * 4;
}

}  // namespace

int XwDirectBegin(int x, int y, int width, int height, XwDirect* direct) {
  if (!direct) return 0;
  *direct = XwDirect{};
  XwWindow* w = XW;
  size_t stride = 0;
  uint8_t* origin = SurfaceRect(w, x, y, width, height, &stride);
  if (!origin) return 0;
  *direct = XwDirect{w, origin, stride, x, y, width, height,
                     static_cast<int64_t>(width) * height >= XwStreamPixels};
  return 1;
}

void XwDirectRow(const XwDirect* direct, int y, const uint32_t* pixels) {
  if (!direct || !direct->data || !pixels || y < 0 || y >= direct->height) return;
  ConvertRow(reinterpret_cast<uint32_t*>(direct->data + static_cast<size_t>(y) * direct->stride), pixels,
             direct->width, direct->stream);
}

void XwDirectEnd(const XwDirect* direct) {
  if (!direct || !direct->data || !direct->window || !direct->window->platform) return;
  XwWindow* w = direct->window;
  const XwSurfaceRef s = XwSurfaceOf(w);
  if (s.surface)
    cairo_surface_mark_dirty_rectangle(s.surface, direct->x + s.ox, direct->y + s.oy, direct->width, direct->height);
  XwDamage(w, direct->x, direct->y, direct->width, direct->height);
}

namespace {

// Rows of a move inside one surface: row y of the destination from row y of
// the source, n bytes each, rows independent of each other (a sideways move).
struct RowMove {
  uint8_t* dst;
  const uint8_t* src;
  size_t stride;
  size_t bytes;
};

void MoveRows(void* ctx, int lo, int hi) {
  const auto* m = static_cast<const RowMove*>(ctx);
  for (int y = lo; y < hi; y++)
    std::memmove(m->dst + static_cast<size_t>(y) * m->stride, m->src + static_cast<size_t>(y) * m->stride, m->bytes);
}

// An up or down move in columns of pieces of piece bytes (the last one
// shorter): each piece of columns moves its rows in the order that keeps
// their sources (downwards from the bottom, upwards from the top), and pieces
// share no pixels, so they may move side by side.
struct ColumnMove {
  uint8_t* dst;        // first destination row, first column
  const uint8_t* src;  // first source row, first column
  size_t stride, bytes, piece;
  int rows;
  bool down;
};

void MoveColumns(void* ctx, int lo, int hi) {
  const auto* m = static_cast<const ColumnMove*>(ctx);
  for (int p = lo; p < hi; p++) {
    const size_t at = static_cast<size_t>(p) * m->piece;
    const size_t n = std::min(m->piece, m->bytes - at);
    for (int k = 0; k < m->rows; k++) {
      const size_t r = static_cast<size_t>(m->down ? m->rows - 1 - k : k);
      std::memmove(m->dst + r * m->stride + at, m->src + r * m->stride + at, n);
    }
  }
}

// Bytes of a column piece moved on the runner (512 pixels).
constexpr size_t kColumnPiece = 2048;

}  // namespace

int XwScrollArea(int x, int y, int width, int height, int dx, int dy) {
  XwWindow* w = XW;
  if (width < 1 || height < 1 || std::abs(dx) >= width || std::abs(dy) >= height) return 0;
  size_t stride = 0;
  uint8_t* origin = SurfaceRect(w, x, y, width, height, &stride);
  if (!origin) return 0;
  // The whole of a window with a ring of its own: only where it begins moves.
  if (x == 0 && y == 0 && width == w->width && height == w->height && XwLayerScroll(w, dx, dy)) {
    XwDamage(w, x, y, width, height);
    return 1;
  }
  const XwSurfaceRef s = XwSurfaceOf(w);
  // Destination columns and rows of the rectangle that take moved pixels.
  const int cols = width - std::abs(dx), rows = height - std::abs(dy);
  const int dst_x = std::max(dx, 0), src_x = std::max(-dx, 0);
  const int dst_y = std::max(dy, 0), src_y = std::max(-dy, 0);
  const size_t bytes = static_cast<size_t>(cols) * 4;
  if (dy == 0) {
    RowMove m{origin + static_cast<size_t>(dst_x) * 4, origin + static_cast<size_t>(src_x) * 4, stride, bytes};
    if (range_runner && static_cast<int64_t>(cols) * rows >= kSharedPixels)
      range_runner(rows, static_cast<int>(std::max<int64_t>(1, kPiecePixels / cols)), MoveRows, &m);
    else
      MoveRows(&m, 0, rows);
  } else if (dx == 0 && range_runner && static_cast<int64_t>(cols) * rows >= kSharedPixels) {
    // Straight up or down: pieces of columns side by side on the runner.
    ColumnMove m{origin + static_cast<size_t>(dst_y) * stride, origin + static_cast<size_t>(src_y) * stride, stride,
                 bytes, kColumnPiece, rows, dy > 0};
    range_runner(static_cast<int>((bytes + kColumnPiece - 1) / kColumnPiece), 1, MoveColumns, &m);
  } else {
    // Rows overlap their sources: downwards from the bottom, upwards from the top.
    for (int k = 0; k < rows; k++) {
      const int r = dy > 0 ? rows - 1 - k : k;
      std::memmove(origin + static_cast<size_t>(dst_y + r) * stride + static_cast<size_t>(dst_x) * 4,
                   origin + static_cast<size_t>(src_y + r) * stride + static_cast<size_t>(src_x) * 4, bytes);
    }
  }
  cairo_surface_mark_dirty_rectangle(s.surface, x + s.ox, y + s.oy, width, height);
  XwDamage(w, x, y, width, height);
  return 1;
}

// ---------------------------------------------------------------------------
// Icons

namespace {

// A drawing cache of an icon, found by the icon's address and what it was made
// from: the toolkit never reads an icon's cache field, so a field left over
// from an ended session, or an icon record that has gone, does no harm.
struct IconCache {
  const XwIcon* icon;      // compared, never read through
  const uint8_t* rows;
  int width, height;
  cairo_surface_t* set;    // A8 mask of the set bits
  cairo_surface_t* clear;  // A8 mask of the clear bits
};
std::vector<IconCache*> IconCaches;  // every cache of the session

IconCache* CacheOf(const XwIcon* icon) {
  for (IconCache* c : IconCaches)
    if (c->icon == icon && c->rows == icon->rows && c->width == icon->width &&
        c->height == icon->height)
      return c;
  return nullptr;
}

void FreeIconCaches() {
  for (IconCache* c : IconCaches) {
    cairo_surface_destroy(c->set);
    cairo_surface_destroy(c->clear);
    delete c;
  }
  IconCaches.clear();
  IconCaches.shrink_to_fit();
}

}  // namespace

XwIcon* XwLoadIcon(XwIcon* icon) {
  if (!icon) return icon;
  if (IconCache* known = CacheOf(icon)) {
    icon->cache = known;
    return icon;
  }
  if (icon->width < 1 || icon->height < 1 || icon->width > 256 || icon->height > 256 ||
      !icon->rows)
    return icon;
  auto* cache = new IconCache{icon, icon->rows, icon->width, icon->height, nullptr, nullptr};
  cache->set = cairo_image_surface_create(CAIRO_FORMAT_A8, icon->width, icon->height);
  cache->clear = cairo_image_surface_create(CAIRO_FORMAT_A8, icon->width, icon->height);
  uint8_t* s = cairo_image_surface_get_data(cache->set);
  uint8_t* c = cairo_image_surface_get_data(cache->clear);
  int stride = cairo_image_surface_get_stride(cache->set);
  int row_bytes = (icon->width + 7) / 8;
  for (int y = 0; y < icon->height; y++) {
    for (int x = 0; x < icon->width; x++) {
      bool bit = (icon->rows[y * row_bytes + x / 8] >> (x % 8)) & 1;
      s[y * stride + x] = bit ? 255 : 0;
      c[y * stride + x] = bit ? 0 : 255;
    }
  }
  cairo_surface_mark_dirty(cache->set);
  cairo_surface_mark_dirty(cache->clear);
  IconCaches.push_back(cache);
  icon->cache = cache;
  return icon;
}

static void TileMask(cairo_t* cr, cairo_surface_t* mask, const XwIcon* icon, int x, int y,
                     int width, int height) {
  for (int col = x; col < x + width; col += icon->width) {
    for (int up = 0; up < height; up += icon->height) {
      int top = y + height - up - icon->height;
      cairo_mask_surface(cr, mask, col, top);
    }
  }
}

void XwDrawIcon(XwIcon* icon, int x, int y, int width, int height, uint32_t colour,
                uint32_t background) {
  if (!icon) return;
  XwLoadIcon(icon);
  IconCache* cache = CacheOf(icon);
  cairo_t* cr = XwContext();
  if (!cache || !cr) return;
  if (width == 0 || height == 0) {
    width = icon->width;
    height = icon->height;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, width, height);
  cairo_clip(cr);
  XwSetColor(colour);
  TileMask(cr, cache->set, icon, x, y, width, height);
  if (background != XC_NONE) {
    XwSetColor(background);
    TileMask(cr, cache->clear, icon, x, y, width, height);
  }
  cairo_restore(cr);
  XwSetColor(background != XC_NONE ? background : colour);
  XwDamage(XW, x, y, width, height);
}

// ---------------------------------------------------------------------------
// The toolkit's icons (16 rows; the leftmost pixel is bit 0 of the first byte).

#define ROWS16(...) static const uint8_t __VA_ARGS__
ROWS16(kOptMenu[16]) = {0, 0, 0, 0, 0, 0, 0x7F, 0x3E, 0x1C, 0x08, 0, 0, 0, 0, 0, 0};
ROWS16(kOptDialog[16]) = {0, 0, 0, 0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0, 0, 0, 0};
// Two bytes a row for the 16-pixel icons.
static const uint8_t kCheck[32] = {0, 0, 0, 0, 0, 0x60, 0, 0x70, 0, 0x38, 0, 0x1C, 0x04, 0x0E,
                                   0x0E, 0x07, 0x9C, 0x03, 0xF8, 0x01, 0xF0, 0, 0x60, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0};
static const uint8_t kOblique[32] = {0x11, 0x11, 0x22, 0x22, 0x44, 0x44, 0x88, 0x88,
                                     0x11, 0x11, 0x22, 0x22, 0x44, 0x44, 0x88, 0x88,
                                     0x11, 0x11, 0x22, 0x22, 0x44, 0x44, 0x88, 0x88,
                                     0x11, 0x11, 0x22, 0x22, 0x44, 0x44, 0x88, 0x88};
static const uint8_t kFilledX[32] = {0, 0, 0xFC, 0x3F, 0xFC, 0x3F, 0x3C, 0x3C, 0x7C, 0x3E,
                                     0xEC, 0x37, 0xCC, 0x33, 0x8C, 0x31, 0x8C, 0x31, 0xCC, 0x33,
                                     0xEC, 0x37, 0x7C, 0x3E, 0x3C, 0x3C, 0xFC, 0x3F, 0xFC, 0x3F,
                                     0, 0};
static const uint8_t kUnfilledX[32] = {0, 0, 0xFC, 0x3F, 0x04, 0x20, 0x0C, 0x30, 0x14, 0x28,
                                       0x24, 0x24, 0x44, 0x22, 0x84, 0x21, 0x84, 0x21, 0x44, 0x22,
                                       0x24, 0x24, 0x14, 0x28, 0x0C, 0x30, 0x04, 0x20, 0xFC, 0x3F,
                                       0, 0};
static const uint8_t kLock[32] = {0, 0, 0xC0, 0x03, 0x20, 0x04, 0x10, 0x08, 0x10, 0x08,
                                  0x10, 0x08, 0x10, 0x08, 0xF8, 0x1F, 0xF8, 0x1F, 0xF8, 0x1E,
                                  0x78, 0x1E, 0xF8, 0x1E, 0xF8, 0x1F, 0xF8, 0x1F, 0, 0, 0, 0};
static const uint8_t kTarget[32] = {0x80, 0x00, 0xE0, 0x03, 0x98, 0x0C, 0x84, 0x10, 0x84, 0x10,
                                    0xC2, 0x21, 0xA2, 0x22, 0xFF, 0x7F, 0xA2, 0x22, 0xC2, 0x21,
                                    0x84, 0x10, 0x84, 0x10, 0x98, 0x0C, 0xE0, 0x03, 0x80, 0x00,
                                    0, 0};
static const uint8_t kFwdArrow[32] = {0, 0, 0, 0, 0x00, 0x01, 0x00, 0x03, 0x00, 0x07, 0x00, 0x0F,
                                      0xFC, 0x1F, 0xFC, 0x3F, 0xFC, 0x3F, 0xFC, 0x1F, 0x00, 0x0F,
                                      0x00, 0x07, 0x00, 0x03, 0x00, 0x01, 0, 0, 0, 0};
#undef ROWS16

XwIcon IC_OPT_MENU = {7, 16, nullptr, kOptMenu};
XwIcon IC_OPT_DIALOG = {6, 16, nullptr, kOptDialog};
XwIcon IC_CHECK = {16, 16, nullptr, kCheck};
XwIcon IC_OBLIQUE = {16, 16, nullptr, kOblique};
XwIcon IC_FILLEDX = {16, 16, nullptr, kFilledX};
XwIcon IC_UNFILLEDX = {16, 16, nullptr, kUnfilledX};
XwIcon IC_LOCK = {16, 16, nullptr, kLock};
XwIcon IC_TARGET = {16, 16, nullptr, kTarget};
XwIcon IC_FWDARROW = {16, 16, nullptr, kFwdArrow};

// ---------------------------------------------------------------------------
// Cursor bitmaps, drawn once by XwCocoaInit.

XwCursorBitmap NullCursor, ArrowCursor, ArrowCursorAdd, ArrowCursorRight, SizeNW, SizeSW,
    SizeSE, SizeNE, SizeN, SizeW, SizeS, SizeE, MoveCursor, RotateCursor, ZoomInCursor,
    ZoomOutCursor;

namespace {

void Dot(XwCursorBitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
  int i = y * b.width + x;
  b.planes[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
}

void Line(XwCursorBitmap& b, int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    Dot(b, x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// An arrow head at (x, y) pointing along (dx, dy), each -1, 0 or 1.
void Head(XwCursorBitmap& b, int x, int y, int dx, int dy) {
  for (int k = 1; k <= 3; k++) {
    if (dx == 0 || dy == 0) {
      int px = -dy, py = dx;  // perpendicular
      Line(b, x - dx * k + px * k, y - dy * k + py * k, x - dx * k - px * k,
           y - dy * k - py * k);
    } else {
      Line(b, x - dx * k, y, x - dx * k, y - dy * k);
      Line(b, x, y - dy * k, x - dx * k, y - dy * k);
    }
  }
}

void Arrow(XwCursorBitmap& b) {
  for (int r = 0; r < 11; r++) Line(b, 1, 1 + r, 1 + r * 7 / 10, 1 + r);
  Line(b, 4, 11, 6, 14);
  Line(b, 5, 11, 7, 14);
}

void Circle(XwCursorBitmap& b, int cx, int cy, int r) {
  for (int a = 0; a < 64; a++) {
    double t = a * 2 * 3.14159265358979 / 64;
    Dot(b, cx + static_cast<int>(r * std::cos(t) + (std::cos(t) >= 0 ? 0.5 : -0.5)),
        cy + static_cast<int>(r * std::sin(t) + (std::sin(t) >= 0 ? 0.5 : -0.5)));
  }
}

// The outline plane: every pixel next to the shape that is not part of it.
void Outline(XwCursorBitmap& b) {
  int n = b.width * b.height;
  auto bit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
    int i = y * b.width + x;
    return ((b.planes[i / 8] >> (i % 8)) & 1) != 0;
  };
  for (int y = 0; y < b.height; y++)
    for (int x = 0; x < b.width; x++) {
      if (bit(x, y)) continue;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; dy++)
        for (int dx = -1; dx <= 1 && !near; dx++) near = bit(x + dx, y + dy);
      if (near) {
        int i = n + y * b.width + x;
        b.planes[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
      }
    }
}

void Start(XwCursorBitmap& b, uint8_t r, uint8_t g, uint8_t bl, int hx, int hy) {
  memset(&b, 0, sizeof b);
  b.red = r;
  b.green = g;
  b.blue = bl;
  b.ored = b.ogreen = b.oblue = 255;
  b.width = b.height = 16;
  b.hotx = static_cast<uint8_t>(hx);
  b.hoty = static_cast<uint8_t>(hy);
}

void DrawCursorBitmaps() {
  Start(NullCursor, 0, 0, 0, 0, 0);
  Start(ArrowCursor, 255, 0, 0, 1, 1);
  Arrow(ArrowCursor);
  Outline(ArrowCursor);
  Start(ArrowCursorAdd, 255, 0, 0, 1, 1);
  Arrow(ArrowCursorAdd);
  Line(ArrowCursorAdd, 10, 12, 14, 12);
  Line(ArrowCursorAdd, 12, 10, 12, 14);
  Outline(ArrowCursorAdd);
  Start(ArrowCursorRight, 255, 0, 0, 1, 1);
  Arrow(ArrowCursorRight);
  Line(ArrowCursorRight, 9, 12, 14, 12);
  Head(ArrowCursorRight, 14, 12, 1, 0);
  Outline(ArrowCursorRight);
  struct Sizer {
    XwCursorBitmap* b;
    int hx, hy, dx, dy;
  };
  const Sizer sizers[] = {{&SizeNW, 1, 1, -1, -1}, {&SizeSW, 1, 14, -1, 1},
                          {&SizeSE, 14, 14, 1, 1}, {&SizeNE, 14, 1, 1, -1},
                          {&SizeN, 9, 1, 0, -1},   {&SizeW, 1, 9, -1, 0},
                          {&SizeS, 9, 14, 0, 1},   {&SizeE, 14, 9, 1, 0}};
  for (const Sizer& s : sizers) {
    Start(*s.b, 0, 0, 0, s.hx, s.hy);
    Line(*s.b, s.hx, s.hy, s.hx - s.dx * 10, s.hy - s.dy * 10);
    Head(*s.b, s.hx, s.hy, s.dx, s.dy);
    Line(*s.b, s.hx - s.dx * 11 + s.dy, s.hy - s.dy * 11 - s.dx,
         s.hx - s.dx * 11 - s.dy, s.hy - s.dy * 11 + s.dx);  // the edge it moves
    Outline(*s.b);
  }
  Start(MoveCursor, 0, 0, 0, 8, 8);
  Line(MoveCursor, 8, 2, 8, 14);
  Line(MoveCursor, 2, 8, 14, 8);
  Head(MoveCursor, 8, 1, 0, -1);
  Head(MoveCursor, 8, 15, 0, 1);
  Head(MoveCursor, 1, 8, -1, 0);
  Head(MoveCursor, 15, 8, 1, 0);
  Outline(MoveCursor);
  Start(RotateCursor, 0, 0, 0, 8, 8);
  for (int a = 8; a < 56; a++) {
    double t = a * 2 * 3.14159265358979 / 64;
    Dot(RotateCursor, 8 + static_cast<int>(std::lround(6 * std::cos(t))),
        8 + static_cast<int>(std::lround(6 * std::sin(t))));
  }
  Head(RotateCursor, 14, 6, 0, -1);
  Dot(RotateCursor, 8, 8);
  Outline(RotateCursor);
  Start(ZoomInCursor, 0, 0, 0, 8, 8);
  Circle(ZoomInCursor, 6, 6, 5);
  Line(ZoomInCursor, 10, 10, 14, 14);
  Line(ZoomInCursor, 11, 10, 15, 14);
  Line(ZoomInCursor, 4, 6, 8, 6);
  Line(ZoomInCursor, 6, 4, 6, 8);
  Outline(ZoomInCursor);
  Start(ZoomOutCursor, 0, 0, 0, 8, 8);
  Circle(ZoomOutCursor, 6, 6, 5);
  Line(ZoomOutCursor, 10, 10, 14, 14);
  Line(ZoomOutCursor, 11, 10, 15, 14);
  Line(ZoomOutCursor, 4, 6, 8, 6);
  Outline(ZoomOutCursor);
}

const XwBackend* CursorsMadeFor = nullptr;

}  // namespace

void XwCursorPixels(const XwCursorBitmap* b, uint32_t* out) {
  if (!b || !out) return;
  int n = b->width * b->height;
  if (n * 2 > static_cast<int>(sizeof b->planes) * 8) {  // larger than the planes hold
    memset(out, 0, static_cast<size_t>(n) * 4);
    return;
  }
  auto bit = [&](int i) { return ((b->planes[i / 8] >> (i % 8)) & 1) != 0; };
  uint32_t shape = 0xFF000000u | (uint32_t{b->red} << 16) | (uint32_t{b->green} << 8) | b->blue;
  uint32_t outline =
      0xFF000000u | (uint32_t{b->ored} << 16) | (uint32_t{b->ogreen} << 8) | b->oblue;
  for (int i = 0; i < n; i++) out[i] = bit(i) ? shape : bit(n + i) ? outline : 0;
}

void* XwCocoaCreateCursor(const XwCursorBitmap* b) {
  if (!b || !XwB || b->width == 0 || b->height == 0) return nullptr;
  uint32_t argb[1024];
  if (b->width * b->height > 1024) return nullptr;
  XwCursorPixels(b, argb);
  return XwB->cursor_create(argb, b->width, b->height, b->hotx, b->hoty);
}

void XwCocoaInit() {
  if (!XwB || CursorsMadeFor == XwB) return;
  DrawCursorBitmaps();
  CursorsMadeFor = XwB;
  XWcursors[0] = XwB->cursor_system(0);
  XWcursors[1] = XwCocoaCreateCursor(&NullCursor);
  XWcursors[2] = XwB->cursor_system(1);
  XWcursors[3] = XwCocoaCreateCursor(&ArrowCursor);
  XWcursors[4] = XwCocoaCreateCursor(&ArrowCursorAdd);
  XWcursors[5] = XwCocoaCreateCursor(&ArrowCursorRight);
  XWcursors[6] = XwCocoaCreateCursor(&RotateCursor);
  XWcursors[7] = XwCocoaCreateCursor(&MoveCursor);
  const XwCursorBitmap* sizes[8] = {&SizeN, &SizeS, &SizeE, &SizeW,
                                    &SizeNW, &SizeNE, &SizeSW, &SizeSE};
  for (int i = 0; i < 8; i++) XWcursors[8 + i] = XwCocoaCreateCursor(sizes[i]);
  XWcursors[16] = XwB->cursor_system(2);
  XWcursors[17] = XwCocoaCreateCursor(&ZoomInCursor);
  XWcursors[18] = XwCocoaCreateCursor(&ZoomOutCursor);
  XWcursors[19] = XWcursors[20] = nullptr;
}

void XwImagesEnd() {
  if (CursorsMadeFor && CursorsMadeFor->cursor_free)
    for (void*& cursor : XWcursors)
      if (cursor) CursorsMadeFor->cursor_free(cursor);
  for (void*& cursor : XWcursors) cursor = nullptr;
  CursorsMadeFor = nullptr;
  for (XwCursorBitmap* b : {&NullCursor, &ArrowCursor, &ArrowCursorAdd, &ArrowCursorRight, &SizeNW,
                            &SizeSW, &SizeSE, &SizeNE, &SizeN, &SizeW, &SizeS, &SizeE,
                            &MoveCursor, &RotateCursor, &ZoomInCursor, &ZoomOutCursor})
    memset(b, 0, sizeof *b);
  FreeIconCaches();
  for (XwIcon* icon : {&IC_OPT_MENU, &IC_OPT_DIALOG, &IC_CHECK, &IC_OBLIQUE, &IC_FILLEDX,
                       &IC_UNFILLEDX, &IC_LOCK, &IC_TARGET, &IC_FWDARROW})
    icon->cache = nullptr;
}

void XwCocoaSetCursor(void* cursor) {
  if (!cursor || !XwB) return;
  XwWindow* top = XwTopLevel(Inp.window);
  if (!top) top = W_Start;
  if (!top || !top->platform) return;
  top->platform->cursor = cursor;
  XwB->win_cursor(top->platform, cursor);
}

void XwSetCursor(XwWindow* window, int index) {
  if (!window) return;
  window->cursor = (index >= 1 && index <= 20) ? XWcursors[index] : XWcursors[0];
  if (Inp.window == window && window->cursor) XwCocoaSetCursor(window->cursor);
}
