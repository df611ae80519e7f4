// Splicing packed area rows into the edited image's stored sub-lines (the
// fast way of placing): Place_line clips or folds one area row, _Place_line
// cuts the span at sub-line boundaries and __Place_line rewrites one
// sub-line, keeping protected and transparent pixels and merging equal runs.
// Owns the splicing state (PL_*) and the placing cache PL_qcache.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas_internal.h"
#include "design/base/shellui.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"

using imagestore::kColorSpare;
using imagestore::kSubLineWidth;

uint32_t* PL_qcache = nullptr;

namespace {

ImageRec* PL_Area = nullptr;
const uint8_t* PL_src = nullptr;      // next byte of the packed row
const uint8_t* PL_src_end = nullptr;  // end of its bytes
uint32_t PL_sval = 0;                 // current area value
int64_t PL_scnt = 0;                  // pixels of it still to consume
uint32_t PL_src_value = 0;            // 2^b - 1
int PL_src_depth = 0;                 // 24, 16 or b

int DepthOf(const ImageRec* area) {
  const uint32_t st = ZEF_StorageOf(area->rle_bits, area->mask_mode ? 1 : 0);
  return st == ZEF_STORE_RAW24 ? 24 : st == ZEF_STORE_RAW16 ? 16 : area->rle_bits;
}

// Loads the next area value; false when the row's bytes are spent.
bool LoadNext() {
  if (PL_src_depth == 24) {
    if (PL_src_end - PL_src < 3) return false;
    PL_sval = ZEF_Load24(PL_src);
    PL_src += 3;
    PL_scnt = 1;
    return true;
  }
  if (PL_src_end - PL_src < 2) return false;
  const uint32_t word = ZEF_Load16(PL_src);
  PL_src += 2;
  if (PL_src_depth == 16) {
    PL_sval = word;
    PL_scnt = 1;
  } else {
    PL_sval = word & PL_src_value;
    PL_scnt = ZEF_RunOf(word, PL_src_depth);
  }
  return true;
}

// Consumes p area pixels, the current one included (it is loaded).
void Consume(int64_t p) {
  PL_scnt -= p;
  while (PL_scnt < 0) {
    const int64_t owed = -PL_scnt;
    if (!LoadNext()) {
      PL_scnt = 0;
      return;
    }
    PL_scnt -= owed;
  }
}

struct Protection {
  const uint8_t* table = nullptr;
  uint32_t entries = 0, index_mask = 0;
  void Take() {
    table = Image.extra ? Image.extra->protection : nullptr;
    entries = 2 * (RLE_size->mask_bit + kColorSpare);
    index_mask = RLE_size->index_mask;
  }
  bool Protected(uint32_t v) const {
    if (!table) return false;
    const uint32_t index = v & index_mask;
    return (v < entries && table[v] == 1) || (index < entries && table[index] == 1);
  }
};

// The new value of a destination value v under the current area value; sets
// grew when a new colour grew the image's class (the value is then void).
uint32_t NewValue(uint32_t v, const Protection& prot, bool* grew) {
  const ImageRec* area = PL_Area;
  if (prot.Protected(v)) return v;
  if (area->area.transparent && area->area.transparent[PL_sval]) return v;
  const uint32_t mask_bit = v & RLE_size->mask_bit;
  if (PL_qcache) {
    const uint32_t index = PL_sval & ((1u << (area->rle_bits - 1)) - 1);
    const uint32_t e = index < area->ncolors ? PL_qcache[index] : 0xFFFFFFFFu;
    return e == 0xFFFFFFFFu ? v : (e | mask_bit);
  }
  const int b0 = Image.rle_bits;
  const uint32_t r = mix_index_op(area, v & RLE_size->index_mask, PL_sval, area->area.density);
  if (Image.rle_bits != b0) {
    *grew = true;
    return v;
  }
  return r | (v & RLE_size->mask_bit);
}

// Installs new data for sub-line (y, s), the old one going to the undo step.
void Commit(int y, int s, uint8_t* data, int bytes) {
  const size_t i = imagestore::SubIndex(&Image, y, s);
  U_StoreImage(y, s, 1);
  Image.data[i] = nullptr;
  imagestore::ReplaceSubData(i, data, bytes, RLE_FORMAT(RLE_size->bits, RLE_size->variant));
}

struct State {
  const uint8_t* src;
  uint32_t sval;
  int64_t scnt;
};
State Save() { return {PL_src, PL_sval, PL_scnt}; }
void Restore(const State& st) {
  PL_src = st.src;
  PL_sval = st.sval;
  PL_scnt = st.scnt;
}

// One sub-line in raw form. false when the class grew (state restored).
bool PlaceRaw(int y, int o, int s, int n) {
  const size_t i = imagestore::SubIndex(&Image, y, s);
  const int w = imagestore::SubWidth(&Image, s);
  uint32_t values[kSubLineWidth];
  ZEF_DecodeSubLine(SubData(&Image, i), imagestore::SubLength(&Image, i), RLE_size, w, values);
  Protection prot;
  prot.Take();
  const State entry = Save();
  for (int k = o; k < o + n && k < w; ++k) {
    if (PL_scnt == 0 && !LoadNext()) break;
    bool grew = false;
    const uint32_t nv = NewValue(values[k], prot, &grew);
    if (grew) {
      Restore(entry);
      return false;
    }
    values[k] = nv;
    --PL_scnt;
  }
  auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(3 * w)));
  const int bytes = ZEF_PackValues(RLE_size, values, w, data);
  Commit(y, s, data, bytes);
  return true;
}

// Output of run-length words in the image's class.
struct RunOut {
  uint16_t words[kSubLineWidth];
  int count = 0;
  bool has_last = false;
  uint32_t last = 0;
  void Put(uint32_t value, int64_t k) {
    const int b = RLE_size->bits;
    const int64_t max = RLE_size->max_run;
    while (k > 0 && count < kSubLineWidth) {
      const int64_t take = std::min(k, max);
      words[count++] = ZEF_RunWord(static_cast<int>(take), value, b);
      k -= take;
    }
  }
  // Takes the last word back when it holds value; its pixels.
  int64_t TakeBack(uint32_t value) {
    if (!has_last || last != value || count == 0) return 0;
    const uint32_t word = words[count - 1];
    if ((word & RLE_size->value_mask) != value) return 0;
    --count;
    return ZEF_RunOf(word, RLE_size->bits);
  }
};

// One sub-line in run-length form. false when the class grew.
bool PlaceRuns(int y, int o, int s, int n) {
  const size_t i = imagestore::SubIndex(&Image, y, s);
  const int w = imagestore::SubWidth(&Image, s);
  const uint8_t* data = SubData(&Image, i);
  const int length = data ? imagestore::SubLength(&Image, i) : 0;
  // The stored runs, cut to the width.
  struct Run {
    uint32_t value;
    int run;
  };
  std::vector<Run> runs;
  runs.reserve(static_cast<size_t>(length / 2 + 1));
  const int covered = ZEF_WalkRuns(data, length, RLE_size->bits, RLE_size->value_mask, w,
                                   [&](uint32_t v, int r) { runs.push_back({v, r}); });
  if (covered < w) runs.push_back({0, w - covered});
  Protection prot;
  prot.Take();
  const State entry = Save();
  RunOut out;
  size_t r = 0;
  int pos = 0;
  // 1. Runs that end at or before o.
  while (r < runs.size() && pos + runs[r].run <= o) {
    out.Put(runs[r].value, runs[r].run);
    pos += runs[r].run;
    ++r;
  }
  // 2. The run that holds o.
  int64_t pending = 0;
  uint32_t cur = 0;
  if (r < runs.size()) {
    cur = runs[r].value;
    pending = runs[r].run;
    if (pos < o) {
      out.Put(cur, o - pos);
      out.has_last = true;
      out.last = cur;
      pending -= o - pos;
    }
    ++r;
  }
  // 3. The span.
  int64_t left = n;
  while (left > 0) {
    if (PL_scnt == 0 && !LoadNext()) break;
    if (pending == 0) {
      if (r >= runs.size()) break;
      cur = runs[r].value;
      pending = runs[r].run;
      ++r;
    }
    if (prot.Protected(cur)) {
      // Never more area pixels than the span holds.
      const int64_t p = std::min(pending, left);
      out.Put(cur, p);
      out.has_last = false;
      Consume(p);
      left -= p;
      pending -= p;
      continue;
    }
    bool grew = false;
    const uint32_t nv = NewValue(cur, prot, &grew);
    if (grew) {
      Restore(entry);
      return false;
    }
    int64_t k = std::min({left, PL_scnt, pending});
    left -= k;
    PL_scnt -= k;
    pending -= k;
    k += out.TakeBack(nv);
    out.Put(nv, k);
    out.has_last = true;
    out.last = nv;
  }
  // 4. The rest of the current run and the runs after it, not merged.
  if (pending > 0) out.Put(cur, pending);
  for (; r < runs.size(); ++r) out.Put(runs[r].value, runs[r].run);
  const int bytes = 2 * out.count;
  auto* block = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(std::max(bytes, 1))));
  for (int k = 0; k < out.count; ++k) ZEF_Store16(block + 2 * k, out.words[k]);
  Commit(y, s, block, bytes);
  return true;
}

void __Place_line(int y, int o, int s, int n) {
  for (;;) {
    ISL_convert(y, s);
    const bool done = RLE_size->storage == RLE_STORE_RUNS ? PlaceRuns(y, o, s, n) : PlaceRaw(y, o, s, n);
    if (done) return;
  }
}

void _Place_line(int y, int x1, int x2) {
  int x = x1;
  for (int s = x1 / kSubLineWidth; s <= x2 / kSubLineWidth && s < Image.sublines; ++s) {
    const int o = x % kSubLineWidth;
    const int n = std::min(x2 - x + 1, imagestore::SubWidth(&Image, s) - o);
    if (n <= 0) break;
    __Place_line(y, o, s, n);
    x += n;
  }
}

// Skips p area pixels of the row from its start (left clipping); a
// run-length word that holds the first kept pixel is rewritten in place.
void SkipPixels(uint8_t* row, int64_t p) {
  if (PL_src_depth == 24 || PL_src_depth == 16) {
    const int64_t unit = PL_src_depth == 24 ? 3 : 2;
    const int64_t avail = (PL_src_end - PL_src) / unit;
    PL_src += std::min(p, avail) * unit;
    return;
  }
  int64_t sum = 0;
  uint8_t* w = row + (PL_src - row);
  while (PL_src_end - w >= 2) {
    const uint32_t word = ZEF_Load16(w);
    const int run = ZEF_RunOf(word, PL_src_depth);
    if (sum + run > p) {
      const int64_t keep = sum + run - p;
      ZEF_Store16(w, ZEF_RunWord(static_cast<int>(keep), word & PL_src_value, PL_src_depth));
      break;
    }
    sum += run;
    w += 2;
  }
  PL_src = w;
}

}  // namespace

int PL_CheckRow(const ImageRec* area, const uint8_t* row, int bytes) {
  const int w = area->width;
  const int b = area->rle_bits;
  const int depth = DepthOf(area);
  const uint32_t index_mask = (1u << (b - 1)) - 1;
  const uint32_t mask_bit = 1u << (b - 1);
  const uint32_t value_mask = (1u << b) - 1;
  auto opaque_ok = [&](uint32_t v) {
    if (v > value_mask) return false;
    if (area->area.transparent && area->area.transparent[v]) return true;
    return (v & mask_bit) || (v & index_mask) < area->ncolors;
  };
  bool ok = bytes >= 0;
  if (ok && (depth == 24 || depth == 16)) {
    const int unit = depth / 8;
    ok = static_cast<int64_t>(bytes) == static_cast<int64_t>(w) * unit;
    for (int k = 0; ok && k < w; ++k)
      ok = opaque_ok(unit == 3 ? ZEF_Load24(row + 3 * k) : ZEF_Load16(row + 2 * k));
  } else if (ok) {
    // Runs must end exactly at every sub-line boundary and at the width.
    int64_t pos = 0;
    int sub_end = std::min(w, kSubLineWidth);
    for (int k = 0; ok && k + 1 < bytes; k += 2) {
      const uint32_t word = ZEF_Load16(row + k);
      pos += ZEF_RunOf(word, b);
      ok = pos <= sub_end && opaque_ok(word & value_mask);
      if (pos == sub_end && pos < w) sub_end = static_cast<int>(std::min<int64_t>(w, pos + kSubLineWidth));
    }
    ok = ok && pos == w && bytes % 2 == 0;
  }
  if (!ok) {
    errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  return 0;
}

int Place_line(ImageRec* area, int y, int x, int w, uint8_t* row, int bytes) {
  PL_Area = area;
  PL_src = row;
  PL_src_end = row + std::max(bytes, 0);
  PL_sval = 0;
  PL_scnt = 0;
  PL_src_value = (1u << area->rle_bits) - 1;
  PL_src_depth = DepthOf(area);
  const int W = Image.width;
  if (!Image.repeat_view) {
    if (y < 0 || y >= Image.height || static_cast<int64_t>(x) + w - 1 < 0 || x >= W) return 0;
    int x1 = x;
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(x) + w - 1, W - 1);
    if (x < 0) {
      SkipPixels(row, -static_cast<int64_t>(x));
      x1 = 0;
    }
    _Place_line(y, x1, static_cast<int>(last));
  } else {
    int px = x, rest = w;
    while (rest > 0) {
      int fx = px, fy = y;
      GetRepeatXY(&fx, &fy);
      if (fx < 0 || fx >= W || fy < 0 || fy >= Image.height) break;
      const int n = std::min(rest, W - fx);
      _Place_line(fy, fx, fx + n - 1);
      px = W;
      rest -= n;
    }
  }
  Image.state = IMG_STATE_MODIFIED;
  _GetLine(y, x, x + w - 1);
  return 0;
}

void PL_setqcache(const ImageRec* area) {
  std::free(PL_qcache);
  PL_qcache = nullptr;
  if (!area || Image.n_layers < 1) return;
  if (!area->area.mixable &&
      (static_cast<uint64_t>(Image.ncolors) + area->ncolors >= MAXCOLORSLIMIT ||
       area->ncolors > areas::kQcacheMaxColors))
    return;
  if (area->ncolors == 0) return;
  PL_qcache = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * area->ncolors));
  if (!PL_qcache) return;  // the placing then mixes every pixel
  const int an = area->n_layers;
  for (uint32_t i = 0; i < area->ncolors; ++i) {
    PL_qcache[i] = 0xFFFFFFFFu;
    if (area->area.transparent && area->area.transparent[i]) continue;
    uint8_t q[imagestore::kLayerMax] = {};
    auto level = [&](int L) {
      return area->combinations ? area->combinations[static_cast<size_t>(i) * an + L] : 0;
    };
    if (area->area.mixable) {
      const int top = std::min<int>(Image.n_layers, an);
      for (int L = 0; L < top; ++L)
        if (!area->area.layer_ignored[L]) q[L] = q_int_tone[L][area->layers[L].density[level(L)]];
    } else {
      for (int L = 0; L < an; ++L) {
        const int at = L + area->area.first_layer;
        if (!area->area.layer_ignored[L] && at < imagestore::kLayerMax) q[at] = static_cast<uint8_t>(level(L));
      }
    }
    PL_qcache[i] = Q_AddColor(q);
  }
}
