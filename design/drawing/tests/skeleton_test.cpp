// The skeleton effect: the removal table, the shapes of the thinning rules
// (square, bar, ring, line, lone pixel, masked pixels, pass limits), the
// command's undo step and cancel, and properties on generated motifs
// checked with scikit-image (components, no 2 x 2 block, line ends kept).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/base/shellui.h"
#include "design/drawing/drawing_internal.h"
#include "design/drawing/effects.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "testsupport/store_fixture.h"

namespace {

// An indexed image from rows of characters: '.' 0, digits their value,
// 'm' colour 1 with the mask bit.
void Draw(const std::vector<std::string>& rows) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 16, 1, 9);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      row[static_cast<size_t>(x)] = c == '.' ? 0 : c == 'm' ? (1u | RLE_size->mask_bit) : static_cast<uint32_t>(c - '0');
    }
    ISL_store(y, -1, row.data());
  }
}

std::vector<std::string> Rows() {
  const auto px = storetest::SpanPixels();
  std::vector<std::string> out;
  for (int y = 0; y < Image.height; ++y) {
    std::string r;
    for (int x = 0; x < Image.width; ++x) {
      const uint32_t v = px[static_cast<size_t>(y) * Image.width + x];
      r += v == 0 ? '.' : v == (1u | RLE_size->mask_bit) ? 'm' : static_cast<char>('0' + (v & 15));
    }
    out.push_back(r);
  }
  return out;
}

class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    U_Init();
    Effects_Reset();
  }
  void TearDown() override {
    DW_SkeletonDialog = nullptr;
    Effects_Reset();
    U_Reset();
    IMG_Reset();
  }
};

TEST_F(SkeletonTest, RemovalTableHoldsTheTouchingGroups) {
  int ones = 0;
  for (int c = 0; c < 512; ++c) ones += SK_Deletable(c);
  EXPECT_EQ(ones, 124);
  EXPECT_EQ(SK_Deletable(0x010 | 0x080 | 0x002), 0);  // up and down: two groups
  EXPECT_EQ(SK_Deletable(0x010 | 0x080 | 0x020), 1);  // up and left touch
  EXPECT_EQ(SK_Deletable(0x010 | 0x080), 0);          // a line end
  EXPECT_EQ(SK_Deletable(0x080 | 0x020), 0);          // centre not the colour
}

struct Shape {
  const char* name;
  std::vector<std::string> before, after;
  int passes;  // passes until stable (the last removes nothing)
};

TEST_F(SkeletonTest, ShapesUntilStable) {
  const Shape shapes[] = {
      {"5x5 square",
       {".......", ".11111.", ".11111.", ".11111.", ".11111.", ".11111.", "......."},
       {".......", ".......", ".......", "..111..", ".......", ".......", "......."}, 3},
      {"3x8 bar",
       {"..........", ".11111111.", ".11111111.", ".11111111.", ".........."},
       {"..........", "..........", ".11111111.", "..........", ".........."}, 2},
      {"ring",
       {".......", ".11111.", ".1...1.", ".1...1.", ".1...1.", ".11111.", "......."},
       {".......", "..111..", ".1...1.", ".1...1.", ".1...1.", "..111..", "......."}, 2},
      {"line and lone pixel",
       {".......", ".11111.", ".......", "...1...", "......."},
       {".......", ".11111.", ".......", "...1...", "......."}, 1},
      {"masked pixels neither thinned nor the colour",
       {"......", ".mmmm.", ".mmmm.", ".mmmm.", "......"},
       {"......", ".mmmm.", ".mmmm.", ".mmmm.", "......"}, 1},
  };
  for (const Shape& s : shapes) {
    Draw(s.before);
    int passes = 0;
    EXPECT_EQ(SK_Thin(1, SK_UNTIL_STABLE, &passes), 0);
    EXPECT_EQ(Rows(), s.after) << s.name;
    EXPECT_EQ(passes, s.passes) << s.name;
  }
}

TEST_F(SkeletonTest, RemovedPixelsTakeTheirNeighboursColourAndOnePassPeelsOneLayer) {
  Draw({".......", ".22222.", "3111114", ".11111.", ".11111.", ".55555.", "......."});
  int passes = 0;
  SK_Thin(1, 1, &passes);
  EXPECT_EQ(passes, 1);
  const auto rows = Rows();
  // The top row goes to colour 2 above it, the bottom to 5 below; nothing of
  // the middle row's inner part is touched in one pass.
  EXPECT_EQ(rows[1], ".22222.");
  EXPECT_EQ(rows[2].substr(1, 5).find('2') != std::string::npos, true);
  EXPECT_EQ(rows[3][3], '1');
  EXPECT_EQ(rows[4].substr(1, 5).find('5') != std::string::npos, true);
}

// A design of motifs of colour 1 over grounds of other colours, with masked
// pixels of the colour, motifs cut by the image's edges and thin lines, in
// class b; wider than two sub-lines.
void MotifDesign(int w, int h, int b, int repeat, std::mt19937& rng) {
  storetest::NewImage(w, h, 12, 1, b);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(2 + (x / 97 + y / 13) % 4);
  for (int k = 0; k < 60; ++k) {
    const int cx = static_cast<int>(rng() % static_cast<unsigned>(w)), cy = static_cast<int>(rng() % static_cast<unsigned>(h));
    const int r = 1 + static_cast<int>(rng() % 14), kind = static_cast<int>(rng() % 3);
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - 2 * r; x <= cx + 2 * r; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        const bool in = kind == 0 ? std::abs(x - cx) / 2 + std::abs(y - cy) <= r     // diamond
                        : kind == 1 ? true                                            // block
                                    : y == cy || x == cx;                             // cross of lines
        if (in) px[static_cast<size_t>(y) * w + x] = 1;
      }
  }
  for (int k = 0; k < 200; ++k) {  // masked pixels of the colour, and holes
    const size_t i = rng() % px.size();
    px[i] = k % 2 ? (1u | RLE_size->mask_bit) : 7;
  }
  for (int y = 0; y < h; ++y) EXP_LineWrite(px.data() + static_cast<size_t>(y) * w, y, 0, w);
  EXP_Cache(9);
  Image.repeat_view = repeat ? 1 : 0;
  Image.brick_shift = repeat == 2 ? 700 : 0;
  Image.drop_shift = repeat == 2 ? 9 : 0;
}

// Every stored sub-line's bytes, row by row.
std::vector<std::vector<uint8_t>> StoredBytes() {
  EXP_Cache(9);
  std::vector<std::vector<uint8_t>> out;
  uint8_t scratch[3 * 1024];
  for (size_t i = 0; i < static_cast<size_t>(Image.height) * Image.sublines; ++i) {
    const uint8_t* data = nullptr;
    const int n = ISL_SoundForm(&Image, i, scratch, &data);
    out.emplace_back(data, data + n);
  }
  return out;
}

// The pass that visits only the colour's edge pixels against the pass that
// reads every row, on each stored form, with the repeat view off, on, and
// with brick and drop shift: the same pixels and the same stored bytes.
TEST_F(SkeletonTest, EdgePassMatchesTheRowPass) {
  struct Form {
    const char* what;
    int b, repeat;
  };
  const Form forms[] = {{"run-length", 8, 0},  {"run-length repeat", 8, 1}, {"run-length brick", 8, 2},
                        {"raw 16-bit", 16, 0}, {"raw 16-bit brick", 16, 2}, {"raw 24-bit", 18, 0},
                        {"raw 24-bit repeat", 18, 1}};
  for (const Form& f : forms)
    for (int limit : {1, 2, SK_UNTIL_STABLE}) {
      const unsigned seed = static_cast<unsigned>(f.b * 10 + f.repeat + limit);
      std::mt19937 rng(seed);
      MotifDesign(2300, 60, f.b, f.repeat, rng);
      int want_passes = 0;
      ASSERT_EQ(SK_ThinByRows(1, limit, &want_passes), 0);
      const auto want = storetest::StoredPixels();
      const auto want_bytes = StoredBytes();
      IMG_Reset();
      rng.seed(seed);
      MotifDesign(2300, 60, f.b, f.repeat, rng);
      const auto before = storetest::StoredPixels();
      int passes = 0;
      ASSERT_EQ(SK_Thin(1, limit, &passes), 0);
      EXPECT_EQ(passes, want_passes) << f.what << " limit " << limit;
      EXPECT_NE(storetest::StoredPixels(), before) << f.what;
      ASSERT_EQ(storetest::StoredPixels(), want) << f.what << " limit " << limit;
      EXPECT_EQ(StoredBytes(), want_bytes) << f.what << " limit " << limit;
      IMG_Reset();
    }
}

// Scripted dialog answers.
int scripted_col = 1, scripted_pass = 0;
void Answer() {
  SKcol = scripted_col;
  SKpass = scripted_pass;
}

TEST_F(SkeletonTest, CommandCancelsWithoutADialogAndOpensOneUndoStep) {
  Draw({".......", ".11111.", ".11111.", ".11111.", "......."});
  const auto before = Rows();
  EXPECT_EQ(Skeleton(), 0);  // no dialog: cancelled
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(UndoCount, 0);
  scripted_col = 2;  // colour 1
  scripted_pass = 0;
  DW_SkeletonDialog = Answer;
  EXPECT_EQ(Skeleton(), 1);
  EXPECT_EQ(Rows()[2], ".11111.");
  EXPECT_EQ(Rows()[1], ".......");
  EXPECT_EQ(UndoCount, 1);
  Undo();
  EXPECT_EQ(Rows(), before);
}

TEST_F(SkeletonTest, TypedColourNumbers) {
  Draw({"...."});
  SKcol = 1;
  EXPECT_EQ(SK_SetColourText("7"), 1);
  EXPECT_EQ(SKcol, 7);
  for (const char* bad : {"0", "17", "x3", "", "-2"}) {
    EXPECT_EQ(SK_SetColourText(bad), 0) << bad;
    EXPECT_EQ(SKcol, 7);
  }
}

#ifdef SK_PYTHON
// Generated motifs thinned until stable, checked by scikit-image: the same
// 8-connected components, no 2 x 2 block of the colour left, and every end
// of a one-pixel line of the input kept.
TEST_F(SkeletonTest, GeneratedMotifsKeepTheirComponents) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    const int w = 60, h = 50;
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (int k = 0; k < 6; ++k) {  // rectangles and bars
      const int x0 = 2 + static_cast<int>(rng() % (w - 20)), y0 = 2 + static_cast<int>(rng() % (h - 20));
      const int bw = 1 + static_cast<int>(rng() % 16), bh = 1 + static_cast<int>(rng() % 16);
      for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
    }
    Draw(rows);
    const auto before = Rows();
    SK_Thin(1, SK_UNTIL_STABLE, nullptr);
    const auto after = Rows();
    char path[] = "/tmp/sk_motif_XXXXXX";
    const int fd = mkstemp(path);
    std::string text;
    for (const auto& r : before) text += r + "\n";
    text += "\n";
    for (const auto& r : after) text += r + "\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string cmd = std::string(SK_PYTHON) + " -c \"" +
        "import sys,numpy as np; from skimage.measure import label;"
        "a,b=open(sys.argv[1]).read().split('\\n\\n');"
        "A=np.array([[c=='1' for c in r] for r in a.split()]);"
        "B=np.array([[c=='1' for c in r] for r in b.split()]);"
        "la=label(A,connectivity=2); lb=label(B,connectivity=2);"
        "ok=la.max()==lb.max() and all(len(set(la[lb==k]))==1 for k in range(1,lb.max()+1));"
        "blocks=(B[:-1,:-1]&B[1:,:-1]&B[:-1,1:]&B[1:,1:]).sum();"
        "print(int(ok), int(blocks))\" " + path;
    FILE* p = popen(cmd.c_str(), "r");
    int ok = -1, blocks = -1;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::fscanf(p, "%d %d", &ok, &blocks), 2);
    pclose(p);
    unlink(path);
    EXPECT_EQ(ok, 1) << "components differ in round " << round;
    EXPECT_EQ(blocks, 0) << "round " << round;
    // Ends of one-pixel lines of the input (exactly one neighbour of the
    // colour) stay.
    for (int y = 1; y + 1 < h; ++y)
      for (int x = 1; x + 1 < w; ++x) {
        if (before[static_cast<size_t>(y)][static_cast<size_t>(x)] != '1') continue;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            n += (dx || dy) && before[static_cast<size_t>(y + dy)][static_cast<size_t>(x + dx)] == '1';
        if (n == 1) {
          EXPECT_EQ(after[static_cast<size_t>(y)][static_cast<size_t>(x)], '1') << x << "," << y;
        }
      }
  }
}
#endif

}  // namespace
