// Layer separation, the first operation of every layer: the design's pixels
// become the levels of the current layer, linearised through the layer's
// screen, thresholded, and, for a layer to be trapped, marked with the
// neighbouring layer whose ink borders them. Run-coded rows stay run-coded.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "design/imagestore/layers.h"
#include "outputd/od_internal.h"
#include "msgcat/msgcat.h"

namespace {

// Appends a run of value over n pixels as words of the output class.
inline int PutRun(uint16_t* out, int k, uint32_t value, int64_t n) {
  // A word holds the length minus one above the Out.rle value bits. With Out.rle 8 and Out.max_run
  // 256, 600 pixels become two words of 256 (length field 255) and one of 88 (field 87). Exactly
  // 256 pixels skip this loop and fit the last word; n of 0 writes nothing.
  while (n > Out.max_run) {
    out[k++] = static_cast<uint16_t>(((Out.max_run - 1) << Out.rle) | value);
    n -= Out.max_run;
  }
  if (n > 0) out[k++] = static_cast<uint16_t>(((n - 1) << Out.rle) | value);
  return k;
}

}  // namespace

int sep_file() {
  ZefFile* dest = nullptr;
  XpfFile* src = nullptr;
  if (OD_OpenOperation(&dest, &src) != 0) return -1;
  const int L = q_curr;
  // Released by hand: every exit before the XPFFree that follows the colour map has to free it.
  LayerRec* layers = nullptr;
  const int n = XPFGetField(src, XPF_FIELD_LAYERS, &layers);
  // The current layer must exist in the design, and the upper bound keeps the markers within the
  // OUTPUT_LAYERS extra entries of tones. A negative n fails here too and is passed on as a count
  // of 0.
  if (n <= L || n > OUTPUT_LAYERS) {
    XPFFree(&layers, XPF_FIELD_LAYERS, n > 0 ? n : 0);
    return OD_EndOperation(dest, src, -2);
  }
  // The level table: one byte per colour and layer.
  std::vector<uint8_t> combos(static_cast<size_t>(In.colors) * static_cast<size_t>(n));
  const int64_t got = XPFLoadField(src, XPF_FIELD_COMBINATIONS, combos.data(), static_cast<int64_t>(combos.size()));
  if (got != static_cast<int64_t>(combos.size())) {
    XPFFree(&layers, XPF_FIELD_LAYERS, n);
    return OD_EndOperation(dest, src, -2);
  }
  const LayerRec& layer = layers[L];
  // Kept within 2 to 256 because tone, lin and steps have 256 entries.
  const int levels = layer.levels < 2 ? 2 : (layer.levels > 256 ? 256 : layer.levels);
  uint8_t tone[256] = {};
  for (int k = 0; k < levels; ++k) tone[k] = layer.density[k];
  const OutputLayerEntry& e = OD_Rq.layer[L];
  // The densities pass through the screen's linearising table; without a screen they are used as
  // they stand. Engraving and advance are kept in globals, which frame_file and WriteGeometry
  // later write into their own outputs.
  if (od::load_efx(e.screen_name)) {
    uint8_t lin[256], steps[256];
    EFX_ComputeLintabs(od::ScreenData, lin, steps);
    for (int k = 0; k < levels; ++k) tone[k] = lin[tone[k]];
    mst_engraving = od::ScreenData->engraving;
    // The fraction is cut off: a resolution_y of 60 gives 16. The test avoids a division by zero.
    mst_advance = od::ScreenData->resolution_y > 0 ? static_cast<uint16_t>(1000.0 / od::ScreenData->resolution_y) : 0;
    EFX_Free(od::ScreenData);
    od::ScreenData = nullptr;
  }
  // frame_file reads this to tell ink levels from markers, since marker values start at this
  // number.
  NTONI_LUCIDO = levels;
  const bool trap = e.trap != 0;
  // A trapped layer gets one more colour per design layer: value levels + j marks a pixel bordered
  // by layer j, with j = 0 for the paper.
  const int colors = levels + (trap ? n : 0);
  uint8_t tones[256 + OUTPUT_LAYERS] = {};
  std::memcpy(tones, tone, static_cast<size_t>(levels));
  setup_4_output(colors, tones, dest);
  uint8_t* table = OD_OutputColors();
  for (int j = 0; trap && j < n; ++j) {
    // Gives each marker its own colour: with n = 4, marker 0 gets the bytes 255, 0, 0 and marker 3
    // gets 64, 0, 191.
    const int b = j * 255 / n;
    uint8_t* c = table + static_cast<size_t>(levels + j) * 4;
    c[1] = static_cast<uint8_t>(255 - b);
    c[2] = 0;
    c[3] = static_cast<uint8_t>(b);
  }
  dest->info->engraving = mst_engraving;
  dest->info->advance = mst_advance;
  if (ZEF_WriteInfo(dest) != 0) {
    XPFFree(&layers, XPF_FIELD_LAYERS, n);
    return OD_EndOperation(dest, src, errno ? errno : ZEF_ERR_CODEC);
  }

  // Colour map; indices of the input class beyond the colours map to 0.
  const size_t map_size = In.rle == 32 ? static_cast<size_t>(In.colors) : static_cast<size_t>(In.index_mask) + 1;
  std::vector<uint16_t> m(std::max<size_t>(map_size, static_cast<size_t>(In.colors)), 0);
  // Brings the threshold from 0..255 to the layer's levels: 51 with 100 levels gives 20, so levels
  // 0 to 20 become 0.
  const int t = OD_Rq.threshold * levels / 255;
  for (int i = 0; i < In.colors; ++i) {
    const uint8_t* c = &combos[static_cast<size_t>(i) * n];
    int v = c[L] < levels ? c[L] : levels - 1;
    if (OD_Rq.threshold && v <= t) v = 0;
    // Tests the design's own level, not v, so a pixel emptied by the threshold gets no marker.
    if (trap && c[L] == 0) {
      bool any_ink = false;
      for (int j = 1; j < n; ++j) any_ink |= c[j] != 0;
      if (e.spread[0] && !any_ink) {
        v = levels;  // the paper borders it
      } else {
        // Zero means none found, as layer 0 is not a candidate. The widest spread among the inks
        // present wins and a tie keeps the lower layer: spreads 3, 5, 5 towards layers 1, 2, 3
        // choose 2, which with 16 levels gives value 18. With no candidate v stays as it was.
        int best = 0;
        for (int j = 1; j < n; ++j)
          if (j != L && e.spread[j] && c[j] && (best == 0 || e.spread[j] > e.spread[best])) best = j;
        if (best) v = levels + best;
      }
    }
    m[static_cast<size_t>(i)] = static_cast<uint16_t>(v);
  }
  XPFFree(&layers, XPF_FIELD_LAYERS, n);

  const bool coverage = (OD_Rq.flags & OUTPUT_COVERAGE) != 0;
  double sum = 0;
  const int width = In.width;
  std::vector<uint8_t> packed(static_cast<size_t>(width) * 3 + 16);
  std::vector<uint16_t> words(static_cast<size_t>(width) + 16);
  std::vector<uint32_t> pixels(In.rle == 32 ? static_cast<size_t>(width) : 0);
  std::vector<uint16_t> indices(In.rle == 32 ? static_cast<size_t>(width) : 0);
  int err = 0;
  for (int y = 0; y < In.height; ++y) {
    if (In.rle == 32) {
      if (XPFReadLine(src, y, pixels.data()) < 0) {
        err = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      for (int x = 0; x < width; ++x) {
        const uint32_t i = pixels[static_cast<size_t>(x)] & In.index_mask;
        const uint16_t v = i < static_cast<uint32_t>(In.colors) ? m[i] : 0;
        indices[static_cast<size_t>(x)] = v;
        // Markers are not ink of this layer, so they add nothing to the coverage.
        if (coverage && v < levels) sum += tone[v];
      }
      if (ZEF_WriteIndexLine(dest, indices.data()) != 0) {
        err = errno ? errno : ZEF_ERR_CODEC;
        break;
      }
    } else {
      const int bytes = XPFReadPackedLine(src, y, packed.data());
      if (bytes < 1) {
        err = errno ? errno : ZEF_ERR_DAMAGED;
        break;
      }
      const int count = bytes / 2;
      int k = 0;
      int64_t done = 0;     // pixels of the row so far
      int64_t run = 0;      // pending run
      uint32_t value = 0;
      for (int w = 0; w < count && done < width; ++w) {
        const uint16_t word = static_cast<uint16_t>(packed[2 * w] | (packed[2 * w + 1] << 8));
        // Needs no range check: for run-coded input m has at least index_mask + 1 entries.
        const uint32_t v = m[word & In.index_mask];
        int64_t r = (static_cast<int64_t>(word) >> In.rle) + 1;
        // A run that overshoots is cut at the row's edge, so the output never exceeds width
        // pixels.
        if (r > width - done) r = width - done;
        done += r;
        if (coverage && v < static_cast<uint32_t>(levels)) sum += static_cast<double>(r) * tone[v];
        // Neighbouring runs whose colours map to the same value are joined: 4 and 6 pixels of
        // value 3 leave as one run of 10. Testing run first keeps the initial value 0 from
        // counting as a pending run.
        if (run && v == value) {
          run += r;
        } else {
          if (run) k = PutRun(words.data(), k, value, run);
          value = v;
          run = r;
        }
      }
      if (run) k = PutRun(words.data(), k, value, run);
      if (done < width) k = PutRun(words.data(), k, m[0], width - done);  // a short row ends in colour 0
      if (ZEF_WriteRLELine(dest, words.data(), Out.rle) != 0) {
        err = errno ? errno : ZEF_ERR_CODEC;
        break;
      }
    }
    if (OD_SetProgress(MSX[199], y, In.height) == 1) break;
  }
  // Mean ink as a percentage of full tone: 50 pixels of tone 255 in a 10 by 10 image give 50.
  // After an error the earlier Coverage stays.
  if (err == 0)
    Coverage = coverage ? sum * 100.0 / (static_cast<double>(width) * In.height) / 255.0 : 0.0;
  return OD_EndOperation(dest, src, err);
}
