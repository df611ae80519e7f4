// Span writers against a flat model: painting with protection, mask, spray,
// pattern and soft edge in run-length, raw and expanded sub-lines, the undo
// hook, repeat view, a class that grows during a span, and fills.
// The test watches the undo step and the display refresh and steers the pen's
// spray and soft-edge buffers through their owners' hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "screens/efx.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/imagestore.h"
#include "design/drawing/spanwrite.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/drawing/drawing_internal.h"
#include "design/shell/shell.h"

using imagestore::kSubLineWidth;

// ---------------------------------------------------------------------------
// Watched neighbours

namespace {

struct Watch {
  std::set<std::pair<int, int>> saved;              // sub-lines saved to the undo step
  std::map<std::pair<int, int>, std::vector<uint32_t>> before;  // their pixels when saved
  std::vector<std::tuple<int, int, int>> refreshed;  // (y, x0, x1)
  std::vector<uint8_t> spray = std::vector<uint8_t>(4096, 0);
  std::vector<uint8_t> shade = std::vector<uint8_t>(4096, 255);
  int spray_rotations = 0;
  std::vector<int> shade_rows;
} watch;

}  // namespace

namespace {

void ObserveStore(int row, int sub) {
  const auto key = std::make_pair(row, sub);
  if (!watch.saved.count(key)) {
    std::vector<uint32_t> px(kSubLineWidth);
    ISL_unpack(row, sub, px.data());
    watch.before[key] = px;
  }
  watch.saved.insert(key);
}

void ObserveRefresh(int y, int x0, int x1) { watch.refreshed.emplace_back(y, x0, x1); }

uint8_t* SteerSpray() {
  ++watch.spray_rotations;
  return watch.spray.data();
}

uint8_t* SteerShade(int row) {
  watch.shade_rows.push_back(row);
  return watch.shade.data();
}

// Installs the watches for the whole test program.
const bool watches_installed = [] {
  U_SetStoreObserver(ObserveStore);
  static ShellUiOps ops = *ShellUI_Headless();
  ops.get_line = ObserveRefresh;
  ShellUI_Set(&ops);
  static const DrawBufferHooks hooks = {SteerSpray, SteerShade};
  DW_SetBufferHooks(&hooks);
  return true;
}();

// The span settings a case paints with.
struct SpanSettings {
  uint8_t write_mode, softness, spray, spray_dot, pattern;
  uint32_t flat;
};
void Apply(const SpanSettings& s) {
  Dw.settings.func = s.write_mode;
  Dw.settings.softness = s.softness;
  Dw.settings.spray = s.spray;
  Dw.settings.spray_size = s.spray_dot;
  Dw.settings.pattern = s.pattern;
  Dw.flat = s.flat;
}

}  // namespace

namespace {

// The write function of the tests: deterministic in its three arguments.
int write_calls = 0;
uint32_t TestWrite(uint32_t old, int coverage, int third) {
  ++write_calls;
  return (old * 5 + static_cast<uint32_t>(coverage) + 3u * static_cast<uint32_t>(third) + 1) % Image.ncolors;
}

// A pixel independent of the class: its colour index and mask flag.
struct Px {
  uint32_t index;
  bool masked;
  bool operator==(const Px&) const = default;
};

struct Model {
  int w = 0, h = 0;
  std::vector<Px> px;
  Px& At(int y, int x) { return px[static_cast<size_t>(y) * w + x]; }
};

uint32_t Encode(Px p) { return p.index | (p.masked ? RLE_size->mask_bit : 0); }
Px Decode(uint32_t v) { return {v & RLE_size->index_mask, (v & RLE_size->mask_bit) != 0}; }

Model Snapshot() {
  Model m;
  m.w = Image.width;
  m.h = Image.height;
  for (uint32_t v : storetest::StoredPixels()) m.px.push_back(Decode(v));
  return m;
}

void ExpectImage(Model& m, const char* what) {
  const auto got = storetest::StoredPixels();
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      ASSERT_EQ(got[static_cast<size_t>(y) * m.w + x], Encode(m.At(y, x))) << what << " row " << y << " col " << x;
}

int Luma(uint32_t index) {
  const ColorEntry& e = Image.colors[index];
  return static_cast<int16_t>(static_cast<int>(0.299001 * e.r + 0.586601 * e.g + 0.114401 * e.b));
}

bool IsProtected(Px p) {
  const uint8_t* t = Image.extra->protection;
  return t[Encode(p)] == 1 || t[p.index] == 1;
}

// The model of SetLine on row y, columns x1..x2, without repeat view, drawing
// the same random numbers in the same order.
void ModelSetLine(Model& m, int y, int x1, int x2) {
  if (y < 0 || y >= m.h || x2 < 0 || x1 >= m.w) return;
  const int d_spray = Dw.settings.spray / std::max(Dw.settings.spray_size * Dw.settings.spray_size, 1);
  for (int x = std::max(x1, 0); x <= std::min(x2, m.w - 1); ++x) {
    Px& p = m.At(y, x);
    if (IsProtected(p)) continue;
    int third = 0;
    if (Dw.settings.spray < 255) {
      const int threshold = Dw.settings.spray == 0 ? (255 - Luma(p.index)) / std::max(Dw.settings.spray_size * Dw.settings.spray_size, 1) : d_spray;
      third = (EFX_random() & 255) > threshold ? 1 : 0;
      if (third == 1 && !watch.spray[static_cast<size_t>(x)]) continue;
    }
    if (Dw.settings.pattern < 255 || Dw.settings.func == DW_MODE_TEXTURE) {
      third = 255 - EFX_GetValue(Gl.screener, x, y);
      if (Dw.settings.func != DW_MODE_TEXTURE) {
        const int threshold = Dw.settings.pattern == 0 ? Luma(p.index) : 255 - Dw.settings.pattern;
        if (third < threshold) continue;
      }
    }
    // (Coverages of 0 are left to their own test: the forms differ there.)
    const int coverage = Dw.settings.softness ? watch.shade[static_cast<size_t>(x)] : 255;
    if (Dw.settings.func == DW_MODE_MASK) {
      p = Decode(TestWrite(Encode(p), coverage, third));
    } else {
      p.index = TestWrite(p.index, coverage, third);
    }
  }
}

// A fresh image: 3 sub-lines a row; row 0 long runs, row 1 runs of one pixel
// (stored raw-like in run-length classes), rows 2 and 3 mixed.
// A new image installs the normal write mode; the cases keep their own
// write function and flat flag.
void NewImageKeepingDraw(int width, int height, uint32_t colors, int mask_mode, int b) {
  const DrawProcs draw = Draw;
  const uint32_t flat = Dw.flat;
  storetest::NewImage(width, height, colors, mask_mode, b);
  Draw = draw;
  Dw.flat = flat;
}

void BuildImage(int b, int mask_mode, std::mt19937& rng) {
  const int width = 2 * kSubLineWidth + 452;
  NewImageKeepingDraw(width, 4, std::min<uint32_t>(RLE_row(b, 0)->capacity, 300000), mask_mode, b);
  for (uint32_t i = 0; i < Image.ncolors; ++i)
    Image.colors[i] = {0, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 29)};
  for (int y = 0; y < 4; ++y) {
    std::vector<uint32_t> v;
    if (y == 1) {
      uint32_t last = ~0u;
      for (int x = 0; x < width; ++x) {
        uint32_t c;
        do c = storetest::RandomValue(rng); while (c == last);
        v.push_back(c);
        last = c;
      }
    } else {
      v = storetest::RandomRuns(rng, width, y == 0 ? 400 : 6);
    }
    EXP_LineWrite(v.data(), y, 0, width);
  }
  // A few protected colours.
  for (uint32_t c : {3u, 11u, 40u}) Image.extra->protection[c] = 1;
  watch = Watch{};
}

// The drawing state as at start-up, with the model's write function.
void StartDraw() {
  DW_Reset();
  Draw.write = TestWrite;
}

struct EffectCase {
  const char* what;
  int b;
  int mask_mode;
  bool cached;
  SpanSettings dw;
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.what; }

class SpanEffects : public testing::TestWithParam<EffectCase> {};

TEST_P(SpanEffects, MatchFlatModel) {
  const EffectCase c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.b * 31 + c.dw.spray + c.dw.pattern));
  StartDraw();
  BuildImage(c.b, c.mask_mode, rng);
  Apply(c.dw);
  EfxScreen* screen = genera_default();
  Gl.screener = EFX_Open(screen, nullptr, nullptr, 0);
  for (size_t x = 0; x < watch.spray.size(); ++x) watch.spray[x] = (x % 3) == 0;
  for (size_t x = 0; x < watch.shade.size(); ++x) watch.shade[x] = static_cast<uint8_t>((x * 37) % 255 + 1);
  if (c.cached) {
    EXP_Cache(3);
    std::vector<uint32_t> row(Image.width);
    for (int y = 0; y < 4; y += 2) EXP_LineRead(row.data(), y, 0, Image.width);
  }
  Model m = Snapshot();
  if (c.cached) EXP_Cache(3);
  for (int op = 0; op < 40; ++op) {
    const int y = static_cast<int>(rng() % 6) - 1;
    const int x1 = static_cast<int>(rng() % (Image.width + 100)) - 50;
    const int x2 = x1 + static_cast<int>(rng() % 1500);
    EFX_srandom(static_cast<uint32_t>(op + 1));
    ModelSetLine(m, y, x1, x2);
    EFX_srandom(static_cast<uint32_t>(op + 1));
    watch.saved.clear();
    watch.before.clear();
    Model prior = Snapshot();
    if (c.cached) {
      std::vector<uint32_t> row(Image.width);
      EXP_LineRead(row.data(), 2, 0, Image.width);
    }
    SetLine(y, x1, x2);
    ASSERT_NO_FATAL_FAILURE(ExpectImage(m, c.what)) << "op " << op;
    // Every sub-line that changed was saved to the undo step first, with its
    // old pixels.
    const auto now = storetest::StoredPixels();
    for (int row = 0; row < Image.height; ++row)
      for (int s = 0; s < Image.sublines; ++s) {
        bool changed = false;
        for (int x = s * kSubLineWidth; x < std::min(Image.width, (s + 1) * kSubLineWidth); ++x)
          changed |= !(prior.At(row, x) == m.At(row, x));
        if (!changed) continue;
        ASSERT_TRUE(watch.saved.count({row, s})) << "row " << row << " sub-line " << s << " not saved";
        const auto& old = watch.before[{row, s}];
        for (int x = s * kSubLineWidth; x < std::min(Image.width, (s + 1) * kSubLineWidth); ++x)
          ASSERT_EQ(Decode(old[static_cast<size_t>(x - s * kSubLineWidth)]), prior.At(row, x));
      }
  }
  EXP_Cache(4);
  EFX_Close(Gl.screener);
  Gl.screener = nullptr;
  EFX_Free(screen);
}

constexpr SpanSettings Plain{DW_MODE_NORMAL, 0, 255, 1, 255, 0};
constexpr SpanSettings Flat{DW_MODE_NORMAL, 0, 255, 1, 255, 1};
constexpr SpanSettings Pattern128{DW_MODE_NORMAL, 0, 255, 1, 128, 1};
constexpr SpanSettings PatternAuto{DW_MODE_NORMAL, 0, 255, 1, 0, 0};
constexpr SpanSettings Spray100{DW_MODE_NORMAL, 0, 100, 1, 255, 1};
constexpr SpanSettings SprayAuto{DW_MODE_NORMAL, 0, 0, 1, 255, 0};
constexpr SpanSettings Soft{DW_MODE_NORMAL, 1, 255, 1, 255, 1};
constexpr SpanSettings Texture{DW_MODE_TEXTURE, 0, 255, 1, 255, 0};
constexpr SpanSettings Masks{DW_MODE_MASK, 0, 255, 1, 255, 1};

INSTANTIATE_TEST_SUITE_P(
    Effects, SpanEffects,
    testing::Values(EffectCase{"runs, plain", 8, 0, false, Plain},
                    EffectCase{"runs, flat", 8, 0, false, Flat},
                    EffectCase{"runs masked, flat", 10, 2, false, Flat},
                    EffectCase{"runs, pattern 128", 9, 0, false, Pattern128},
                    EffectCase{"runs, automatic pattern", 9, 0, false, PatternAuto},
                    EffectCase{"runs, spray 100", 8, 0, false, Spray100},
                    EffectCase{"runs, automatic spray", 8, 0, false, SprayAuto},
                    EffectCase{"runs, soft edge", 8, 0, false, Soft},
                    EffectCase{"runs masked, texture", 12, 2, false, Texture},
                    EffectCase{"raw 16, flat", 16, 0, false, Flat},
                    EffectCase{"raw 16, pattern and spray", 16, 0, false, Spray100},
                    EffectCase{"raw 16, soft edge", 16, 0, false, Soft},
                    EffectCase{"raw 24 masked, pattern 128", 18, 2, false, Pattern128},
                    EffectCase{"raw 24, automatic spray", 19, 0, false, SprayAuto},
                    EffectCase{"raw 24 masked, painting the mask", 18, 2, false, Masks},
                    EffectCase{"expanded runs, pattern 128", 8, 0, true, Pattern128},
                    EffectCase{"expanded raw, soft edge", 17, 2, true, Soft}));

// Soft edges with a coverage of 0: the raw form keeps the pixel without a
// call; the run-length form calls the write function with coverage 0.
TEST(SpanWriters, CoverageZero) {
  std::mt19937 rng(3);
  for (int b : {16, 8}) {
    StartDraw();
    BuildImage(b, 0, rng);
    Dw.settings.softness = 1;
    std::fill(watch.shade.begin(), watch.shade.end(), 0);
    Image.extra->protection[3] = Image.extra->protection[11] = Image.extra->protection[40] = 0;
    const auto before = storetest::StoredPixels();
    write_calls = 0;
    SetLine(2, 0, 99);
    if (b == 16) {
      EXPECT_EQ(write_calls, 0);
      EXPECT_EQ(storetest::StoredPixels(), before);
    } else {
      EXPECT_EQ(write_calls, 100);
    }
  }
}

TEST(SpanWriters, OutsideAndClipped) {
  std::mt19937 rng(4);
  StartDraw();
  BuildImage(8, 0, rng);
  Image.state = IMG_STATE_SAVED;
  const auto before = storetest::StoredPixels();
  const std::initializer_list<std::tuple<int, int, int>> outside = {
      {-1, 0, 10}, {4, 0, 10}, {1, -20, -1}, {1, 2500, 2600}, {1, 20, 10}};
  for (auto [y, x1, x2] : outside) {
    SetLine(y, x1, x2);
    FillLine(y, x1, x2);
  }
  EXPECT_EQ(storetest::StoredPixels(), before);
  EXPECT_EQ(Image.state, IMG_STATE_SAVED);
  EXPECT_TRUE(watch.refreshed.empty());
  EXPECT_TRUE(watch.saved.empty());

  Model m = Snapshot();
  ModelSetLine(m, 1, -10, 5);
  SetLine(1, -10, 5);
  ExpectImage(m, "clipped");
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  ASSERT_EQ(watch.refreshed.size(), 1u);
  EXPECT_EQ(watch.refreshed[0], std::make_tuple(1, -10, 5));  // as passed in
}

TEST(SpanWriters, SpanSplitsAtSubLines) {
  StartDraw();
  storetest::NewImage(2048, 2, 100, 0, 8);
  watch = Watch{};
  Draw.write = TestWrite;
  SetLine(0, 1000, 1100);
  EXPECT_EQ(watch.saved, (std::set<std::pair<int, int>>{{0, 0}, {0, 1}}));
  const auto px = storetest::StoredPixels();
  // TestWrite(0, 255, 0) = 56.
  for (int x = 0; x < 2048; ++x) ASSERT_EQ(px[static_cast<size_t>(x)], (x >= 1000 && x <= 1100) ? 56u : 0u) << x;
}

TEST(SpanWriters, RepeatViewWritesFoldedPixelsTwice) {
  StartDraw();
  NewImageKeepingDraw(1000, 3, 200, 0, 8);
  watch = Watch{};
  Draw.write = TestWrite;
  Image.repeat_view = 1;
  write_calls = 0;
  SetLine(1, 0, 1499);  // the row, then its first half again
  EXPECT_EQ(write_calls, 1500);
  const auto px = storetest::StoredPixels();
  // 0 -> 56 -> 136 (TestWrite with 200 colours).
  for (int x = 0; x < 1000; ++x) ASSERT_EQ(px[1000 + static_cast<size_t>(x)], x < 500 ? 136u : 56u) << x;
  // Rows and columns outside the tile fold into it.
  write_calls = 0;
  SetLine(4, -3, -1);  // row 4 is row 1; columns -3..-1 are 997..999
  EXPECT_EQ(write_calls, 3);
  EXPECT_EQ(storetest::StoredPixels()[1000 + 999], 136u);
  Image.repeat_view = 0;
}

TEST(SpanWriters, FlatRunsCallTheWriteFunctionOncePerRun) {
  StartDraw();
  storetest::NewImage(600, 1, 100, 0, 8);
  watch = Watch{};
  Draw.write = TestWrite;
  std::vector<uint32_t> v(600, 5);
  std::fill(v.begin() + 200, v.begin() + 400, 7);
  EXP_LineWrite(v.data(), 0, 0, 600);
  Dw.flat = 1;
  write_calls = 0;
  SetLine(0, 0, 599);
  EXPECT_EQ(write_calls, 3);  // 5 -> 81, 7 -> 91, 5 -> 81
  // Protected runs are left whole, without a call.
  Image.extra->protection[81] = 1;
  write_calls = 0;
  SetLine(0, 0, 599);
  EXPECT_EQ(write_calls, 1);
  const auto px = storetest::StoredPixels();
  EXPECT_EQ(px[0], 81u);
  EXPECT_EQ(px[300], 11u);
  EXPECT_EQ(px[599], 81u);
}

TEST(SpanWriters, PatternThresholdPerPixel) {
  // Pattern 128 (fixed): a pixel whose threshold is 100 (third 155) is
  // painted, one whose threshold is 200 (third 55) keeps its value.
  for (int b : {8, 16}) {
    StartDraw();
    storetest::NewImage(64, 1, 100, 0, b);
    watch = Watch{};
    Draw.write = TestWrite;
    EfxScreen p{};
    p.type = EFX_CUSTOM;
    p.width = 1;  // the first coordinate runs down a cell that is not round
    p.height = 2;
    p.resolution = p.resolution_y = 20;
    p.supercell = 1;
    EfxScreen* screen = EFX_Create(&p, nullptr);
    EFX_Cell(screen)[0] = 255 - 100;
    EFX_Cell(screen)[1] = 255 - 200;
    Gl.screener = EFX_Open(screen, nullptr, nullptr, 0);
    ASSERT_EQ(EFX_GetValue(Gl.screener, 0, 0), 100);
    Dw.settings.pattern = 128;
    std::vector<uint32_t> v(64, 9);
    EXP_LineWrite(v.data(), 0, 0, 64);
    SetLine(0, 0, 63);
    const auto px = storetest::StoredPixels();
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(px[static_cast<size_t>(x)], x % 2 == 0 ? (9u * 5 + 255 + 3 * 155 + 1) % 100 : 9u) << b << " " << x;
    EFX_Close(Gl.screener);
    Gl.screener = nullptr;
    EFX_Free(screen);
  }
}

TEST(SpanWriters, MaskedPixelsAreProtectedUnlessPaintingTheMask) {
  std::mt19937 rng(7);
  for (int mode : {DW_MODE_NORMAL, DW_MODE_MASK}) {
    StartDraw();
    BuildImage(10, 2, rng);
    Dw.settings.func = static_cast<uint8_t>(mode);
    if (mode == DW_MODE_MASK)  // the masks write mode clears the masked half
      std::fill_n(Image.extra->protection + RLE_size->mask_bit, RLE_size->mask_bit, 0);
    Model m = Snapshot();
    int masked = 0;
    for (int x = 0; x < Image.width; ++x) masked += m.At(0, x).masked;
    EXPECT_GT(masked, 100);
    ModelSetLine(m, 0, 0, Image.width - 1);
    SetLine(0, 0, Image.width - 1);
    ExpectImage(m, mode == DW_MODE_MASK ? "painting the mask" : "mask protected");
  }
}

// The write function adds a colour that the class cannot hold: the class
// grows in the middle of the span and the rest is written in the new form.
uint32_t grown_index = 0;
uint32_t GrowingWrite(uint32_t old, int, int) {
  ++write_calls;
  if (grown_index == 0) {
    grown_index = Image.ncolors;
    ++Image.ncolors;
    if (Image.ncolors > RLE_size->capacity) {
      SetImageCompression(Image.rle_bits + 1, 0);
      // Setting the class protects the masked half again; the masks write
      // mode keeps it open, as choosing that mode does.
      if (Dw.settings.func == DW_MODE_MASK) std::fill_n(Image.extra->protection + RLE_size->mask_bit, RLE_size->mask_bit, 0);
    }
  }
  return (old & 1) ? grown_index : old;
}

TEST(SpanWriters, ClassGrowsDuringTheSpan) {
  std::mt19937 rng(8);
  struct {
    int b, mask_mode;
    bool cached;
    uint8_t mode;
  } cases[] = {{8, 0, false, DW_MODE_NORMAL},  {8, 2, false, DW_MODE_NORMAL},  {15, 2, false, DW_MODE_NORMAL},
               {16, 0, false, DW_MODE_NORMAL}, {17, 2, false, DW_MODE_NORMAL}, {18, 2, false, DW_MODE_MASK},
               {8, 2, true, DW_MODE_NORMAL},   {14, 0, false, DW_MODE_NORMAL}};
  for (auto c : cases) {
    StartDraw();
    NewImageKeepingDraw(2500, 2, RLE_row(c.b, 0)->capacity, c.mask_mode, c.b);
    for (int y = 0; y < 2; ++y) {
      const auto v = storetest::RandomRuns(rng, 2500, y == 0 ? 5 : 1);
      EXP_LineWrite(v.data(), y, 0, 2500);
    }
    watch = Watch{};
    // A masked image shows its mask protected (mode 2): masked pixels keep
    // their value, except while the mask itself is painted.
    const bool protect_masked = Image.mask_mode == 2;
    if (c.mode == DW_MODE_MASK) std::fill_n(Image.extra->protection, 2 * RLE_size->mask_bit, 0);
    Model m = Snapshot();
    if (c.cached) {
      EXP_Cache(3);
      std::vector<uint32_t> row(2500);
      EXP_LineRead(row.data(), 0, 0, 2500);
    }
    Dw.settings.func = c.mode;
    Draw.write = GrowingWrite;
    grown_index = 0;
    const uint32_t n0 = Image.ncolors;
    SetLine(0, 300, 2200);
    SetLine(1, 0, 2499);
    EXP_Cache(4);
    ASSERT_EQ(Image.rle_bits, c.b + 1) << c.b;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2500; ++x) {
        Px& p = m.At(y, x);
        if (y == 0 && (x < 300 || x > 2200)) continue;
        if (protect_masked && p.masked && c.mode != DW_MODE_MASK) continue;
        if (c.mode == DW_MODE_MASK) {
          // The whole value reaches the write function, mask bit and all.
          const uint32_t whole = p.index | (p.masked ? RLE_row(c.b, 1)->mask_bit : 0);
          if (whole & 1) p = Px{n0, false};
        } else if (p.index & 1) {
          p.index = n0;
        }
      }
    ASSERT_NO_FATAL_FAILURE(ExpectImage(m, "grown")) << "class " << c.b;
  }
}

TEST(SpanWriters, FillLineWritesOneValue) {
  // Class 6 over a row of 3000: one run of 0 for each full sub-line, one word
  // for the last 952 pixels.
  StartDraw();
  storetest::NewImage(3000, 2, 32, 0, 6);
  std::mt19937 rng(9);
  for (int y = 0; y < 2; ++y) {
    const auto v = storetest::RandomRuns(rng, 3000, 3);
    EXP_LineWrite(v.data(), y, 0, 3000);
  }
  watch = Watch{};
  FillLineSetColor(0);
  FillLine(1, 0, 2999);
  for (int s = 0; s < 3; ++s) {
    const size_t i = static_cast<size_t>(1) * Image.sublines + s;
    ASSERT_EQ(Image.lengths[i] & imagestore::kLengthMask, 2) << s;
    const uint16_t word = static_cast<uint16_t>(Image.data[i][0] | Image.data[i][1] << 8);
    EXPECT_EQ(word >> 6, (s < 2 ? 1024 : 952) - 1);
    EXPECT_EQ(word & 63, 0);
  }
  EXPECT_EQ(watch.saved.size(), 3u);

  // Fills in every form ignore protection and the mask bit, against the model.
  const std::initializer_list<std::tuple<int, int, bool>> forms = {
      {8, 2, false}, {16, 0, false}, {20, 2, false}, {9, 0, true}};
  for (auto [b, mask_mode, cached] : forms) {
    StartDraw();
    BuildImage(b, mask_mode, rng);
    if (cached) {
      EXP_Cache(3);
      std::vector<uint32_t> row(Image.width);
      EXP_LineRead(row.data(), 3, 0, Image.width);
    }
    Model m = Snapshot();
    for (int op = 0; op < 30; ++op) {
      const int y = static_cast<int>(rng() % 4);
      const int x1 = static_cast<int>(rng() % (Image.width + 100)) - 50;
      const int x2 = x1 + static_cast<int>(rng() % 1500);
      const uint32_t value = (rng() % Image.ncolors) | ((rng() & 1) && mask_mode ? RLE_size->mask_bit : 0);
      FillLineSetColor(value);
      FillLine(y, x1, x2);
      for (int x = std::max(x1, 0); x <= std::min(x2, Image.width - 1); ++x) m.At(y, x) = Decode(value);
    }
    EXP_Cache(4);
    ASSERT_NO_FATAL_FAILURE(ExpectImage(m, "fill")) << b;
  }
}

TEST(SpanWriters, EffectsAdvanceOncePerRow) {
  StartDraw();
  storetest::NewImage(100, 3, 20, 0, 8);
  watch = Watch{};
  Dw.settings.spray = 40;
  Dw.settings.spray_size = 2;
  Dw.settings.softness = 1;
  Dw.settings.pattern = 200;
  SetLine(0, 0, 9);
  SetLine(7, 0, 9);  // outside: the buffers still advance
  EXPECT_EQ(watch.spray_rotations, 2);
  EXPECT_EQ(watch.shade_rows, (std::vector<int>{0, 7}));
  EXPECT_EQ(D_spray, 10);
  EXPECT_EQ(D_pattern, 55);
}

}  // namespace

// The direct run writer (flat write function, no effects) against the general
// one: the same stored sub-lines, byte for byte, and the same sub-lines saved
// to the undo step, for a table of spans over run-length and raw classes.
namespace {

struct StoredSub {
  uint8_t format;
  std::vector<uint8_t> bytes;
  bool operator==(const StoredSub&) const = default;
};

std::vector<StoredSub> StoredSubLines() {
  EXP_Cache(9);
  std::vector<StoredSub> out;
  for (int y = 0; y < Image.height; ++y)
    for (int s = 0; s < Image.sublines; ++s) {
      const size_t i = static_cast<size_t>(y) * Image.sublines + s;
      const int n = Image.data[i] ? (Image.lengths[i] & imagestore::kLengthMask) : 0;
      out.push_back({SubFormat(&Image, i), std::vector<uint8_t>(Image.data[i], Image.data[i] + n)});
    }
  return out;
}

// Bytes of the sub-line data the line store owns.
int64_t OwnedBytes() {
  EXP_Cache(9);
  int64_t total = 0;
  const size_t cells = static_cast<size_t>(Image.height) * Image.sublines;
  for (size_t i = 0; i < cells; ++i)
    if (Image.data[i] && !(Image.lengths[i] & imagestore::kLengthNotOwned)) total += Image.lengths[i] & imagestore::kLengthMask;
  return total;
}

struct DirectCase {
  const char* what;
  int b, mask_mode, mode;
  bool protect;
};

// Damages the first sub-line of rows 0 and 2 of a run-length image: 1 runs
// short of the width, 2 a word past it, 3 a word with the mask bit in a
// plain class, 4 never filled.
void DamageFirstSubLines(int damage) {
  std::vector<uint16_t> words;
  for (int r = 0; r < 9; ++r) words.push_back(static_cast<uint16_t>((99u << 8) | (r % 2 ? 9u : 5u)));
  if (damage == 2) {
    words.push_back(static_cast<uint16_t>((123u << 8) | 7u));
    words.push_back(static_cast<uint16_t>((9u << 8) | 3u));
  }
  if (damage == 3) words.push_back(static_cast<uint16_t>((123u << 8) | 0x85u));
  for (int y : {0, 2}) {
    const size_t i = static_cast<size_t>(y) * Image.sublines;
    if (damage == 4) {
      imagestore::ReplaceSubData(i, nullptr, 0, RLE_FORMAT(RLE_size->bits, RLE_size->variant));
      continue;
    }
    const int bytes = static_cast<int>(2 * words.size());
    auto* copy = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
    std::memcpy(copy, words.data(), static_cast<size_t>(bytes));
    imagestore::ReplaceSubData(i, copy, bytes, RLE_FORMAT(RLE_size->bits, RLE_size->variant));
  }
}

}  // namespace

TEST(SpanWriters, DirectRunsMatchTheGeneralWriter) {
  U_Init();
  const int last = 2 * kSubLineWidth + 451;
  const std::vector<std::pair<int, int>> spans = {
      {0, kSubLineWidth - 1},                      // one whole sub-line
      {kSubLineWidth, 2 * kSubLineWidth - 1},      // the next whole one
      {2 * kSubLineWidth, last},                   // the short last one whole
      {0, last},                                   // the whole row
      {100, 700},                                  // inside a sub-line
      {900, 2200},                                 // across sub-lines
      {kSubLineWidth - 1, kSubLineWidth},          // two pixels at a boundary
      {5, 5},                                      // one pixel
      {-40, 30}, {last - 20, last + 40}};          // clipped ends
  const DirectCase cases[] = {
      {"runs", 8, 0, DW_MODE_NORMAL, false},
      {"runs, protected colours", 8, 0, DW_MODE_NORMAL, true},
      {"runs masked", 10, 2, DW_MODE_NORMAL, false},
      {"runs masked, protected", 10, 2, DW_MODE_NORMAL, true},
      {"runs masked, painting the mask", 10, 2, DW_MODE_MASK, false},
      {"wide runs masked, protected", 14, 2, DW_MODE_NORMAL, true},
      {"raw 16", 16, 0, DW_MODE_NORMAL, true},
      {"raw 24 masked", 18, 2, DW_MODE_NORMAL, true}};
  for (const DirectCase& c : cases) {
    std::vector<StoredSub> result[2];
    std::set<std::pair<int, int>> saved[2];
    for (int direct = 0; direct < 2; ++direct) {
      std::mt19937 rng(static_cast<unsigned>(c.b * 7 + c.mask_mode));
      StartDraw();
      BuildImage(c.b, c.mask_mode, rng);
      if (!c.protect) std::fill_n(Image.extra->protection, 2 * RLE_size->mask_bit, 0);
      if (c.mode == DW_MODE_MASK) std::fill_n(Image.extra->protection + RLE_size->mask_bit, RLE_size->mask_bit, 0);
      Apply(SpanSettings{static_cast<uint8_t>(c.mode), 0, 255, 1, 255, 1});
      const auto before = storetest::StoredPixels();
      const int64_t bytes_before = OwnedBytes();
      const uint64_t used_before = A_Memory.used;
      // The direct writer keeps blocks of the same size; the general one
      // takes a new block for every rebuilt sub-line.
      SL_DirectRuns = SL_ReuseBlocks = direct != 0;
      U_Start(U_LINES);
      for (int y = 0; y < 4; ++y)
        for (const auto& [x1, x2] : spans) SetLine(y, x1, x2);
      U_Stop();
      SL_DirectRuns = SL_ReuseBlocks = true;
      // The memory count follows the stored lengths.
      EXPECT_EQ(static_cast<int64_t>(A_Memory.used - used_before), OwnedBytes() - bytes_before) << c.what;
      result[direct] = StoredSubLines();
      saved[direct] = watch.saved;
      // Sub-lines rewritten over their old data are given back whole by the undo.
      Undo();
      EXPECT_EQ(storetest::StoredPixels(), before) << c.what;
    }
    EXPECT_TRUE(result[0] == result[1]) << c.what;
    EXPECT_EQ(saved[0], saved[1]) << c.what;
  }
  U_Reset();
}

// Sub-lines whose words do not fill the width exactly (damaged data) or have
// an odd byte left over: the direct writer cannot rewrite their words in
// place and rebuilds them just as the general writer does, under the test's
// write function and under the plain colour.
TEST(SpanWriters, DirectRunsOnSubLinesOfOtherLengths) {
  U_Init();
  struct Odd {
    const char* what;
    int runs;        // runs of 100 pixels
    int tail;        // a last run of this many pixels (0: none)
    bool odd_byte;   // one byte more than the words
    bool extra = false;  // a word more after the width is filled
    bool one_value = false;  // every run of the same value (words a writer may sum)
  };
  const Odd odds[] = {{"short by 24", 10, 0, false},
                      {"long by 76", 11, 0, false},
                      {"exact", 10, 24, false},
                      {"exact, odd byte", 10, 24, true},
                      {"long in the last word", 10, 90, false},
                      {"a word past the width", 10, 24, false, true},
                      {"one value, exact", 10, 24, false, false, true},
                      {"one value, long by 76", 11, 0, false, false, true},
                      {"one value, a word past the width", 10, 24, false, true, true}};
  // Whole runs, whose words could be rewritten in place, and parts of runs;
  // none reaches the sub-line's end (which would rebuild it whole).
  const std::vector<std::pair<int, int>> spans = {{200, 299}, {400, 499}, {100, 300}, {150, 250}, {900, 950}, {120, 180}};
  for (const bool plain : {false, true})
  for (const Odd& o : odds) {
    // The stored sub-lines after every span: a later rebuild would hide a
    // wrong earlier one.
    std::vector<std::vector<StoredSub>> result[2];
    std::set<std::pair<int, int>> saved[2];
    for (int direct = 0; direct < 2; ++direct) {
      std::mt19937 rng(5);
      StartDraw();
      BuildImage(8, 0, rng);
      std::fill_n(Image.extra->protection, 2 * RLE_size->mask_bit, 0);
      Apply(SpanSettings{DW_MODE_NORMAL, 0, 255, 1, 255, 1});
      if (plain) {
        Draw.write = W_normal_c;
        Dw.color = 9;
      }
      std::vector<uint16_t> words;
      for (int r = 0; r < o.runs; ++r)
        words.push_back(static_cast<uint16_t>((99u << 8) | (r % 2 && !o.one_value ? 9u : 5u)));
      if (o.tail) words.push_back(static_cast<uint16_t>((static_cast<uint32_t>(o.tail - 1) << 8) | (o.one_value ? 5u : 7u)));
      if (o.extra) words.push_back(static_cast<uint16_t>((9u << 8) | (o.one_value ? 5u : 3u)));
      const int bytes = static_cast<int>(2 * words.size()) + (o.odd_byte ? 1 : 0);
      auto* data = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
      std::memcpy(data, words.data(), 2 * words.size());
      if (o.odd_byte) data[bytes - 1] = 0x55;
      for (int y : {0, 2}) {
        const size_t i = static_cast<size_t>(y) * Image.sublines;
        auto* copy = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
        std::memcpy(copy, data, static_cast<size_t>(bytes));
        imagestore::ReplaceSubData(i, copy, bytes, RLE_FORMAT(RLE_size->bits, RLE_size->variant));
      }
      free_i(data, static_cast<size_t>(bytes));
      SL_DirectRuns = direct != 0;
      U_Start(U_LINES);
      for (const auto& [x1, x2] : spans) {
        SetLine(0, x1, x2);
        SetLine(2, x1, std::min(x2, x1 + 99));
        result[direct].push_back(StoredSubLines());
      }
      U_Stop();
      SL_DirectRuns = true;
      saved[direct] = watch.saved;
    }
    EXPECT_TRUE(result[0] == result[1]) << o.what << (plain ? ", plain colour" : "");
    EXPECT_EQ(saved[0], saved[1]) << o.what << (plain ? ", plain colour" : "");
  }
  U_Reset();
}

// The row writer (every span of a row at once, each sub-line written once)
// against span-by-span SetLine: the same stored sub-lines byte for byte, the
// same sub-lines saved to the undo step, the same refreshes, and an undo that
// gives back every pixel, over run-length, masked, protected, raw 16- and
// 24-bit classes, damaged sub-lines and a class that grows half-way.
TEST(SpanWriters, RowWriterMatchesSpanBySpan) {
  U_Init();
  const int last = 2 * kSubLineWidth + 451;
  // Several spans in one sub-line, touching spans, a span across two
  // sub-lines, clipped ends, one pixel.
  const std::vector<int> spans = {-40, 30,   100,  200,  300,  300,  301,  700,  900, 1100, 1500, 1600,
                                  2047, 2048, 2100, 2102, 2110, 2400, last - 5, last + 40};
  struct RowCase {
    const char* what;
    int b, mask_mode, mode;
    bool protect;
    int damage;  // 0: none; 1: the first sub-line of rows 0 and 2 short of its width; 2: one word past it
    bool grow;   // the write function adds a colour past the class
  };
  const RowCase cases[] = {{"runs", 8, 0, DW_MODE_NORMAL, false, 0, false},
                           {"runs, protected colours", 8, 0, DW_MODE_NORMAL, true, 0, false},
                           {"runs masked, protected", 10, 2, DW_MODE_NORMAL, true, 0, false},
                           {"runs masked, painting the mask", 10, 2, DW_MODE_MASK, false, 0, false},
                           {"wide runs masked, protected", 14, 2, DW_MODE_NORMAL, true, 0, false},
                           {"raw 16", 16, 0, DW_MODE_NORMAL, true, 0, false},
                           {"raw 24 masked", 18, 2, DW_MODE_NORMAL, true, 0, false},
                           {"damaged: short", 8, 0, DW_MODE_NORMAL, false, 1, false},
                           {"damaged: a word past the width", 8, 0, DW_MODE_NORMAL, true, 2, false},
                           {"the class grows", 8, 0, DW_MODE_NORMAL, false, 0, true},
                           {"the class grows, masked", 10, 2, DW_MODE_NORMAL, true, 0, true}};
  for (const RowCase& c : cases) {
    std::vector<StoredSub> result[2];
    std::set<std::pair<int, int>> saved[2];
    std::vector<std::tuple<int, int, int>> refreshed[2];
    std::vector<StoredSub> undone[2];
    uint32_t colours[2] = {0, 0};
    for (int rows = 0; rows < 2; ++rows) {
      std::mt19937 rng(static_cast<unsigned>(c.b * 11 + c.mask_mode));
      StartDraw();
      if (c.grow) {
        NewImageKeepingDraw(last + 1, 4, RLE_row(c.b, 0)->capacity, c.mask_mode, c.b);
        for (int y = 0; y < 4; ++y) {
          const auto v = storetest::RandomRuns(rng, last + 1, 40);
          EXP_LineWrite(v.data(), y, 0, last + 1);
        }
        Draw.write = GrowingWrite;
        grown_index = 0;
      } else {
        BuildImage(c.b, c.mask_mode, rng);
      }
      if (!c.protect) std::fill_n(Image.extra->protection, 2 * RLE_size->mask_bit, 0);
      if (c.mode == DW_MODE_MASK) std::fill_n(Image.extra->protection + RLE_size->mask_bit, RLE_size->mask_bit, 0);
      Apply(SpanSettings{static_cast<uint8_t>(c.mode), 0, 255, 1, 255, 1});
      if (c.damage) DamageFirstSubLines(c.damage);
      const auto before = storetest::StoredPixels();
      watch = Watch{};
      SL_ReuseBlocks = rows != 0;
      U_Start(U_LINES);
      for (int y = 0; y < 4; ++y) {
        if (rows)
          SetLineSpans(y, spans.data(), static_cast<int>(spans.size() / 2));
        else
          for (size_t k = 0; k < spans.size(); k += 2) SetLine(y, spans[k], spans[k + 1]);
      }
      U_Stop();
      SL_ReuseBlocks = true;
      result[rows] = StoredSubLines();
      saved[rows] = watch.saved;
      refreshed[rows] = watch.refreshed;
      colours[rows] = Image.ncolors;
      if (c.grow) {
        EXPECT_EQ(Image.rle_bits, c.b + 1) << c.what;
      }
      // An undo step holding a damaged sub-line is refused whole (its
      // records are checked before anything is installed): both ways alike.
      Undo();
      undone[rows] = StoredSubLines();
      if (!c.grow && !c.damage) {
        EXPECT_EQ(storetest::StoredPixels(), before) << c.what;
      }
    }
    EXPECT_TRUE(undone[0] == undone[1]) << c.what;
    EXPECT_TRUE(result[0] == result[1]) << c.what;
    EXPECT_EQ(saved[0], saved[1]) << c.what;
    EXPECT_EQ(refreshed[0], refreshed[1]) << c.what;
    EXPECT_EQ(colours[0], colours[1]) << c.what;
  }
  U_Reset();
}

namespace {
void SpanBySpan(int y, int x1, int x2) { SetLine(y, x1, x2); }
}  // namespace

// A star filled through SetLine (the rows go to the row writer) and through
// a span function of its own that calls SetLine span by span: the same
// stored bytes, in run-length, masked and raw classes.
TEST(SpanWriters, PolygonFillThroughTheRowWriter) {
  U_Init();
  std::vector<VertexRec> star;
  for (int i = 0; i < 24; ++i) {
    const double r = i % 2 == 0 ? 1200 : 500, a = i * M_PI / 12;
    star.push_back(VertexRec{static_cast<int32_t>(1250 + r * std::cos(a)), static_cast<int32_t>(2 + 2 * std::sin(a)), 0, 0});
  }
  for (const int b : {8, 10, 16, 18}) {
    std::vector<StoredSub> result[2];
    for (int rows = 0; rows < 2; ++rows) {
      std::mt19937 rng(static_cast<unsigned>(b));
      StartDraw();
      BuildImage(b, b == 10 || b == 18 ? 2 : 0, rng);
      Apply(SpanSettings{DW_MODE_NORMAL, 0, 255, 1, 255, 1});
      FillPolygon(nullptr, star.data(), static_cast<int>(star.size()), DW_FILL_BRACKET, rows ? SetLine : SpanBySpan);
      result[rows] = StoredSubLines();
    }
    EXPECT_TRUE(result[0] == result[1]) << b;
  }
  U_Reset();
}

// The plain colour (one value whatever the old one) writes sub-lines a span
// covers whole without reading their runs: against the general writer, the
// same stored bytes, the same sub-lines saved, the same refreshes and an
// undo that gives back every pixel, span by span and through the row writer,
// over run-length classes with many runs, masked values, protected colours,
// raw 16- and 24-bit classes, damaged sub-lines (short, a word past the
// width, a plain class word carrying the mask bit) and sub-lines never filled.
TEST(SpanWriters, PlainColourMatchesTheGeneralWriter) {
  U_Init();
  const int last = 2 * kSubLineWidth + 451;
  // Whole sub-lines alone and with parts of their neighbours, then parts.
  const std::vector<int> spans = {0, kSubLineWidth - 1, kSubLineWidth, 2 * kSubLineWidth + 3, 2 * kSubLineWidth + 10,
                                  last + 30};
  const std::vector<int> row = {-20, kSubLineWidth + 5, kSubLineWidth + 7, 2 * kSubLineWidth - 1,
                                2 * kSubLineWidth + 100, 2 * kSubLineWidth + 200};
  // Parts of the first sub-line over the damaged words.
  const std::vector<int> part = {850, 950, 1000, 1010};
  // One span alone, from inside the first sub-line to inside the last.
  const std::vector<int> one = {kSubLineWidth / 2, 2 * kSubLineWidth + 40};
  struct PlainCase {
    const char* what;
    int b, mask_mode;
    bool protect;
    int damage;  // 0 none; 1 short; 2 a word past the width; 3 a word with the mask bit; 4 never filled
    uint32_t colour;
  };
  const PlainCase cases[] = {{"runs", 8, 0, false, 0, 4},
                             {"runs, the colour out of the class", 8, 0, false, 0, 0x1F4},
                             {"runs, protected colours", 8, 0, true, 0, 4},
                             {"runs masked", 10, 2, false, 0, 6},
                             {"runs masked, protected", 10, 2, true, 0, 6},
                             {"wide runs", 14, 0, false, 0, 2},
                             {"raw 16", 16, 0, false, 0, 9},
                             {"raw 24 masked", 18, 2, true, 0, 9},
                             {"damaged: short", 8, 0, false, 1, 4},
                             {"damaged: a word past the width", 8, 0, false, 2, 4},
                             {"damaged: the mask bit in a plain class", 8, 0, false, 3, 4},
                             {"never filled", 8, 0, false, 4, 4}};
  for (const PlainCase& c : cases) {
    for (int rows = 0; rows < 2; ++rows) {
      std::vector<StoredSub> result[2];
      std::set<std::pair<int, int>> saved[2];
      std::vector<std::tuple<int, int, int>> refreshed[2];
      for (int direct = 0; direct < 2; ++direct) {
        std::mt19937 rng(static_cast<unsigned>(c.b * 13 + c.mask_mode));
        StartDraw();
        BuildImage(c.b, c.mask_mode, rng);
        Draw.write = W_normal_c;
        Dw.color = c.colour;
        if (!c.protect) std::fill_n(Image.extra->protection, 2 * RLE_size->mask_bit, 0);
        Apply(SpanSettings{DW_MODE_NORMAL, 0, 255, 1, 255, 1});
        if (c.damage) DamageFirstSubLines(c.damage);
        const auto before = storetest::StoredPixels();
        watch = Watch{};
        SL_DirectRuns = direct != 0;
        U_Start(U_LINES);
        for (int y = 0; y < 4; ++y) {
          if (rows) {
            SetLineSpans(y, part.data(), static_cast<int>(part.size() / 2));
            SetLineSpans(y, spans.data(), static_cast<int>(spans.size() / 2));
            SetLineSpans(y, row.data(), static_cast<int>(row.size() / 2));
            SetLineSpans(y, part.data(), static_cast<int>(part.size() / 2));
            SetLineSpans(y, one.data(), 1);
          } else {
            for (const auto* list : {&part, &spans, &row, &part, &one})
              for (size_t k = 0; k < list->size(); k += 2) SetLine(y, (*list)[k], (*list)[k + 1]);
          }
        }
        U_Stop();
        SL_DirectRuns = true;
        result[direct] = StoredSubLines();
        saved[direct] = watch.saved;
        refreshed[direct] = watch.refreshed;
        Undo();
        if (c.damage == 0 || c.damage == 4) {
          EXPECT_EQ(storetest::StoredPixels(), before) << c.what;
        }
      }
      EXPECT_TRUE(result[0] == result[1]) << c.what << (rows ? ", row writer" : ", span by span");
      EXPECT_EQ(saved[0], saved[1]) << c.what;
      EXPECT_EQ(refreshed[0], refreshed[1]) << c.what;
    }
  }
  U_Reset();
}
