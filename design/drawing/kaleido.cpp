// The kaleidoscope's core: the source rectangle under the pointer, the tile
// mirrored four ways from it (colour indices kept in 32 bits, so designs of
// more than 65,535 colours show right), and the tile saved at full
// resolution as a new native image. Owns the tile size and the last corner.
#include "design/drawing/kaleido.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

// Turns a small rectangle of the view's colour indices into a mirrored tile, shows it repeated,
// and writes the same pattern to a file. For the window, KAL_Preview finds the corner and passes
// KAL_Source's rectangle through KAL_Tile, and KAL_Render then turns the indices into colours.
// KAL_SaveTile takes none of these buffers: it reads the image rows again, so a reduced view is
// still saved with every image pixel. The size and corner variables join the two paths, so a
// preview has to run before a save that uses Dx and Dy.
int dimx = 50, dimy = 50;
int Dx = 0, Dy = 0;
int (*DW_KaleidoscopeWindow)(int event) = nullptr;

// The installed window function is left in place; only the size and corner go back.
void KAL_Reset() {
  dimx = dimy = 50;
  Dx = Dy = 0;
}

std::vector<uint32_t> KAL_Source(const uint32_t* canvas, int stride, int max_x, int max_y, int dx, int dy, int w,
                                 int h) {
  std::vector<uint32_t> src(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  if (!canvas || w <= 0 || h <= 0 || max_x <= 0) return src;
  dx = std::max(dx, 0);
  dy = std::max(dy, 0);
  for (int r = 0; r < h && dy + r < max_y; ++r)
    for (int c = 0; c < w; ++c) {
      // Holds the last shown column: with dx = 98, w = 4 and max_x = 100 the columns read are 98,
      // 99, 99, 99.
      const int x = std::max(std::min(dx + c, max_x - 1), 0);
      src[static_cast<size_t>(r) * w + c] = canvas[static_cast<size_t>(dy + r) * stride + x];
    }
  return src;
}

// A source row a b becomes b a a b, and source rows A, B become A, B, B, A, so equal pixels meet
// at every seam when the tile repeats. A source that does not match w x h gives an empty tile.
std::vector<uint32_t> KAL_Tile(const std::vector<uint32_t>& source, int w, int h) {
  std::vector<uint32_t> tile(4 * source.size());
  if (w <= 0 || h <= 0 || source.size() != static_cast<size_t>(w) * h) return {};
  const size_t row = 2 * static_cast<size_t>(w);
  auto src = [&](int r, int c) { return source[static_cast<size_t>(r) * w + c]; };
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      tile[r * row + w + c] = src(r, c);
      tile[r * row + c] = src(r, w - 1 - c);
      tile[(h + r) * row + c] = src(h - 1 - r, w - 1 - c);
      tile[(h + r) * row + w + c] = src(h - 1 - r, c);
    }
  return tile;
}

namespace {

// Row y of the image from column x0, width n: repeat-aware in repeat view,
// else 0 outside the image.
void ReadRow(uint32_t* out, int64_t y, int64_t x0, int n) {
  std::fill(out, out + n, 0u);
  if (Image.repeat_view) {
    EXP_LineRead(out, static_cast<int>(y), static_cast<int>(x0), n);
    return;
  }
  if (y < 0 || y >= Image.height) return;
  // Only the part inside the image is read: x0 = -3, n = 10 and width 5 put columns 0 to 4 at out
  // + 3, and the zeros from the fill stay around them.
  const int64_t a = std::max<int64_t>(x0, 0), b = std::min<int64_t>(x0 + n, Image.width);
  if (a < b) EXP_LineRead(out + (a - x0), static_cast<int>(y), static_cast<int>(a), static_cast<int>(b - a));
}

}  // namespace

// Here w and h are the whole tile's size, twice the source's, so a quarter of that area is read.
// The source lands upper left, not upper right as in KAL_Tile; once repeated, the pattern is the
// same, shifted by half a tile.
int KAL_SaveTile(const char* path, int x, int y, int w, int h) {
  if (!path || Image.state == IMG_STATE_NONE || w <= 0 || h <= 0) return -1;
  const int d = std::max<int>(Gl.reduction, 1);
  // The image point shown at the corner, snapped as the pointer's positions.
  const int64_t cx = Gl.origin_x + int64_t{x} * d, cy = Gl.origin_y + int64_t{y} * d;
  // Clamped while still 64 bits wide, so the narrowing to int cannot wrap.
  int sx = static_cast<int>(std::clamp<int64_t>(cx, -imagestore::kMaxImageSide, imagestore::kMaxImageSide));
  int sy = static_cast<int>(std::clamp<int64_t>(cy, -imagestore::kMaxImageSide, imagestore::kMaxImageSide));
  SnapToGrid(&sx, &sy);
  const int64_t x0 = sx, y0 = sy;
  const int64_t W = int64_t{d} * w, H = int64_t{d} * h;
  if (W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) return -1;
  ImageRec copy;
  std::memcpy(&copy, &Image, sizeof copy);
  copy.width = static_cast<int32_t>(W);
  copy.height = static_cast<int32_t>(H);
  copy.pivot_x = copy.pivot_y = 0;
  copy.repeat_width = copy.repeat_height = static_cast<int32_t>(std::min<int64_t>(8 * std::max(W, H), INT32_MAX));
  copy.brick_shift = copy.drop_shift = 0;
  copy.repeat_view = 2;
  Progress(reinterpret_cast<intptr_t>(MSX[340]), -static_cast<intptr_t>(H));
  EXP_Cache(9);
  XpfFile* file = XPFOpen(path, "w");
  int failed = !file || XPFWriteFields(file, &copy) != 0;
  std::vector<uint32_t> row(static_cast<size_t>(W), 0);
  const int64_t half_w = W / 2;
  for (int pass = 0; pass < 2 && !failed; ++pass)
    for (int64_t i = 0; i < H / 2 && !failed; ++i) {
      // With y0 = 10 and H = 8 the first pass reads rows 10 to 13 and the second 13 to 10.
      const int64_t src_row = pass == 0 ? y0 + i : y0 + H / 2 - 1 - i;
      ReadRow(row.data(), src_row, x0, static_cast<int>(half_w));
      // Fills the right half outwards from the middle: for half_w = 3, entries 3, 4, 5 take 2, 1,
      // 0.
      for (int64_t c = 0; c < half_w; ++c) row[static_cast<size_t>(half_w + c)] = row[static_cast<size_t>(half_w - 1 - c)];
      failed = XPFWriteLine(file, row.data()) != 0;
      Progress(2, pass * (H / 2) + i);
    }
  // Taken before the discard, the close and the progress call, which may change errno.
  const int number = errno;
  if (failed) XPFDiscard(file);  // the file at the path stays as it was
  else failed = XPFClose(file) != 0;
  Progress(0, 0);
  if (failed) {
    errno = number ? number : errno;
    Error(nullptr);
    return -1;
  }
  return 0;
}

// A cancelled dialog returns 0, just as a finished save does; -1 means the save failed.
int Caleidoscopio_Save(int x, int y, int w, int h) {
  char path[1024] = "";
  int format = 0, option = 0;
  if (!ZK_SaveFileDialog(MSX[339], path, &format, &option, ZK_SaveFolder, nullptr)) return 0;
  return KAL_SaveTile(path, x, y, w, h);
}

std::vector<uint32_t> KAL_Preview(int px, int py) {
  if (Image.state == IMG_STATE_NONE || !BackGround || SCRX < 1 || SCRY < 1) return {};
  const int m = std::max<int>(Gl.magnification, 1), d = std::max<int>(Gl.reduction, 1);
  // Canvas columns and rows left up to the image's extent: extent 1000, origin 200 and reduction 4
  // give 200, then limited to what the canvas shows.
  const int64_t wide = (int64_t{Gl.extent_width} - Gl.origin_x) / d, high = (int64_t{Gl.extent_height} - Gl.origin_y) / d;
  const int max_x = static_cast<int>(std::clamp<int64_t>(wide, 0, SCRX / m));
  const int max_y = static_cast<int>(std::clamp<int64_t>(high, 0, SCRY / m));
  Dx = std::max(px / m, 0);
  Dy = std::max(py / m, 0);
  return KAL_Tile(KAL_Source(BackGround, SCRX, max_x, max_y, Dx, Dy, dimx, dimy), dimx, dimy);
}

void KAL_Render(const std::vector<uint32_t>& tile, uint32_t* out, int w, int h) {
  constexpr uint32_t kGrey = 0x808080;
  if (!out || w <= 0 || h <= 0) return;
  const size_t tw = 2 * static_cast<size_t>(dimx), th = 2 * static_cast<size_t>(dimy);
  const uint32_t entries = Image.display_map && RLE_size ? 2 * (RLE_size->capacity + 10) : 0;
  // The size test also catches a tile made before KAL_SetTileSize changed the size; it shows grey
  // until the next preview.
  if (Image.state == IMG_STATE_NONE || tile.size() != tw * th || !entries) {
    std::fill(out, out + static_cast<size_t>(w) * h, kGrey);
    return;
  }
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = &tile[(static_cast<size_t>(y) % th) * tw];
    uint32_t* o = out + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = row[static_cast<size_t>(x) % tw];
      // Indices beyond the map's entries are painted grey instead of being looked up.
      o[x] = v < entries ? Image.display_map[v] : kGrey;
    }
  }
}

// 3 x 5 cells give a 30 x 50 source and a 60 x 100 tile; a refused choice leaves the size
// unchanged.
int KAL_SetTileSize(int columns, int rows) {
  if (columns < 1 || columns > 8 || rows < 1 || rows > 8) return 0;
  dimx = 10 * columns;
  dimy = 10 * rows;
  return 1;
}

int Caleidoscopio(int event) {
  if (!DW_KaleidoscopeWindow) {
    if (event == 3) NotAvailable(MSX[658]);
    return event;
  }
  return DW_KaleidoscopeWindow(event);
}
