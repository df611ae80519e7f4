// Span writers: SetLine paints a span of a row through the current write
// function, FillLine writes FillLineIndex into it. A span is folded into the
// image in repeat view, clipped otherwise, and split at sub-line boundaries;
// each piece is written in the sub-line's own form: expanded values (the
// cache holds the sub-line), raw words in place, or a rebuilt run-length
// sub-line. Keeps the effect state of the row (SL_spray, D_spray, D_pattern,
// SL_shade) and FillLineIndex; the buffers belong to the drawing subsystem.
#include "design/drawing/spanwrite.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/layers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "screens/efx.h"
#include "design/shell/shell.h"
#include "design/imagestore/undo.h"

using namespace imagestore;

// Run-length words are stored little-endian: words built in memory are
// copied as they are.
static_assert(std::endian::native == std::endian::little);

uint8_t* SL_spray = nullptr;
int32_t D_spray = 0;
int32_t D_pattern = 0;
uint8_t* SL_shade = nullptr;
uint32_t FillLineIndex = 0;
bool SL_DirectRuns = true;
bool SL_ReuseBlocks = true;

namespace {

// One piece of a span inside one sub-line.
struct Piece {
  int uy;  // unfolded row of the span (for the effects)
  int sx;  // unfolded column of the piece's first pixel
  int y;   // folded row
  int s;   // sub-line
  int o;   // offset of the first pixel in the sub-line
  int k;   // pixel count
};

// What the per-pixel decision gives: keep the old value, or paint it with
// this coverage and third value.
struct Decision {
  bool paint;
  int coverage;
  int third;
};

int WrapColumn(int64_t x) {
  const int64_t w = Image.width;
  const int64_t r = x % w;
  return static_cast<int>(r < 0 ? r + w : r);
}

bool AnyEffect() {
  return Dw.settings.spray < 255 || Dw.settings.pattern < 255 || Dw.settings.func == DW_MODE_TEXTURE || Dw.settings.softness != 0;
}

int DotArea() {
  const int dot = std::max<int>(Dw.settings.spray_size, 1);  // a dot size of 0 counts as 1
  return dot * dot;
}

int Luminance(uint32_t v) {
  const ColorEntry& e = Image.colors[v & RLE_size->index_mask];
  return static_cast<int16_t>(static_cast<int>(0.299001 * e.r + 0.586601 * e.g + 0.114401 * e.b));
}

bool Protected(uint32_t v) { return SL_Protected(v) != 0; }

// Protection, spray, pattern and soft edge for one pixel of old value v at
// unfolded column u of unfolded row uy; spray_column is its spray buffer column.
Decision Decide(uint32_t v, int u, int uy, int spray_column) {
  if (Protected(v)) return {false, 0, 0};
  int third = 0;
  if (Dw.settings.spray < 255) {
    if (Dw.settings.spray == 0) D_spray = (255 - Luminance(v)) / DotArea();
    const int r = EFX_random() & 255;
    third = r > D_spray ? 1 : 0;
    if (third == 1 && !(SL_spray && SL_spray[spray_column])) return {false, 0, 0};
    if (third == 0) SetSprayBuffer(u, Dw.settings.spray_size);
  }
  if (Dw.settings.pattern < 255 || Dw.settings.func == DW_MODE_TEXTURE) {
    third = 255 - EFX_GetValue(Gl.screener, u, uy);
    if (Dw.settings.func != DW_MODE_TEXTURE) {
      if (Dw.settings.pattern == 0) D_pattern = Luminance(v);
      if (third < D_pattern) return {false, 0, 0};
    }
  }
  const int coverage = Dw.settings.softness ? (SL_shade ? SL_shade[WrapColumn(u)] : 255) : 255;
  return {true, coverage, third};
}

// The write function's value for v, with the bits it does not see put back.
uint32_t NewValue(uint32_t v, const Decision& d) {
  if (!Draw.write) return v;
  const RleSizeClass* cls = RLE_size;
  const bool masks = Dw.settings.func == DW_MODE_MASK;
  const uint32_t value_mask = masks ? cls->value_mask : cls->index_mask;
  const uint32_t kept = masks ? 0 : cls->mask_bit;
  const uint32_t nv = Draw.write(v & value_mask, d.coverage, d.third) | (v & kept);
  // A result outside the (possibly grown) class would corrupt the stored form.
  return nv & RLE_size->value_mask;
}

int SprayColumn(const Piece& p, int j) { return WrapColumn(WrapColumn(p.sx) + int64_t{j}); }

bool IsExpanded(size_t i, int w) { return SubData(&Image, i) && SubLength(&Image, i) == 4 * w; }

// Sub-line data in foreign memory (a mapped file) is copied before it is
// written in place.
void EnsureOwned(size_t i) {
  if (!SubData(&Image, i) || !(Image.lengths[i] & kLengthNotOwned)) return;
  const int length = SubLength(&Image, i);
  auto* copy = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(std::max(length, 1))));
  std::memcpy(copy, SubData(&Image, i), static_cast<size_t>(length));
  ReplaceSubData(i, copy, length, static_cast<uint8_t>(SubFormat(&Image, i) & 0xF9));
}

// The runs of a stored run-length sub-line, cut or completed with zeros to
// exactly its width.
// The buffer is the caller's, reused from piece to piece.
void ReadRuns(size_t i, int w, std::vector<std::pair<uint32_t, int>>& runs) {
  runs.clear();
  const RleSizeClass* cls = RLE_size;
  const uint8_t* d = SubData(&Image, i);
  const int words = d ? SubLength(&Image, i) / 2 : 0;
  const int total = ZEF_WalkRuns(d, 2 * words, static_cast<int>(cls->bits), cls->value_mask, w,
                                 [&](uint32_t value, int run) { runs.emplace_back(value, run); });
  if (total < w) runs.emplace_back(0u, w - total);
}

// The runs of the piece being written. A piece that starts over (the class
// grew) refills them and its first call uses them no more.
std::vector<std::pair<uint32_t, int>> piece_runs;

// The words of the sub-line being built, reused by every RunWriter (one is
// alive at a time: a writer that starts over leaves its own unused).
std::vector<uint16_t>& RunWords() {
  static std::vector<uint16_t> words;
  words.clear();
  return words;
}

void InstallWords(const Piece& p, size_t i, const uint16_t* words, size_t n, const RleSizeClass* cls);
void ReplaceWords(const Piece& p, size_t i, const uint16_t* words, size_t n, const RleSizeClass* cls);

// Run-length words of a new sub-line.
struct RunWriter {
  const RleSizeClass* cls = RLE_size;
  std::vector<uint16_t>& words = RunWords();
  bool open = false;  // the last word may be joined
  uint32_t last_value = 0;
  int last_run = 0;

  void Word(uint32_t value, int run) {
    words.push_back(ZEF_RunWord(run, value, static_cast<int>(cls->bits)));
  }
  // Appends a run as its own words (split at the longest run); the last may
  // be joined by the next Append when join is true.
  void Put(uint32_t value, int run, bool join) {
    while (run > 0) {
      const int take = std::min<int>(run, static_cast<int>(cls->max_run));
      Word(value, take);
      run -= take;
      last_value = value;
      last_run = take;
    }
    open = join;
  }
  // Appends a run, joined with the previous output run when equal.
  void Append(uint32_t value, int run) {
    if (open && value == last_value && last_run < static_cast<int>(cls->max_run)) {
      const int add = std::min(run, static_cast<int>(cls->max_run) - last_run);
      last_run += add;
      words.back() = ZEF_RunWord(last_run, value, static_cast<int>(cls->bits));
      run -= add;
    }
    if (run > 0) Put(value, run, true);
  }
  // Saves the old sub-line to the undo step and makes the words its data.
  void Install(const Piece& p, size_t i) { InstallWords(p, i, words.data(), words.size(), cls); }
};

void SetPiece(const Piece& p);

// Paints a piece value by value in place through load (position -> value)
// and store (position, value). When a call of the write function grows the
// class, the rest of the piece is written again in the new form.
template <typename Load, typename Store>
void PaintInPlace(const Piece& p, Load load, Store store) {
  for (int j = 0; j < p.k; ++j) {
    const int pos = p.o + j;
    const uint32_t v = load(pos);
    const Decision d = Decide(v, p.sx + j, p.uy, SprayColumn(p, j));
    if (!d.paint || d.coverage == 0) continue;
    const int b0 = Image.rle_bits;
    const uint32_t nv = NewValue(v, d);
    if (Image.rle_bits != b0) {
      SetPiece({p.uy, p.sx + j, p.y, p.s, pos, p.k - j});
      return;
    }
    store(pos, nv);
  }
}

// A sub-line the expanded cache holds: its 32-bit values are written.
void ExpandedSetPiece(const Piece& p) {
  U_StoreImage(p.y, p.s, 0);
  uint32_t* values = EXP_load(p.y, p.s);
  PaintInPlace(p, [values](int pos) { return values[pos]; },
               [values](int pos, uint32_t v) { values[pos] = v; });
}

// A raw sub-line (or one whose runs are all 1 pixel): the words are written in place.
void FXX_SetLine(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  U_StoreImage(p.y, p.s, 0);
  EnsureOwned(i);
  uint8_t* d = SubData(&Image, i);
  if (RLE_size->storage == RLE_STORE_RAW24)
    PaintInPlace(p, [d](int pos) { return load24(d + 3 * pos); },
                 [d](int pos, uint32_t v) { store24(d + 3 * pos, v); });
  else
    PaintInPlace(p, [d](int pos) { return uint32_t{load16(d + 2 * pos)}; },
                 [d](int pos, uint32_t v) { store16(d + 2 * pos, v); });
}

// A run-length sub-line: rebuilt with the piece painted, chunk by chunk.
void COMPLEX_RLE_SetLine(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  const int w = SubWidth(&Image, p.s);
  auto& runs = piece_runs;
  ReadRuns(i, w, runs);
  RunWriter out;
  size_t r = 0;
  int pos = 0;
  while (pos + runs[r].second <= p.o) {
    out.Put(runs[r].first, runs[r].second, false);
    pos += runs[r].second;
    ++r;
  }
  uint32_t ov = runs[r].first;
  int left = runs[r].second;
  if (p.o > pos) {
    out.Put(ov, p.o - pos, true);
    left -= p.o - pos;
  }
  const bool effects = AnyEffect();
  for (int j = 0; j < p.k;) {
    if (left == 0) {
      ++r;
      ov = runs[r].first;
      left = runs[r].second;
    }
    if (Protected(ov)) {
      out.Append(ov, left);  // the whole rest of the run, even past the piece
      j += left;
      left = 0;
      continue;
    }
    const int chunk = (Dw.flat && !effects) ? std::min(left, p.k - j) : 1;
    // Without effects an unprotected pixel is painted at full coverage.
    const Decision d = effects ? Decide(ov, p.sx + j, p.uy, SprayColumn(p, j)) : Decision{true, 255, 0};
    uint32_t value = ov;
    if (d.paint) {
      const int b0 = Image.rle_bits;
      value = NewValue(ov, d);
      if (Image.rle_bits != b0) {
        // The class grew: the piece again from the unchanged sub-line.
        SetPiece(p);
        return;
      }
    }
    out.Append(value, chunk);
    j += chunk;
    left -= chunk;
  }
  if (left > 0) out.Put(ov, left, false);
  for (++r; r < runs.size(); ++r) out.Put(runs[r].first, runs[r].second, false);
  out.Install(p, i);
}

// Saves the old sub-line (data of its own, as long as the new) to the undo
// step, then overwrites its words from .. n - 1 with those of words, which
// are of class cls.
void OverwriteWords(const Piece& p, size_t i, const uint16_t* words, size_t from, size_t n, const RleSizeClass* cls) {
  U_StoreImage(p.y, p.s, 0);
  uint8_t* data = Image.data[i] + 2 * from;
  // Mostly a few words: copied in place without a call.
  size_t k = from;
  for (; k + 8 <= n; k += 8, data += 16) std::memcpy(data, words + k, 16);
  for (; k < n; ++k, data += 2) std::memcpy(data, words + k, 2);
  const uint8_t format = SubFormat(&Image, i);
  const uint8_t now = static_cast<uint8_t>((format & ZEF_FORMAT_SPARE_BITS) | RLE_FORMAT(cls->bits, cls->variant));
  if (now != format) SubSetFormat(&Image, i, now);
}

// Saves the old sub-line to the undo step and makes n run-length words of
// class cls its data.
void InstallWords(const Piece& p, size_t i, const uint16_t* words, size_t n, const RleSizeClass* cls) {
  const int bytes = static_cast<int>(2 * n);
  const uint16_t length = Image.lengths[i];
  if (bytes > 0 && SubData(&Image, i) && !(length & kLengthNotOwned) && (length & kLengthMask) == bytes) {
    OverwriteWords(p, i, words, 0, n, cls);  // as long as the old data
    return;
  }
  ReplaceWords(p, i, words, n, cls);
}

// Saves the old sub-line to the undo step and replaces its data by a copy of
// n run-length words of class cls: in the old block when a new one would be
// as large, otherwise in a new block.
void ReplaceWords(const Piece& p, size_t i, const uint16_t* words, size_t n, const RleSizeClass* cls) {
  const int bytes = static_cast<int>(2 * n);
  if (SL_ReuseBlocks && bytes > 0 && SubData(&Image, i) && !(Image.lengths[i] & kLengthNotOwned)) {
    U_StoreImage(p.y, p.s, 0);
    if (ResizeSubDataInPlace(i, bytes, RLE_FORMAT(cls->bits, cls->variant))) {
      uint8_t* data = Image.data[i];
      std::memcpy(data, words, 2 * n);
      return;
    }
  }
  auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(std::max(bytes, 1))));
  std::memcpy(data, words, 2 * n);
  U_StoreImage(p.y, p.s, 1);  // saves the old sub-line (unless saved above) and frees it
  Image.data[i] = nullptr;
  ReplaceSubData(i, data, bytes, RLE_FORMAT(cls->bits, cls->variant));
}

// Whether the write function is the plain colour: one value whatever the
// old one, never a new colour of the table.
bool OneColourWrite() { return Draw.write == W_normal_c && Dw.settings.func != DW_MODE_MASK; }

// The value the plain colour writes over any old one (NewValue's result
// under it, without the call through the write function).
uint32_t PlainValue() { return W_normal_c(0, 255, 0) & RLE_size->value_mask; }

// Whether the protection table (as SL_Protected reads it) protects no value:
// found once per painted row. The plain colour never changes the table; a
// merge of colours between pieces may, and asks again.
bool unprotected_row_known = false, unprotected_row = false;
bool NothingProtected() {
  if (!unprotected_row_known) {
    const uint8_t* table = Image.extra ? Image.extra->protection : nullptr;
    const size_t entries = 2 * (RLE_size->mask_bit + kColorSpare);
    unprotected_row = !table || !std::memchr(table, 1, entries);
    unprotected_row_known = true;
  }
  return unprotected_row;
}

// Colours are merged when their count reaches the critical one; the
// protection table may change with them.
void MergeColours() {
  if (Image.ncolors >= MAXCOLORSCRITICAL && Q_Compress(MAXCOLORSCRITICAL)) unprotected_row_known = false;
}

// Whether a piece over the whole of a sub-line with the words words at d
// (count of them) is the plain colour over its width: under the plain colour
// when no old value is protected or carries the mask bit (which every old
// value would keep).
bool FillsWholeSubLines(const uint8_t* d, int count) {
  if (!OneColourWrite()) return false;
  const uint32_t value_mask = RLE_size->value_mask;
  uint32_t seen = 0;
  if (!NothingProtected()) {
    for (int k = 0; k < count; ++k) {
      const uint32_t v = load16(d + 2 * k) & value_mask;
      if (SL_Protected(v)) return false;
      seen |= v;
    }
  } else {
    for (int k = 0; k < count; ++k) seen |= load16(d + 2 * k);
  }
  return !(seen & RLE_size->mask_bit);
}

// Words of value v over w pixels, the longest runs first: what appending
// the pixels one run after another packs them into. The count of words.
int FillWords(uint16_t* out, uint32_t v, int w, const RleSizeClass* cls) {
  const int bits = static_cast<int>(cls->bits), max_run = static_cast<int>(cls->max_run);
  const int full = (w - 1) / max_run;
  std::fill_n(out, full, ZEF_RunWord(max_run, v, bits));
  out[full] = ZEF_RunWord(w - full * max_run, v, bits);
  return full + 1;
}

// A run-length sub-line under a flat write function without effects: the
// stored words are walked directly (no run table) and each old run is written
// once; the words before and after the piece stand as they are. When the
// painted words are as many as the old words they replace and the words after
// them fill the width exactly, only those words are overwritten in place;
// otherwise the sub-line is rebuilt. Gives the same words as
// COMPLEX_RLE_SetLine.
//
// DirectRleWords does the work on the words of data d (length bytes, owned
// by the line store or not) of a sub-line of width w: the new words go to
// out, whole (first 0) or, when they may be written in place (never with
// whole set), those from first on. False when the class grew (nothing was
// made).
struct DirectWords {
  size_t n = 0;       // words in out
  size_t first = 0;   // the first word to write in place
  bool in_place = false;
};

bool DirectRleWords(const uint8_t* d, int length, bool owned, int w, const Piece& p, bool whole, uint16_t* out,
                    DirectWords* result) {
  const RleSizeClass* cls = RLE_size;
  const int bits = static_cast<int>(cls->bits);
  const uint32_t value_mask = cls->value_mask;
  const int max_run = static_cast<int>(cls->max_run);
  if (!d) length = 0;
  const int words = length / 2;
  if (p.o == 0 && p.k == w && FillsWholeSubLines(d, words)) {
    result->n = static_cast<size_t>(FillWords(out, NewValue(0, Decision{true, 255, 0}), w, cls));
    result->first = 0;
    result->in_place = false;
    return true;
  }
  // The words wholly before the piece.
  int total = 0;
  int k = ZEF_SkipRuns(d, words, bits, p.o, &total);
  // The piece's words go to out from the position of the first old word they
  // replace.
  const int first = k;
  size_t n = static_cast<size_t>(first);
  bool open = false;  // the last word may be joined
  uint32_t last_value = 0;
  int last_run = 0;
  // A run as words of the longest run (a power of two), the last one holding
  // the rest.
  const int run_shift = __builtin_ctz(static_cast<unsigned>(max_run));
  auto put = [&](uint32_t value, int run, bool join) {
    if (run > 0) {
      const int full = (run - 1) >> run_shift;
      const int rest = run - full * max_run;
      std::fill_n(out + n, full, ZEF_RunWord(max_run, value, bits));
      n += static_cast<size_t>(full);
      out[n++] = ZEF_RunWord(rest, value, bits);
      last_value = value;
      last_run = rest;
    }
    open = join;
  };
  auto append = [&](uint32_t value, int run) {
    if (open && value == last_value && last_run < max_run) {
      const int add = std::min(run, max_run - last_run);
      last_run += add;
      out[n - 1] = ZEF_RunWord(last_run, value, bits);
      run -= add;
    }
    if (run > 0) put(value, run, true);
  };
  // The next stored run, cut or completed with zeros to the width.
  auto next = [&](uint32_t* v, int* run) {
    if (k < words) {
      const uint32_t word = load16(d + 2 * k++);
      *run = std::min(ZEF_RunOf(word, bits), w - total);
      *v = word & value_mask;
    } else {
      *run = w - total;
      *v = 0;
    }
    total += *run;
  };
  const int end = p.o + p.k;
  uint32_t ov = 0;
  int run = 0;
  next(&ov, &run);
  int pos = total - run;
  if (p.o > pos) {
    put(ov, p.o - pos, true);
    run -= p.o - pos;
    pos = p.o;
  }
  // The protection table as SL_Protected reads it, taken again after every
  // call of the write function.
  const uint8_t* table = nullptr;
  uint32_t entries = 0, index_mask = 0;
  auto take_table = [&]() {
    table = Image.extra ? Image.extra->protection : nullptr;
    entries = 2 * (RLE_size->mask_bit + kColorSpare);
    index_mask = RLE_size->index_mask;
  };
  auto is_protected = [&](uint32_t v) {
    const uint32_t index = v & index_mask;
    return (v < entries && table[v] == 1) || (index < entries && table[index] == 1);
  };
  take_table();
  const bool protection = table != nullptr;
  bool cached = false;
  uint32_t cached_old = 0, cached_new = 0;
  // Under the plain colour every old run of the piece takes the colour,
  // unless it is protected or carries the mask bit: the runs are only passed
  // over, and the piece's pixels appended at once (which packs them into the
  // same words as appending them run by run). A run that keeps something
  // sends the piece, from where it started, through the walk below.
  if (pos < end && OneColourWrite()) {
    const int k0 = k, total0 = total, run0 = run;
    const uint32_t ov0 = ov;
    if (run == 0) next(&ov, &run);
    bool keeps = (ov & cls->mask_bit) || (protection && is_protected(ov));
    if (!keeps && run < end - pos && NothingProtected()) {
      // The words wholly inside the piece are counted eight at a time, and
      // only their mask bits looked at; the word holding the piece's last
      // pixel (or the zeros completing the width) is read as the walk would.
      int inside = 0;
      const int j = ZEF_SkipRuns(d + 2 * k, words - k, bits, end - total - 1, &inside);
      uint32_t seen = 0;
      for (int m = k; m < k + j; ++m) seen |= load16(d + 2 * m);
      k += j;
      total += inside;
      pos = total;
      next(&ov, &run);
      keeps = ((seen | ov) & cls->mask_bit) != 0;
    }
    while (run < end - pos && !keeps) {
      pos += run;
      next(&ov, &run);
      keeps = (ov & cls->mask_bit) || (protection && is_protected(ov));
    }
    if (!keeps) {
      run -= end - pos;
      pos = end;
      append(NewValue(0, Decision{true, 255, 0}), end - p.o);
    } else {
      k = k0;
      total = total0;
      run = run0;
      ov = ov0;
      pos = p.o;
    }
  }
  while (pos < end) {
    if (run == 0) next(&ov, &run);
    if (protection && table && is_protected(ov)) {
      append(ov, run);  // the whole rest of the run, even past the piece
      pos += run;
      run = 0;
      continue;
    }
    if (!cached || ov != cached_old) {
      const int b0 = Image.rle_bits;
      cached_new = NewValue(ov, Decision{true, 255, 0});
      if (Image.rle_bits != b0) return false;  // the class grew
      take_table();
      cached_old = ov;
      cached = true;
    }
    int take = std::min(run, end - pos);
    run -= take;
    // The whole words that follow with the same old value (unprotected under
    // the table as it stands now) take the same new value: their runs are
    // summed and appended at once, which packs them into the same words as
    // appending them one by one.
    if (run == 0 && !(protection && table && is_protected(ov))) {
      // The next word starts at total, which is where this piece's pixels
      // reached (pos + take).
      const int limit = std::min(w, end);
      int covered = total;
      // Four words of the longest run at a time while they last (the usual
      // inside of a painted area).
      const uint64_t full4 = 0x0001000100010001ull * ZEF_RunWord(max_run, ov, bits);
      while (k + 4 <= words && covered + 4 * max_run <= limit) {
        const uint64_t four = uint64_t{load16(d + 2 * k)} | uint64_t{load16(d + 2 * k + 2)} << 16 |
                              uint64_t{load16(d + 2 * k + 4)} << 32 | uint64_t{load16(d + 2 * k + 6)} << 48;
        if (four != full4) break;
        covered += 4 * max_run;
        k += 4;
      }
      while (k < words) {
        const uint32_t word = load16(d + 2 * k);
        const int r = ZEF_RunOf(word, bits);
        if ((word & value_mask) != ov || covered + r > limit) break;
        covered += r;
        ++k;
      }
      take += covered - total;
      total = covered;
    }
    append(cached_new, take);
    pos += take;
  }
  if (run > 0) put(ov, run, false);
  // The words after the piece: when they fill the width exactly and the
  // piece's words replace as many old ones, they stay where they are.
  const bool exact = total + ZEF_RunPixels(d + 2 * k, words - k, bits) == w;
  if (!whole && n - first == static_cast<size_t>(k - first) && 2 * words == length && owned && exact) {
    result->n = n;
    result->first = static_cast<size_t>(first);
    result->in_place = true;
    return true;
  }
  if (first > 0) std::memcpy(out, d, 2 * static_cast<size_t>(first));
  // The words after it stand as they are too, the last cut to the width:
  // when they fill it exactly, all of them as they are.
  if (exact && k < words) {
    std::memcpy(out + n, d + 2 * k, 2 * static_cast<size_t>(words - k));
    n += static_cast<size_t>(words - k);
    k = words;
    total = w;
  }
  for (; k < words && total < w; ++k) {
    const uint32_t word = load16(d + 2 * k);
    const int r = ZEF_RunOf(word, bits);
    if (total + r <= w) {
      out[n++] = static_cast<uint16_t>(word);
      total += r;
    } else {
      put(word & value_mask, w - total, false);
      total = w;
    }
  }
  if (total < w) put(0, w - total, false);
  result->n = n;
  result->first = 0;
  result->in_place = false;
  return true;
}

void DirectRleSetLine(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  const RleSizeClass* cls = RLE_size;
  const uint8_t* d = SubData(&Image, i);
  // Every word covers at least one pixel: no sub-line needs more words than pixels.
  uint16_t out[kSubLineWidth];
  DirectWords r;
  if (!DirectRleWords(d, d ? SubLength(&Image, i) : 0, !(Image.lengths[i] & kLengthNotOwned), SubWidth(&Image, p.s), p,
                      false, out, &r)) {
    SetPiece(p);  // the class grew: the piece again from the unchanged sub-line
    return;
  }
  if (r.in_place)
    OverwriteWords(p, i, out, r.first, r.n, cls);
  else
    InstallWords(p, i, out, r.n, cls);
}

// The usual piece of a fill or a stroke in the plain colour: one piece over
// a run-length sub-line of its own in the current class, nothing protected,
// no old word it paints carrying the mask bit, and (unless it covers the
// sub-line whole) runs that fill the width exactly. Its words are found in
// one pass over the old ones and written just as DirectRleSetLine writes
// them. False, with nothing done, in every other case, which the general
// writers take.
bool PlainPiece(const Piece& p) {
  if (!SL_DirectRuns || !Dw.flat || AnyEffect() || !OneColourWrite() || Image.rle_bits >= 16) return false;
  const RleSizeClass* cls = RLE_size;
  if (cls->storage != RLE_STORE_RUNS) return false;
  const size_t i = SubIndex(&Image, p.y, p.s);
  const uint16_t length_word = Image.lengths[i];
  const int length = length_word & kLengthMask, w = SubWidth(&Image, p.s);
  const uint8_t* d = Image.data[i];
  if ((length_word & kLengthNotOwned) || !d || (length & 1) || length == 2 * w || length == 4 * w) return false;
  if ((SubFormat(&Image, i) & ZEF_FORMAT_CODING_BITS) != RLE_FORMAT(cls->bits, cls->variant)) return false;
  if (!NothingProtected()) return false;
  const int words = length / 2, bits = static_cast<int>(cls->bits), max_run = static_cast<int>(cls->max_run);
  if (p.o == 0 && p.k == w) {
    if (!FillsWholeSubLines(d, words)) return false;
    // The words of a whole sub-line, as the last one that took them.
    static struct {
      uint32_t value = 0;
      int w = 0, n = 0;
      const RleSizeClass* cls = nullptr;
      uint16_t words[kSubLineWidth];
    } whole;
    const uint32_t nv = PlainValue();
    if (whole.cls != cls || whole.w != w || whole.value != nv) {
      whole.n = FillWords(whole.words, nv, w, cls);
      whole.value = nv;
      whole.w = w;
      whole.cls = cls;
    }
    InstallWords(p, i, whole.words, static_cast<size_t>(whole.n), cls);
    return true;
  }
  uint16_t out[kSubLineWidth];
  // The word holding the piece's first pixel (a), the one holding its last
  // (b), and what the words from a to b carry.
  const int end = p.o + p.k;
  int start_a = 0, inside = 0;
  const int a = ZEF_SkipRuns(d, words, bits, p.o, &start_a);
  const int b = a + ZEF_SkipRuns(d + 2 * a, words - a, bits, end - 1 - start_a, &inside);
  if (b >= words) return false;
  uint32_t seen = 0;
  for (int k = a; k <= b; ++k) seen |= load16(d + 2 * k);
  if (seen & cls->mask_bit) return false;
  const int end_b = start_a + inside + ZEF_RunOf(load16(d + 2 * b), bits);
  if (end_b + ZEF_RunPixels(d + 2 * (b + 1), words - b - 1, bits) != w) return false;
  // The rest of word a before the piece, the piece (joined with that rest
  // when it is of the same value), the rest of word b after it.
  const uint32_t nv = PlainValue();
  const uint32_t value_a = load16(d + 2 * a) & cls->value_mask;
  const int head = p.o - start_a, tail = end_b - end;
  size_t n = static_cast<size_t>(a);
  int run = p.k;
  if (head > 0) {
    int joined = head;
    if (value_a == nv) {
      const int add = std::min(run, max_run - head);
      joined += add;
      run -= add;
    }
    out[n++] = ZEF_RunWord(joined, value_a, bits);
  }
  if (run > 0) n += static_cast<size_t>(FillWords(out + n, nv, run, cls));
  if (tail > 0) out[n++] = ZEF_RunWord(tail, load16(d + 2 * b) & cls->value_mask, bits);
  if (n == static_cast<size_t>(b + 1)) {
    OverwriteWords(p, i, out, static_cast<size_t>(a), n, cls);
    return true;
  }
  std::memcpy(out, d, 2 * static_cast<size_t>(a));
  std::memcpy(out + n, d + 2 * (b + 1), 2 * static_cast<size_t>(words - b - 1));
  n += static_cast<size_t>(words - b - 1);
  InstallWords(p, i, out, n, cls);
  return true;
}

// Writes one piece in the sub-line's form, brought to the current class first.
void SetPiece(const Piece& p) {
  if (PlainPiece(p)) return;
  const size_t i = SubIndex(&Image, p.y, p.s);
  const int w = SubWidth(&Image, p.s);
  if (IsExpanded(i, w) && !(Image.lengths[i] & kLengthNotOwned)) {
    ExpandedSetPiece(p);
    return;
  }
  ISL_convert(p.y, p.s);
  if (SubLength(&Image, i) == 2 * w || Image.rle_bits >= 16)
    FXX_SetLine(p);
  else if (SL_DirectRuns && Dw.flat && !AnyEffect())
    DirectRleSetLine(p);
  else
    COMPLEX_RLE_SetLine(p);
}

void FXX_FillLine(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  U_StoreImage(p.y, p.s, 0);
  EnsureOwned(i);
  uint8_t* d = SubData(&Image, i);
  const uint32_t value = FillLineIndex & RLE_size->value_mask;
  if (RLE_size->storage == RLE_STORE_RAW24)
    memset24(d + 3 * p.o, value, p.k);
  else
    memset16(d + 2 * p.o, value, p.k);
}

void RLE_FillLine(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  const int w = SubWidth(&Image, p.s);
  auto& runs = piece_runs;
  ReadRuns(i, w, runs);
  RunWriter out;
  const int end = p.o + p.k;
  int pos = 0;
  size_t r = 0;
  for (; r < runs.size() && pos + runs[r].second <= p.o; ++r) {
    out.Put(runs[r].first, runs[r].second, false);
    pos += runs[r].second;
  }
  if (p.o > pos) out.Put(runs[r].first, p.o - pos, false);
  out.Put(FillLineIndex & RLE_size->value_mask, p.k, false);
  // The old run covering the piece's end, then every run after it.
  for (; r < runs.size(); ++r) {
    const int run_end = pos + runs[r].second;
    if (run_end > end) out.Put(runs[r].first, run_end - std::max(end, pos), false);
    pos = run_end;
  }
  out.Install(p, i);
}

void FillPiece(const Piece& p) {
  const size_t i = SubIndex(&Image, p.y, p.s);
  const int w = SubWidth(&Image, p.s);
  if (IsExpanded(i, w) && !(Image.lengths[i] & kLengthNotOwned)) {
    U_StoreImage(p.y, p.s, 0);
    uint32_t* values = EXP_load(p.y, p.s);
    std::fill_n(values + p.o, p.k, FillLineIndex & RLE_size->value_mask);
    return;
  }
  ISL_convert(p.y, p.s);
  if (SubLength(&Image, i) == 2 * w || Image.rle_bits >= 16)
    FXX_FillLine(p);
  else
    RLE_FillLine(p);
}

// Splits columns x1..x2 of folded row y at sub-line boundaries.
template <typename PieceFunc>
void SplitSpan(int uy, int64_t sx, int y, int x1, int x2, PieceFunc piece) {
  // The stored data of the sub-lines are asked for together, their loads
  // overlapping, before the pieces are written one after the other.
  if (y >= 0 && y < Image.height && x1 >= 0 && x2 >= x1) {
    const size_t first = SubIndex(&Image, y, x1 >> kSubLineShift);
    const size_t last = SubIndex(&Image, y, std::min(x2, Image.width - 1) >> kSubLineShift);
    for (size_t i = first; i <= last; ++i) __builtin_prefetch(SubData(&Image, i));
    // Fills and strokes go on to the next row: its sub-lines are asked for too.
    if (y + 1 < Image.height)
      for (size_t i = first + Image.sublines; i <= last + Image.sublines; ++i) __builtin_prefetch(SubData(&Image, i));
  }
  for (int x = x1; x <= x2;) {
    const int s = x >> kSubLineShift;
    const int o = x & (kSubLineWidth - 1);
    const int k = std::min(x2 - x + 1, SubWidth(&Image, s) - o);
    if (k < 1) return;
    MergeColours();
    piece(Piece{uy, static_cast<int>(sx), y, s, o, k});
    sx += k;
    x += k;
  }
}

// Folds (repeat view) or clips the span and writes its pieces. False when
// nothing was written (the span lies outside the image).
template <typename PieceFunc>
bool WalkSpan(int y, int x1, int x2, PieceFunc piece) {
  if (!ImageHasRows(&Image) || Image.width <= 0 || Image.height <= 0 || x2 < x1) return false;
  if (Image.repeat_view) {
    int64_t n = int64_t{x2} - x1 + 1;
    int64_t x = x1;
    while (n > 0) {
      int fx = static_cast<int>(x), fy = y;
      GetRepeatXY(&fx, &fy);
      const int k = static_cast<int>(std::min<int64_t>(n, Image.width - fx));
      if (k < 1) break;
      SplitSpan(y, x, fy, fx, fx + k - 1, piece);
      x += k;
      n -= k;
    }
    return true;
  }
  if (y < 0 || y >= Image.height || x2 < 0 || x1 >= Image.width) return false;
  const int a = std::max(x1, 0), b = std::min(x2, Image.width - 1);
  SplitSpan(y, a, y, a, b, piece);
  return true;
}

// Pieces of one sub-line, in the order the spans paint them: with the direct
// writer the pieces are painted one after the other into words held here and
// the sub-line is written once, exactly as piece by piece. The rest go piece
// by piece when a later piece could be written otherwise: the colour count
// reaches the point where colours are merged, the words become as many as
// the pixels (the raw writer's form), or the class grows.
void SetPieces(const Piece* pieces, size_t m) {
  size_t j = 0;
  MergeColours();
  // A single piece goes straight to SetPiece, which brings the sub-line to
  // the current class itself.
  if (m == 1) {
    SetPiece(pieces[0]);
    return;
  }
  const Piece& p0 = pieces[0];
  const size_t i = SubIndex(&Image, p0.y, p0.s);
  const int w = SubWidth(&Image, p0.s);
  const bool direct = !(IsExpanded(i, w) && !(Image.lengths[i] & kLengthNotOwned)) && [&] {
    ISL_convert(p0.y, p0.s);
    return !(SubLength(&Image, i) == 2 * w || Image.rle_bits >= 16);
  }();
  if (direct) {
    const RleSizeClass* cls = RLE_size;
    uint16_t buffers[2][kSubLineWidth];
    const uint8_t* cur = SubData(&Image, i);
    int cur_length = cur ? SubLength(&Image, i) : 0;
    bool cur_owned = !(Image.lengths[i] & kLengthNotOwned);
    bool replaced = false;  // piece by piece, the data would have been replaced
    bool grew = false;
    size_t n = 0;
    for (; j < m; ++j) {
      if (j > 0 && (Image.ncolors >= MAXCOLORSCRITICAL || n == static_cast<size_t>(w))) break;
      uint16_t* out = buffers[j % 2];
      DirectWords r;
      if (!DirectRleWords(cur, cur_length, cur_owned, w, pieces[j], true, out, &r)) {
        grew = true;
        break;
      }
      n = r.n;
      const int bytes = static_cast<int>(2 * n);
      if (!(bytes > 0 && cur && cur_owned && bytes == cur_length)) replaced = true;
      cur = reinterpret_cast<const uint8_t*>(out);
      cur_length = bytes;
      cur_owned = true;
    }
    if (j > 0) {
      const auto* words = reinterpret_cast<const uint16_t*>(cur);
      if (replaced)
        ReplaceWords(p0, i, words, n, cls);
      else
        OverwriteWords(p0, i, words, 0, n, cls);
    }
    if (grew) SetPiece(pieces[j++]);  // the class grew: that piece again in the new class
  } else {
    SetPiece(pieces[j++]);
  }
  for (; j < m; ++j) {
    MergeColours();
    SetPiece(pieces[j]);
  }
}

}  // namespace

int SL_Luminance(uint32_t v) { return Luminance(v); }

void SetLineSpans(int y, const int* spans, int count) {
  unprotected_row_known = false;
  const bool batched = count > 0 && SL_DirectRuns && Dw.flat && !AnyEffect() && !Image.repeat_view &&
                       ImageHasRows(&Image) && Image.width > 0 && y >= 0 && y < Image.height;
  if (!batched) {
    for (int k = 0; k < count; ++k) SetLine(y, spans[2 * k], spans[2 * k + 1]);
    return;
  }
  // The pieces of every span in order, split at sub-line boundaries; those
  // of one sub-line follow each other.
  static std::vector<Piece> pieces;
  pieces.clear();
  for (int k = 0; k < count; ++k) {
    const int x1 = std::max(spans[2 * k], 0), x2 = std::min(spans[2 * k + 1], Image.width - 1);
    for (int x = x1; x <= x2;) {
      const int s = x >> kSubLineShift;
      const int o = x & (kSubLineWidth - 1);
      const int n = std::min(x2 - x + 1, SubWidth(&Image, s) - o);
      if (n < 1) break;
      pieces.push_back(Piece{y, x, y, s, o, n});
      x += n;
    }
  }
  if (!pieces.empty()) {
    // The stored data of the sub-lines are asked for together, and those of
    // the next row, which a fill reaches next (as SplitSpan does).
    const size_t first = SubIndex(&Image, y, pieces.front().s), last = SubIndex(&Image, y, pieces.back().s);
    for (size_t i = first; i <= last; ++i) __builtin_prefetch(SubData(&Image, i));
    if (y + 1 < Image.height)
      for (size_t i = first + Image.sublines; i <= last + Image.sublines; ++i) __builtin_prefetch(SubData(&Image, i));
  }
  for (size_t a = 0; a < pieces.size();) {
    size_t b = a + 1;
    while (b < pieces.size() && pieces[b].s == pieces[a].s) ++b;
    SetPieces(pieces.data() + a, b - a);
    a = b;
  }
  for (int k = 0; k < count; ++k) {
    if (spans[2 * k + 1] < spans[2 * k] || spans[2 * k + 1] < 0 || spans[2 * k] >= Image.width) continue;
    Image.state = IMG_STATE_MODIFIED;
    _GetLine(y, spans[2 * k], spans[2 * k + 1]);
  }
}

void SL_EnsureOwned(int y, int s) {
  if (y >= 0 && y < Image.height && s >= 0 && s < Image.sublines) EnsureOwned(SubIndex(&Image, y, s));
}

void SetLine(int y, int x1, int x2) {
  unprotected_row_known = false;
  if (Dw.settings.spray < 255) {
    SL_spray = RotateSprayBuffer();
    D_spray = Dw.settings.spray / DotArea();
  }
  if (Dw.settings.pattern < 255) D_pattern = 255 - Dw.settings.pattern;
  if (Dw.settings.softness) SL_shade = RotateShadeBuffer(y);
  if (!WalkSpan(y, x1, x2, SetPiece)) return;
  Image.state = IMG_STATE_MODIFIED;
  _GetLine(y, x1, x2);
}

void FillLineSetColor(uint32_t value) { FillLineIndex = value; }

void FillLine(int y, int x1, int x2) {
  if (!WalkSpan(y, x1, x2, FillPiece)) return;
  Image.state = IMG_STATE_MODIFIED;
  _GetLine(y, x1, x2);
}
