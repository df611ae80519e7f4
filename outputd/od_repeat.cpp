// Step and repeat: the separated layer, one design repeat with its brick and
// drop shift, tiled over the request's repeat width and height. Segments of
// source rows are cut out of their run words and joined, never expanded.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "outputd/od_internal.h"
#include "zef/sublines.h"

namespace {

// v mod m in 0 .. m - 1 for any sign of v.
inline int64_t Mod(int64_t v, int64_t m) {
  // The remainder takes the sign of v, so a negative shift needs m added: -3 modulo 10 becomes 7.
  const int64_t r = v % m;
  return r < 0 ? r + m : r;
}

}  // namespace

// Both x0 and x1 are included, and an empty range writes nothing. The result is the number of
// words, by which repeat_file advances its output.
int RLE2_Extract(const uint16_t* words, int count, int b, int x0, int x1, uint16_t* out) {
  if (x1 < x0) return 0;
  return ZEF_CopyRuns(reinterpret_cast<const uint8_t*>(words), 2 * count, b, x0, x1, reinterpret_cast<uint8_t*>(out));
}

int repeat_file() {
  ZefFile* dest = nullptr;
  XpfFile* src = nullptr;
  // A failed open leaves nothing to close, so this returns directly; later exits go through
  // OD_EndOperation.
  if (OD_OpenOperation(&dest, &src) != 0) return -1;
  if (In.rle == 32) return OD_EndOperation(dest, src, ZEF_ERR_USAGE);  // separations are run-coded
  std::vector<uint8_t> colors;
  int err = OD_ReadColors(src, colors);
  if (err) return OD_EndOperation(dest, src, err);
  const int w = In.width, h = In.height;
  const int W = static_cast<int>(OD_Rq.repeat_width), H = static_cast<int>(OD_Rq.repeat_height);
  ZefImageInfo& info = *dest->info;
  info.width = info.repeat_width = W;
  info.height = info.repeat_height = H;
  // The shifts are worked into the tiled pixels below, so the result must not carry them as well.
  info.brick_shift = info.drop_shift = 0;
  info.repeat_view = 0;
  info.colors = In.colors;
  for (size_t i = 0; i < colors.size(); i += 4) colors[i] = 0;
  // The table belongs to this function's vector, which stays alive until OD_EndOperation has
  // closed the destination.
  info.color_table = colors.data();
  Out.width = W;
  Out.height = H;
  Out.rle = In.rle;
  if (ZEF_WriteInfo(dest) != 0) return OD_EndOperation(dest, src, errno ? errno : ZEF_ERR_CODEC);

  std::vector<uint8_t> row(static_cast<size_t>(w) * 3 + 16);
  std::vector<uint16_t> words(static_cast<size_t>(w) + 16);
  std::vector<uint16_t> out(static_cast<size_t>(W) + static_cast<size_t>(w) + 64);
  int cached = -1, count = 0;
  for (int y = 0; y < H && err == 0; ++y) {
    // Each further row of repeats starts brick_shift pixels later in the design. With width 100
    // and shift 50, the second one opens with columns 50 to 99, then continues with full repeats.
    int64_t s = Mod(static_cast<int64_t>(y / h) * In.brick_shift, w);
    int64_t p = std::min<int64_t>(W, w - s);
    int64_t ox = 0;
    int k = 0;
    while (ox < W) {
      const int r = static_cast<int>(Mod(static_cast<int64_t>(ox / w) * In.drop_shift + y, h));
      // Neighbouring tiles often need the same source row, so the last one decoded is kept and
      // read again only when r changes.
      if (r != cached) {
        const int bytes = XPFReadPackedLine(src, r, row.data());
        if (bytes < 1) {
          err = errno ? errno : ZEF_ERR_DAMAGED;
          break;
        }
        count = bytes / 2;
        for (int i = 0; i < count; ++i) words[static_cast<size_t>(i)] = static_cast<uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
        cached = r;
      }
      // A whole repeat needs no cutting, so its run words are copied as they are.
      if (s == 0 && p == w) {
        for (int i = 0; i < count; ++i) out[static_cast<size_t>(k++)] = words[static_cast<size_t>(i)];
      } else {
        k += RLE2_Extract(words.data(), count, In.rle, static_cast<int>(s), static_cast<int>(s + p - 1),
                          out.data() + k);
      }
      ox += p;
      // After the first piece, tiles start at source column 0, and the last is cut at the right
      // edge.
      p = std::min<int64_t>(W - ox, w);
      s = 0;
    }
    if (err) break;
    k = OD_PadRow(out.data(), k, Out.rle, W);
    if (ZEF_WriteRLELine(dest, out.data(), Out.rle) != 0) {
      err = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    // The request is gone. err stays 0, since a cancellation is not a failure, and OD_EndOperation
    // then does not pass the result on.
    if (OD_SetProgress("step & repeat", y, H) == 1) break;
  }
  return OD_EndOperation(dest, src, err);
}
