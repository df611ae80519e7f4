// Nearest-neighbour resampling of a whole image into the work file, and the
// edited image's resize as one undo step. Raw rows are sampled by their
// columns; run-length rows are scaled run by run, never expanded.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "zef/sublines.h"

// Each output row comes from one source row, and the pivot, shifts and outline are scaled by the
// same factors. The result goes to FT_AREA; rec itself is not changed.
int ResizeImage(ImageRec* rec, int new_height, int new_width) {
  const int w = rec->width, h = rec->height;
  const int H = new_height, W = new_width;
  if (W < 1 || H < 1 || w < 1 || h < 1 || W > imagestore::kMaxImageSide || H > imagestore::kMaxImageSide) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return 1;
  }
  const double kx = static_cast<double>(W) / w, ky = static_cast<double>(H) / h;
  XpfImageHeader head = geom::Header(rec);
  head.width = W;
  head.height = H;
  // Truncated, not rounded: from width 200 to 300 a pivot at 33 moves to 49.5 and is stored as 49.
  head.pivot_x = static_cast<int32_t>(std::trunc(head.pivot_x * kx));
  head.pivot_y = static_cast<int32_t>(std::trunc(head.pivot_y * ky));
  head.brick_shift = static_cast<int32_t>(std::trunc(head.brick_shift * kx));
  head.drop_shift = static_cast<int32_t>(std::trunc(head.drop_shift * ky));

  Progress(reinterpret_cast<intptr_t>(MSX[257]), H);
  geom::Source src;
  XpfFile* file = nullptr;
  int status = 1;
  std::unique_ptr<uint8_t[]> in, out;
  std::unique_ptr<int32_t[]> cols;
  if (geom::Open(rec, &src) != 0) goto fail;
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  // The points are scaled in a copy, as x, y pairs, so the record keeps its own outline whatever
  // happens to the file.
  if (rec->outline && rec->n_outline > 0) {
    std::vector<int32_t> pts(static_cast<size_t>(rec->n_outline) * 2);
    std::memcpy(pts.data(), rec->outline, pts.size() * sizeof(int32_t));
    for (size_t k = 0; k < pts.size(); k += 2) {
      pts[k] = static_cast<int32_t>(std::trunc(pts[k] * kx));
      pts[k + 1] = static_cast<int32_t>(std::trunc(pts[k + 1] * ky));
    }
    if (XPFSetField(file, XPF_FIELD_OUTLINE, pts.data(), rec->n_outline) != 0) goto fail;
  }
  in.reset(new (std::nothrow) uint8_t[geom::RowCapacity(std::max(w, W))]);
  out.reset(new (std::nothrow) uint8_t[geom::RowCapacity(W)]);
  cols.reset(new (std::nothrow) int32_t[static_cast<size_t>(W)]);
  if (!in || !out || !cols) {
    errno = 12;
    goto fail;
  }
  // Source column for each output column. From w = 4 to W = 6 the table is 0, 0, 1, 2, 2, 3; the
  // min keeps a rounded quotient inside the row.
  for (int X = 0; X < W; ++X) cols[X] = std::min(w - 1, static_cast<int>(std::trunc(X / kx)));
  {
    int last = -1, bytes = 0;
    for (int Y = 0; Y < H; ++Y) {
      const int sy = std::min(h - 1, static_cast<int>(std::trunc(Y / ky)));
      // When enlarging, several output rows share a source row: out and bytes then still hold the
      // finished row and are written again.
      if (sy != last) {
        last = sy;
        const int units = geom::Row(src, sy, in.get());
        // Rounding the run ends rather than the lengths keeps the errors from adding up: runs 3,
        // 3, 4 at kx = 1.5 end at 5, 9, 15, while lengths rounded singly would total 16. The
        // function's word count is doubled to give bytes.
        if (src.cls->storage == RLE_STORE_RUNS) {
          // Each run ends at trunc(t x kx + 0.5) of the running source total t.
          bytes = 2 * ZEF_ScaleRuns(in.get(), units, static_cast<int>(src.cls->bits), src.cls->value_mask, kx, 1.0,
                                    ZEF_ROUND_NEAREST, W, static_cast<int>(src.cls->bits), out.get());
        } else {
          const int u = src.unit;
          for (int X = 0; X < W; ++X) std::memcpy(out.get() + X * u, in.get() + cols[X] * u, u);
          bytes = W * u;
        }
      }
      if (XPFWritePackedLine(file, out.get(), bytes) != 0) goto fail;
      if (geom::Stopped(Y)) goto fail;
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  status = 0;
fail:
  // Success falls through the label too, with status 0. On failure AbandonStoppable gives the
  // return value, so callers must test for nonzero, not for 1.
  if (status != 0) status = geom::AbandonStoppable(file);
  geom::Close(&src);
  Progress(0, 0);
  return status;
}

int Resize_Image(int new_height, int new_width) {
  // Tested before U_Start, so a refused size starts no undo step.
  if (new_height < 1 || new_width < 1) return 1;
  U_Start(U_IMAGE);
  const int status = ResizeImage(&Image, new_height, new_width);
  if (status != 0) return status;
  // The reload needs the work file, so it is deleted only afterwards.
  ReloadImage(FT_AREA, 1);
  unlink(FT_AREA);
  return 0;
}
