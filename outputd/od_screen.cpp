// Screening and scaling, the last operation of a screened layer: grey levels
// become a one-bit halftone at the screen's resolution through the screen
// engine; a two-level layer is only resampled to that resolution, its runs
// rescaled without expanding them.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "outputd/od_internal.h"
#include "zef/sublines.h"
#include "msgcat/msgcat.h"

namespace od {

// Hands a screen from load_efx to whoever asked for it. The taker frees it or takes it over and
// sets this back to null; otherwise the next successful load_efx would free a screen that is still
// held or already gone.
EfxScreen* ScreenData = nullptr;

// Returns 1 with the new screen in ScreenData, or 0 when the read fails. The old screen is freed
// only after a successful read, so a failure leaves ScreenData as it was.
int load_efx(const char* name) {
  EfxScreen* screen = EFX_ReadNamed(name);
  if (!screen) return 0;
  EFX_Free(ScreenData);
  ScreenData = screen;
  return 1;
}

}  // namespace od

namespace {

// The layer's screen, or the engine's screen made without parameters.
EfxScreen* TakeScreen() {
  if (od::load_efx(OD_Rq.layer[q_curr].screen_name)) {
    EfxScreen* s = od::ScreenData;
    // Clearing the global makes the caller the only owner; screen_file and scale_file both wrap
    // the result in a unique_ptr that frees it.
    od::ScreenData = nullptr;
    return s;
  }
  return EFX_Create(nullptr, nullptr);
}

// Describes the source raster, with one resolution for both axes. EFX_Open gets this structure by
// pointer, and afterwards the callers treat it as the geometry of the output.
EfxGeometry InputGeometry() {
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = In.resolution;
  g.width = In.width;
  g.height = In.height;
  g.brick_shift = In.brick_shift;
  g.drop_shift = In.drop_shift;
  g.index_bits = In.rle;
  return g;
}

// Must run after EFX_Open and before ZEF_WriteInfo: it copies the geometry into the file's info
// and into Out, whose width and height then size the buffers and bound the row loops.
void WriteGeometry(ZefFile* dest, const EfxGeometry& g) {
  ZefImageInfo& info = *dest->info;
  info.width = g.width;
  info.height = g.height;
  info.brick_shift = g.brick_shift;
  info.drop_shift = g.drop_shift;
  info.repeat_width = g.repeat_width;
  info.repeat_height = g.repeat_height;
  info.resolution = g.x_resolution;
  info.resolution_y = g.y_resolution;
  info.engraving = mst_engraving;
  info.advance = mst_advance;
  Out.width = g.width;
  Out.height = g.height;
  Out.x_resolution = g.x_resolution;
  Out.y_resolution = g.y_resolution;
}

struct ScreenerCloser {
  void operator()(EfxScreener* s) const { EFX_Close(s); }
};
struct ScreenFree {
  void operator()(EfxScreen* s) const { EFX_Free(s); }
};

// Reads source row r as run words (or 32-bit pixels for class 32) into
// buffer; the count of words or pixels, -1 on failure.
int ReadSourceRow(XpfFile* src, int r, std::vector<uint8_t>& buffer) {
  // A row outside the source is replaced by the nearest edge row, so a request just past the end
  // repeats the last one.
  if (r < 0) r = 0;
  if (r >= In.height) r = In.height - 1;
  if (In.rle == 32) return XPFReadLine(src, r, reinterpret_cast<uint32_t*>(buffer.data())) < 0 ? -1 : In.width;
  const int bytes = XPFReadPackedLine(src, r, buffer.data());
  return bytes < 1 ? -1 : bytes / 2;
}

}  // namespace

// Rounding the running total instead of each run keeps errors from adding up. From 100 to 250,
// runs of 3 and 1 pixels end at floor(7.5) = 7 and floor(10) = 10, so they become 7 and 3 pixels
// long. For in_b = 8 the index mask is 127.
int RLEScaleLine(const uint16_t* words, int count, uint16_t* out, double in_res, double out_res, int in_b,
                 int out_b) {
  // Each run ends at floor(t x out_res / in_res) of the running source total
  // t and keeps its index (the mask bit dropped).
  return ZEF_ScaleRuns(reinterpret_cast<const uint8_t*>(words), count, in_b, (1u << (in_b - 1)) - 1, out_res, in_res,
                       ZEF_ROUND_DOWN, -1, out_b, reinterpret_cast<uint8_t*>(out));
}

int screen_file() {
  ZefFile* dest = nullptr;
  XpfFile* src = nullptr;
  if (OD_OpenOperation(&dest, &src) != 0) return -1;
  // With fewer than three colours there are no grey levels to halftone. Both files are closed
  // first because scale_file opens the operation again for itself.
  if (In.colors < 3) {
    XPFClose(src);
    ZEF_Close(dest);  // nothing written: no file is made
    return scale_file();
  }
  // A source without a resolution cannot be brought to the screen's.
  if (!(In.resolution > 0) || !std::isfinite(In.resolution)) return OD_EndOperation(dest, src, EINVAL);
  // The output has two colours whatever the source held: level 0 for paper and 255 for full ink.
  const uint8_t two[2] = {0, 255};
  setup_4_output(2, two, dest);
  std::unique_ptr<EfxScreen, ScreenFree> screen(TakeScreen());
  if (!screen) return OD_EndOperation(dest, src, ENOMEM);
  EfxGeometry g = InputGeometry();
  std::vector<uint8_t> colors;
  int err = OD_ReadColors(src, colors);
  if (err) return OD_EndOperation(dest, src, err);
  // The red of every colour (255 white .. 0 full ink); indices beyond the
  // colours are white.
  const size_t slots = In.rle == 32 ? static_cast<size_t>(In.colors) : static_cast<size_t>(In.index_mask) + 1;
  // Sized by the larger of the two counts so that the loop below stays inside it. An index mask of
  // 127 with 40 colours gives 129 entries, of which 40 to 128 stay 255.
  std::vector<uint8_t> tones(std::max<size_t>(slots, static_cast<size_t>(In.colors)) + 1, 255);
  for (int i = 0; i < In.colors; ++i) tones[static_cast<size_t>(i)] = colors[static_cast<size_t>(i) * 4 + 1];
  // Declared after screen, so on every return the screener is closed before the screen it was
  // opened with is freed.
  std::unique_ptr<EfxScreener, ScreenerCloser> screener(
      EFX_Open(screen.get(), &g, tones.data(), In.repeat > 0 ? 1 : 0));
  if (!screener) return OD_EndOperation(dest, src, ZEF_ERR_LIMIT);
  WriteGeometry(dest, g);
  if (dest->info->format != ZEF_FORMAT_XPF && dest->info->image_type == 0)
    dest->info->image_type = ZEF_TYPE_BILEVEL;
  if (ZEF_WriteInfo(dest) != 0) return OD_EndOperation(dest, src, errno ? errno : ZEF_ERR_CODEC);
  const size_t wmax = static_cast<size_t>(std::max(Out.width, In.width));
  // A run-coded row needs at most one two-byte word per pixel, a class 32 row four bytes per
  // pixel; the buffer holds the larger of the two.
  std::vector<uint8_t> row(std::max(wmax * 2 + 1000, static_cast<size_t>(In.width) * 4 + 16));
  std::vector<uint16_t> line(wmax + 500, 0);
  int count = 0;
  for (int y = 0; y < Out.height; ++y) {
    int sy = 0;
    // When no new source row is called for, row and count keep the previous one and EFX_RleApply
    // works on it again. That is why both live outside the loop.
    if (EFX_ValidLine(screener.get(), y, &sy)) {
      count = ReadSourceRow(src, sy, row);
      if (count < 0) {
        err = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
    }
    EFX_RleApply(screener.get(), y, row.data(), line.data(), count);
    if (ZEF_WriteIndexLine(dest, line.data()) != 0) {
      err = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    if (OD_SetProgress(MSX[202], y, Out.height) == 1) break;
  }
  return OD_EndOperation(dest, src, err);
}

int scale_file() {
  ZefFile* dest = nullptr;
  XpfFile* src = nullptr;
  if (OD_OpenOperation(&dest, &src) != 0) return -1;
  if (In.rle == 32) return OD_EndOperation(dest, src, ZEF_ERR_USAGE);
  // Written as a negated comparison so that NaN is refused along with zero and negative values;
  // isfinite then refuses infinity.
  if (!(In.resolution > 0) || !std::isfinite(In.resolution)) return OD_EndOperation(dest, src, EINVAL);
  std::vector<uint8_t> colors;
  int err = OD_ReadColors(src, colors);
  if (err) return OD_EndOperation(dest, src, err);
  // Ink levels, the reverse of the table in screen_file: a red of 255 gives 0, a red of 55 gives
  // 200.
  std::vector<uint8_t> tone(static_cast<size_t>(In.index_mask) + 1, 0);
  for (int k = 0; k < In.colors && k < static_cast<int>(tone.size()); ++k)
    tone[static_cast<size_t>(k)] = static_cast<uint8_t>(255 - colors[static_cast<size_t>(k) * 4 + 1]);
  setup_4_output(In.colors, tone.data(), dest);
  // The screen serves only for its geometry here: it sets the output size and which source row
  // each output row takes, while the runs go through RLEScaleLine.
  std::unique_ptr<EfxScreen, ScreenFree> screen(TakeScreen());
  if (!screen) return OD_EndOperation(dest, src, ENOMEM);
  EfxGeometry g = InputGeometry();
  std::unique_ptr<EfxScreener, ScreenerCloser> screener(
      EFX_Open(screen.get(), &g, tone.data(), In.repeat > 0 ? 1 : 0));
  if (!screener) return OD_EndOperation(dest, src, ZEF_ERR_LIMIT);
  WriteGeometry(dest, g);
  if (ZEF_WriteInfo(dest) != 0) return OD_EndOperation(dest, src, errno ? errno : ZEF_ERR_CODEC);
  const size_t wmax = static_cast<size_t>(std::max(Out.width, In.width));
  std::vector<uint8_t> row(wmax * 3 + 16);
  std::vector<uint16_t> words(wmax + 16);
  std::vector<uint16_t> out(wmax * 2 + 64);
  int count = 0;
  for (int y = 0; y < Out.height; ++y) {
    int sy = 0;
    if (EFX_ValidLine(screener.get(), y, &sy)) {
      count = ReadSourceRow(src, sy, row);
      if (count < 0) {
        err = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      // Joins the bytes low byte first, so 0x34, 0x12 becomes 0x1234. The words outlive this pass
      // and are scaled again for output rows that need no new source row.
      for (int i = 0; i < count; ++i)
        words[static_cast<size_t>(i)] = static_cast<uint16_t>(row[2 * static_cast<size_t>(i)] | (row[2 * static_cast<size_t>(i) + 1] << 8));
    }
    const int k = RLEScaleLine(words.data(), count, out.data(), In.resolution, Out.x_resolution, In.rle, Out.rle);
    // Ends are rounded down, so the last run need not reach Out.width; the word count k tells
    // OD_PadRow where the row stops.
    OD_PadRow(out.data(), k, Out.rle, Out.width);
    if (ZEF_WriteRLELine(dest, out.data(), Out.rle) != 0) {
      err = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    if (OD_SetProgress(MSX[201], y, Out.height) == 1) break;
  }
  return OD_EndOperation(dest, src, err);
}
