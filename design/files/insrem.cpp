// Inserting and removing a band of rows, of columns, or of columns that start
// at a different column in each row, written as the work file and reloaded.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

// Writes the changed image row by row to FT_AREA and lets ReloadImage take it over, so Image keeps
// its rows until that file is complete. InsDelMode 0 works on rows and any other value on columns,
// while the sign of n chooses between inserting and removing. InsertBandPositions fills the table
// of start positions, one entry per row, of which the row mode reads only the first.
int InsDelMode = 0;

int InsertRemoveFill() {
  if (Image.n_layers > 0) return static_cast<int>(qcreate_currentcolor());
  ConditionalAddColor();
  return static_cast<int>(Dw.color);
}

// Returns 0 when done, -1 with a beep when n is 0 or the new size is out of range, and 1 when a
// step fails or is stopped; the work file is removed in the last case and Image is not reloaded.
int _Insert_Remove(const char* title, const int* positions, int n, uint32_t fill) {
  const int w = Image.width, h = Image.height;
  const bool rows = InsDelMode == 0;
  const int W = rows ? w : w + n, H = rows ? h + n : h;
  if (n == 0 || W < 1 || H < 1 || W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    Beep();
    return -1;
  }
  XpfImageHeader head = geom::Header(&Image);
  head.width = W;
  head.height = H;
  Progress(reinterpret_cast<intptr_t>(title ? title : ""), h);
  geom::Source src;
  XpfFile* file = nullptr;
  std::unique_ptr<uint8_t[]> in, out, band;
  const size_t cap = geom::RowCapacity(std::max(w, W));
  if (geom::Open(&Image, &src) != 0) goto fail;
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  in.reset(new (std::nothrow) uint8_t[cap]);
  out.reset(new (std::nothrow) uint8_t[cap + 16]);
  band.reset(new (std::nothrow) uint8_t[cap]);
  if (!in || !out || !band) {
    errno = 12;
    goto fail;
  }
  {
    const int unit = src.unit;
    const RleSizeClass* cls = src.cls;
    if (rows) {
      const int fill_units = geom::Fill(cls, fill, w, band.get());
      // A removed band is kept wholly inside the image: with h 10 and n -3, p is at most 7.
      const int p = std::clamp(positions[0], 0, h + std::min(n, 0));
      int step = 0;
      auto write_fill = [&](int count) {
        for (int k = 0; k < count; ++k)
          if (XPFWritePackedLine(file, band.get(), fill_units * unit) != 0) return false;
        return true;
      };
      for (int y = 0; y < h; ++y) {
        if (y == p) {
          if (n < 0) {
            // The loop's own increment adds the last step, so p 7 and n -3 go on at row 10.
            y += -n - 1;
            continue;
          }
          if (!write_fill(n)) goto fail;
        }
        const int units = geom::Row(src, y, in.get());
        if (XPFWritePackedLine(file, in.get(), units * unit) != 0) goto fail;
        if (geom::Stopped(step++)) goto fail;
      }
      // The loop never reaches p equal to h, so a band below the last row is added here.
      if (n > 0 && p >= h && !write_fill(n)) goto fail;
    } else {
      for (int y = 0; y < h; ++y) {
        const int units = geom::Row(src, y, in.get());
        const size_t bytes = static_cast<size_t>(units) * unit;
        int p = positions[y];
        int m = 0;
        auto span = [&](int x0, int count) {
          if (count > 0)
            m += ZEF_ExtractSpan(cls, in.get(), bytes, x0, x0 + count - 1, out.get() + static_cast<size_t>(m) * unit);
        };
        auto fill_run = [&](int count) { m += geom::Fill(cls, fill, count, out.get() + static_cast<size_t>(m) * unit); };
        if (n > 0) {
          if (p > 0) {
            p = std::min(p, w);
            span(0, p);
            fill_run(n);
            span(p, w - p);
          } else {
            // A position left of the image moves part of the band to the right edge: n 5 and p -2
            // give 3 fill columns, the row, then 2 more. The width stays w + n.
            const int a = std::min(-p, n);
            fill_run(n - a);
            span(0, w);
            fill_run(a);
          }
        } else {
          p = std::clamp(p, 0, W);
          span(0, p);
          // The tail is counted from the right edge: w 10, n -3 and p 4 keep columns 0 to 3 and 7
          // to 9.
          if (W - p >= 1) span(w - (W - p), W - p);
        }
        if (XPFWritePackedLine(file, out.get(), m * unit) != 0) goto fail;
        if (geom::Stopped(y)) goto fail;
      }
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  // The source on Image is closed before ReloadImage replaces the rows.
  geom::Close(&src);
  Progress(0, 0);
  ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
  return 0;
fail:
  geom::Abandon(file);
  geom::Close(&src);
  Progress(0, 0);
  unlink(FT_AREA);
  return 1;
}

// Modes other than 2 read line[0] without looking at count, so they need at least one vertex.
void InsertBandPositions(int mode, const VertexRec* line, int count, int height, int* positions) {
  if (mode != 2) {
    for (int y = 0; y < height; ++y) positions[y] = mode == 0 ? line[0].y : line[0].x;
    return;
  }
  if (count < 1) return;
  for (int k = 0; k < count; ++k) {
    const VertexRec a = line[k];
    // The last vertex runs straight down to the bottom row.
    const VertexRec b = k + 1 < count ? line[k + 1] : VertexRec{a.x, height - 1, 0, 0};
    const int y0 = std::clamp(a.y, 0, height - 1), y1 = std::clamp(b.y, 0, height - 1);
    for (int y = y0; y <= y1; ++y) {
      if (b.y == a.y) {
        positions[y] = a.x;
        continue;
      }
      // The slope uses the unclamped ends, so clipping does not bend a segment. From (10,0) to
      // (13,4), rows 0 to 4 get 10, 11, 12, 12, 13.
      positions[y] = a.x + static_cast<int>(static_cast<double>(y - a.y) *
                                                (static_cast<double>(b.x - a.x) / (b.y - a.y)) + 0.5);
    }
  }
  for (int y = 0; y < std::clamp(line[0].y, 0, height); ++y) positions[y] = line[0].x;
}
