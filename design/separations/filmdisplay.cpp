// The screened display of film mode: while the screened preview is on, the
// view shows the film as the current halftone screen will make it, screened
// at display scale, every canvas pixel white or black.
#include <algorithm>
#include <memory>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "screens/efx.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr int kBand = 16;  // display rows between checks for a view change

struct ScreenDeleter {
  void operator()(EfxScreen* s) const { EFX_Free(s); }
};
struct ScreenerDeleter {
  void operator()(EfxScreener* s) const { EFX_Close(s); }
};

}  // namespace

// One display pixel stands for r image pixels and covers m canvas dots, so a screen period
// measures resolution / ruling * m / r dots. Giving the resolution the factor m and the ruling the
// factor r has that effect: resolution 100, ruling 10, m = 1 and r = 4 make 100 / 40 = 2.5 dots a
// period.
EfxScreen* FL_DisplayScreen(const EfxScreen* screen, double image_resolution, int m, int r) {
  if (!screen || !(image_resolution > 0)) return nullptr;
  const double R = image_resolution * m;
  // A custom screen is copied with just its resolution replaced; r has no effect on it.
  if (screen->type == EFX_CUSTOM) {
    EfxScreen* s = EFX_Clone(screen);
    if (s) s->resolution = s->resolution_y = R;
    return s;
  }
  EfxScreen params = *screen;
  params.resolution = params.resolution_y = R;
  params.ruling = std::clamp(screen->ruling * r, 1.0, 10 * R);
  return EFX_Create(&params, nullptr);
}

// Returns 1 only when a polled event moved the view and the drawing was given up part way; a
// finished drawing and nothing to draw both give 0.
int ScreenBackground(int flags) {
  if (!BackGround || !Canvas[0] || !ImageHasRows(&Image)) return 0;
  ViewSpan span;
  if (!VIEW_SpanInView(&span)) return 0;
  const int m = span.m, r = span.r, col0 = span.col0, row0 = span.row0;
  const int skip_x = span.skip_x, skip_y = span.skip_y, n = span.n, rows = span.rows;

  // A display screen that cannot be made draws nothing.
  std::unique_ptr<EfxScreen, ScreenDeleter> screen(FL_DisplayScreen(ScreenData, Image.resolution, m, r));
  if (!screen) return 0;
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = Image.resolution;
  g.width = Image.width;
  g.height = Image.height;
  g.brick_shift = Image.brick_shift;
  g.drop_shift = Image.drop_shift;
  g.repeat_width = Image.repeat_width;
  g.repeat_height = Image.repeat_height;
  g.index_bits = kFilmToneBits;
  const std::vector<uint8_t> tones = FL_ColorTones(ScreenData);
  // Declared after screen, so it is destroyed first: the screener closes before the screen it was
  // opened on is freed.
  std::unique_ptr<EfxScreener, ScreenerDeleter> sc(EFX_Open(screen.get(), &g, nullptr, Image.repeat_view ? 1 : 0));
  if (!sc) return 0;

  StatusBar(5);
  UpdateScrollBars();
  Rulers(5);
  if (flags & 1) ClearCanvas(1);
  std::vector<uint32_t> toned(static_cast<size_t>(n));
  // The copy to the canvas reads n * m dots whatever out_width is, so the larger of the two sets
  // the size.
  std::vector<uint16_t> out(static_cast<size_t>(std::max(sc->out_width, n * m)) + 8, 0);
  int band_top = row0 * m;
  for (int v = 0; v < rows; ++v) {
    const int y = (skip_y + v) * r;
    uint32_t* index = BackGround + static_cast<size_t>(row0 + v) * SCRX + col0;
    FloatScaleLineRepeat(y, skip_x * r, n, r, index);
    FL_ToneRow(index, n, tones, toned.data());
    for (int j = 0; j < m; ++j) {
      std::fill(out.begin(), out.end(), uint16_t{0});
      // Screen rows run on without a gap from one display row to the next: with m = 2, v = 0 takes
      // 2 and 3 and v = 1 takes 4 and 5. The toned row is the same for all m of them.
      EFX_RleApply(sc.get(), (v + 1) * m + j, toned.data(), out.data(), n);
      uint32_t* row = Canvas[0] + static_cast<size_t>((row0 + v) * m + j) * SCRX + static_cast<size_t>(col0) * m;
      for (int x = 0; x < n * m; ++x) row[x] = out[static_cast<size_t>(x)] ? kBlack : kWhite;
    }
    const bool last = v + 1 == rows;
    // With 40 rows, a band is shown after 16, 32 and 40. The poll comes before ShowBlock, so a
    // view change leaves the current band unshown.
    if ((v + 1) % kBand == 0 || last) {
      if ((flags & 4) && DQ_Ui.poll_event) {
        const int key = DQ_Ui.poll_event();
        if (key && ComputeDisplayOrigin(key)) {
          MoveImage();
          return 1;
        }
      }
      const int band_bottom = (row0 + v + 1) * m;
      ShowBlock(Canvas[0] + static_cast<size_t>(band_top) * SCRX, 0, band_top, SCRX, band_bottom - band_top);
      band_top = band_bottom;
    }
  }
  ShowDisplayOptions();
  Orient(6);
  return 0;
}
