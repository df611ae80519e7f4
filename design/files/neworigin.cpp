// New origin: the design rewritten so that a chosen point becomes its
// top-left corner, the content shifted cyclically along the repeat's brick or
// drop shift so that the repeated pattern stays the same.
#include <cerrno>
#include <memory>
#include <unistd.h>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/geom_internal.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"

namespace {
// The remainder in C++ keeps the sign of a, so m is added before the second one: -3 with m 10
// gives -3, then 7. m must be positive.
int PosMod(int64_t a, int64_t m) { return static_cast<int>(((a % m) + m) % m); }
}  // namespace

// Output row r starts at source row y0 + r and column x0, both wrapped into the image, whose size
// stays the same. The two steps below say where reading goes on after an edge is crossed.
int New_Origin_At(int x0, int y0) {
  const int w = Image.width, h = Image.height;
  if (w < 1 || h < 1) return -1;
  const XpfImageHeader head = geom::Header(&Image);
  // With w 100 a brick shift of 30 gives a step of 70; without a shift the step is 0.
  const int brick_step = Image.brick_shift ? PosMod(static_cast<int64_t>(w) - Image.brick_shift, w) : 0;
  const int drop_step = Image.drop_shift ? PosMod(static_cast<int64_t>(h) - Image.drop_shift, h) : 0;
  U_Start(U_IMAGE);
  Progress(reinterpret_cast<intptr_t>(MSX[444]), h);
  geom::Source src;
  XpfFile* file = nullptr;
  std::unique_ptr<uint32_t[]> in, out;
  if (geom::Open(&Image, &src) != 0) goto fail;
  file = geom::OpenWork(FT_AREA, head);
  if (!file) goto fail;
  in.reset(new (std::nothrow) uint32_t[static_cast<size_t>(w) + imagestore::kSubLineWidth]);
  out.reset(new (std::nothrow) uint32_t[static_cast<size_t>(w)]);
  if (!in || !out) {
    errno = 12;
    goto fail;
  }
  {
    int xs = PosMod(x0, w), sy = PosMod(y0, h);
    for (int r = 0; r < h; ++r) {
      geom::Values(src, sy, in.get());
      int sx = xs;
      for (int k = 0; k < w; ++k, ++sx) {
        // Past the right edge the row goes on in the neighbouring repeat, which a drop shift
        // places on another source row: with h 100 and a step of 70, row 50 continues on row 20.
        // Reusing the buffer is fine, as the columns already passed have been copied.
        if (sx == w) {
          sx = 0;
          if (drop_step) geom::Values(src, (sy + drop_step) % h, in.get());
        }
        out[k] = in[sx];
      }
      if (geom::Stopped(r)) goto fail;
      if (XPFWriteLine(file, out.get()) != 0) goto fail;
      // Past the bottom edge the brick shift moves the starting column instead: with w 100, column
      // 60 and step 70 give 30. This happens once in the h rows.
      if (++sy == h) {
        sy = 0;
        xs = (xs + brick_step) % w;
      }
    }
  }
  if (geom::CloseWork(&file) != 0) goto fail;
  // Both files are finished before the reload replaces the image that the source reads from.
  geom::Close(&src);
  Progress(0, 0);
  ReloadImage(FT_AREA, 1);
  return unlink(FT_AREA);
fail:
  geom::Abandon(file);
  geom::Close(&src);
  Progress(0, 0);
  return unlink(FT_AREA);
}

int New_Origin() {
  VertexRec point[2] = {};
  Overlay(3);
  ZK_SetCursor(1461);
  for (;;) {
    const int r = GetVertex(point, 0, 1, nullptr, 2);
    if (r == 771) {
      // With the repeat shown a point outside the image is valid too, and GetRepeatXY folds it
      // back below. Otherwise such a point only beeps and the input goes on.
      if (Image.repeat_view || (point[0].x >= 0 && point[0].x < Image.width && point[0].y >= 0 &&
                                point[0].y < Image.height))
        break;
      Beep();
    } else if (r == 772 || r == 1030) {
      ZK_SetCursor(2048);
      Overlay(4);
      return -1;
    }
  }
  Overlay(4);
  ZK_SetCursor(2048);
  int x = point[0].x, y = point[0].y;
  GetRepeatXY(&x, &y);
  return New_Origin_At(x, y);
}
