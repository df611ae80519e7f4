// The repeat writer: the edited image laid as a tile over a larger image with
// brick or drop shifts, rows assembled from stored spans of the tile, and the
// mask option that marks the copies by their mask bits.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "design/areas/areas.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

namespace {

// Remainder in [0, m) for negative a as well; C++ % alone keeps the sign of a. PosMod(-30, 100)
// gives -30 + 100 = 70. m must be positive.
int PosMod(int64_t a, int64_t m) { return static_cast<int>(((a % m) + m) % m); }

// Mask bits of units [from, from + n) of a stored row: 1 invert, 2 clear.
void ChangeMask(uint8_t* row, int from, int n, int unit, uint32_t bit, int how) {
  // from and n count units, not bytes. In a run-length row a unit is a whole run word, so one
  // change marks all pixels of the run.
  for (int k = from; k < from + n; ++k) {
    uint8_t* p = row + static_cast<size_t>(k) * unit;
    if (unit == 3) {
      const uint8_t b = static_cast<uint8_t>(bit >> 16);
      p[0] = how == 1 ? (p[0] ^ b) : (p[0] & ~b);
    } else {
      const uint32_t v = ZEF_Load16(p);
      ZEF_Store16(p, how == 1 ? (v ^ bit) : (v & ~bit));
    }
  }
}

}  // namespace

int RepeatWrite(ImageRec* rec, const char* path, int new_height, int new_width, int drop, int brick,
                int mask_option, int keep_repeat) {
  const int w = rec->width, h = rec->height;
  const int W = new_width, H = new_height;
  // Refused before Progress and the work file are started, so a plain return is enough here; later
  // failures must go through fail.
  if (w < 1 || h < 1 || W < 1 || H < 1 || W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return 1;
  }
  XpfImageHeader head = geom::Header(rec);
  head.width = W;
  head.height = H;
  if (!keep_repeat) {
    head.repeat_width = head.repeat_height = 0;
    head.brick_shift = head.drop_shift = 0;
    head.repeat_view = 0;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[256]), H);
  geom::Source src;
  XpfFile* file = nullptr;
  std::unique_ptr<uint8_t[]> tile, out;
  if (geom::Open(rec, &src) != 0) goto fail;
  file = geom::OpenWork(path, head);
  if (!file) goto fail;
  // A run of the tile's row may be cut at both ends: at most two words more
  // than pixels in each segment.
  out.reset(new (std::nothrow) uint8_t[geom::RowCapacity(W) + 4 * (static_cast<size_t>(W) / w + 2)]);
  tile.reset(new (std::nothrow) uint8_t[geom::RowCapacity(w)]);
  if (!out || !tile) {
    errno = 12;
    goto fail;
  }
  {
    const int unit = src.unit;
    // Reduced to [0, w), so a negative or oversized shift works too: with w = 100 a brick of -30
    // becomes 70.
    const int bp = PosMod(brick, w);
    const int dp = PosMod(drop, h);
    const int K = W / w, R = H / h;
    const uint32_t bit = src.cls->mask_bit;
    int loaded = -1, tile_units = 0;
    for (int y = 0; y < H; ++y) {
      // Each band of h output rows starts bp columns further into the tile. With w = 100, h = 50,
      // bp = 30, row 120 lies in band 2 and starts at column 60: a first segment of 40 pixels,
      // then whole copies from column 0.
      int xs = PosMod(static_cast<int64_t>(bp) * (y / h), w);
      int n = std::min(w - xs, W);
      int x = 0, m = 0;
      while (x < W) {
        // With h = 50, dp = 20 and no brick, row 40 of the second copy reads tile row 60 mod 50 =
        // 10.
        const int sy = PosMod(y + static_cast<int64_t>(dp) * (x / w), h);
        // Without a drop the whole line uses one tile row, which is then read once.
        if (sy != loaded) {
          tile_units = geom::Row(src, sy, tile.get());
          loaded = sy;
        }
        const int got = ZEF_ExtractSpan(src.cls, tile.get(), static_cast<size_t>(tile_units) * unit, xs,
                                        xs + n - 1, out.get() + static_cast<size_t>(m) * unit);
        if (got <= 0) {
          errno = ZEF_ERR_DAMAGED;
          goto fail;
        }
        // Going by its start column, a segment in the first w columns keeps its mask bits, one in
        // the last w has them inverted, and those between have them cleared.
        if (mask_option && K >= 2) {
          if (x >= W - w) ChangeMask(out.get(), m, got, unit, bit, 1);
          else if (x >= w) ChangeMask(out.get(), m, got, unit, bit, 2);
        }
        m += got;
        x += n;
        xs = 0;
        n = std::min(w, W - x);
      }
      // The same rule downwards, on top of the one across: a corner copy inverted by both gets its
      // source bits back.
      if (mask_option && R >= 2) {
        if (y >= H - h) ChangeMask(out.get(), 0, m, unit, bit, 1);
        else if (y >= h) ChangeMask(out.get(), 0, m, unit, bit, 2);
      }
      if (XPFWritePackedLine(file, out.get(), m * unit) != 0) goto fail;
      if (geom::Stopped(y)) goto fail;
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  geom::Close(&src);
  Progress(0, 0);
  return 0;
fail:
  geom::Abandon(file);
  geom::Close(&src);
  Progress(0, 0);
  unlink(path);
  return 1;
}

int Repeat_Image(int new_height, int new_width, int drop, int brick, int mask_option) {
  const int w = Image.width, h = Image.height;
  if (w < 1 || h < 1 || new_width < 1 || new_height < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return 1;
  }
  U_Start(U_IMAGE);
  // RepeatWrite takes reading offsets, so the shifts are turned round: brick 30 with w = 100
  // passes 70, and the next band's full copy starts at x = 30.
  if (RepeatWrite(&Image, FT_AREA, new_height, new_width, PosMod(static_cast<int64_t>(h) - drop, h),
                  PosMod(static_cast<int64_t>(w) - brick, w), mask_option, 0) != 0)
    return 1;
  ReloadImage(FT_AREA, 1);
  Area_refresh(1);
  unlink(FT_AREA);
  return 0;
}
