// The frame effect: a lone pixel at width 2 round and square, a bar's caps,
// two widths over two colours, a growing entry that does not grow again,
// corrosion, the mask kept, the table's rules and limits, cancel and undo;
// the border of convex motifs against the Euclidean and chessboard
// distances to the motif worked out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/frameeffect.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/imagestore/layers.h"
#include "testsupport/layer_fixture.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Rows of digits; 'm' is colour 0 with the mask bit (masked images only).
void Draw(const std::vector<std::string>& rows, uint32_t colors = 6, int mask = 0) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, colors, mask, 9);
  for (uint32_t c = 0; c < colors; ++c)
    Image.colors[c] = {0, static_cast<uint8_t>(40 * c), static_cast<uint8_t>(200 - 30 * c), static_cast<uint8_t>(10 * c)};
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      const char c = rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
      row[static_cast<size_t>(x)] = c == 'm' ? RLE_size->mask_bit : static_cast<uint32_t>(c - '0');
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
      r += Image.mask_mode && v == RLE_size->mask_bit ? 'm' : static_cast<char>('0' + (v & 0xFF));
    }
    out.push_back(r);
  }
  return out;
}

// The scripted table of a dialog answer.
struct Cell {
  int row, column, width;
  uint32_t target;
};
std::vector<Cell> cells;
int shape = 1, corrosion = 0;
void Answer() {
  for (const Cell& c : cells) {
    FR_SetCellWidth(c.row, c.column, c.width);
    frame_tab[c.row][c.column].target = c.target;
  }
  rshape = shape;
  corrosione = corrosion;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    U_Init();
    Frame_Reset();
    cells.clear();
    shape = 1;
    corrosion = 0;
    DW_FrameDialog = Answer;
  }
  void TearDown() override {
    DW_FrameDialog = nullptr;
    Frame_Reset();
    U_Reset();
    IMG_Reset();
  }
};

std::vector<std::string> Field(int w, int h, char fill = '0') {
  return std::vector<std::string>(static_cast<size_t>(h), std::string(static_cast<size_t>(w), fill));
}

struct Case {
  const char* name;
  std::vector<std::string> before;
  std::vector<Cell> table;
  int shape, corrosion;
  std::vector<std::string> after;
};

TEST_F(FrameTest, TableOfCases) {
  const Case cases[] = {
      {"pixel, width 2, round",
       {".......", ".......", ".......", "...1...", ".......", ".......", "......."}, {{1, 0, 2, 3}}, 1, 0,
       {"0000000", "0033300", "0333330", "0331330", "0333330", "0033300", "0000000"}},
      {"pixel, width 2, square",
       {".......", ".......", ".......", "...1...", ".......", ".......", "......."}, {{1, 0, 2, 3}}, 0, 0,
       {"0000000", "0333330", "0333330", "0331330", "0333330", "0333330", "0000000"}},
      {"bar with round caps",
       {"..........", "..........", "...1111...", "..........", ".........."}, {{1, 0, 2, 3}}, 1, 0,
       {"0033333300", "0333333330", "0331111330", "0333333330", "0033333300"}},
      {"widths 1 and 3, left A right B",
       {"22221555555"}, {{1, 2, 1, 4}, {1, 5, 3, 4}}, 1, 0,
       {"22241444555"}},
      {"growing entry grows once",
       {"00000", "00000", "00100", "00000", "00000"}, {{1, 0, 1, 1}}, 1, 0,
       {"00000", "01110", "01110", "01110", "00000"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> rows = c.before;
    for (auto& r : rows)
      for (char& ch : r)
        if (ch == '.') ch = '0';
    Draw(rows);
    cells = c.table;
    shape = c.shape;
    corrosion = c.corrosion;
    EXPECT_EQ(Frame(), 0) << c.name;
    EXPECT_EQ(Rows(), c.after) << c.name;
    EXPECT_EQ(Image.ncolors, 6u) << c.name;
  }
}

TEST_F(FrameTest, CorrosionAddsOneWhiteAndKeepsFramedColours) {
  Draw({"00000", "02120", "00000"});
  cells = {{1, 0, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 2}};
  corrosion = 1;
  Frame();
  ASSERT_EQ(Image.ncolors, 7u);
  EXPECT_EQ(Image.colors[6].r, 255);
  EXPECT_EQ(Image.colors[6].g, 255);
  EXPECT_EQ(Image.colors[6].b, 255);
  // Colour 2 has a row (a framed colour): it stays; colour 0 turns white.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"06660", "02120", "06660"}));
}

TEST_F(FrameTest, MaskBitsStayAndGrowingPixelsDoNotCarryAMarker) {
  Draw({"mm000", "m0000", "00100", "00000", "0000m"}, 6, 1);
  cells = {{1, 0, 1, 1}};
  Frame();
  const auto px = storetest::SpanPixels();
  const uint32_t bit = RLE_size->mask_bit;
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * 5 + x]; };
  // Masked pixels are not colour 0: they are not painted and keep their bit.
  EXPECT_EQ(at(0, 0), bit);
  EXPECT_EQ(at(1, 0), bit);
  EXPECT_EQ(at(0, 1), bit);
  EXPECT_EQ(at(4, 4), bit);
  // The grown pixels are plain colour 1, nothing else carries the bit.
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) EXPECT_EQ(at(x, y), 1u) << x << "," << y;
  int masked = 0;
  for (uint32_t v : px) masked += (v & bit) != 0;
  EXPECT_EQ(masked, 4);
}

TEST_F(FrameTest, CancelAndLimitsAndUndo) {
  Draw({"000", "010", "000"});
  DW_FrameDialog = nullptr;
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Image.ncolors, 6u);
  EXPECT_EQ(UndoCount, 0);
  // A dialog that leaves every width 0 is a cancel too.
  DW_FrameDialog = Answer;
  corrosion = 1;
  Frame();
  EXPECT_EQ(Image.ncolors, 6u);
  // Widths stay within 0..125.
  FR_Open(6);
  FR_SetCellWidth(1, 0, 500);
  EXPECT_EQ(frame_tab[1][0].width, 125u);
  FR_SetCellWidth(1, 0, -4);
  EXPECT_EQ(frame_tab[1][0].width, 0u);
  // More than 48 colours: refused before the dialog.
  Draw({"000", "010", "000"}, 49);
  cells = {{1, 0, 1, 3}};
  corrosion = 0;
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(Rows()[0], "000");
  // One whole-image step taken back.
  Draw({"000", "010", "000"});
  Frame();
  EXPECT_EQ(Rows()[0], "333");
  EXPECT_EQ(UndoCount, 1);
  Undo();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"000", "010", "000"}));
}

TEST_F(FrameTest, WidestBordersOnSmallImages) {
  // Widths past the image (the computed round shape from 39 on, and the
  // largest width) paint every pixel of the other colour and nothing else.
  for (int width : {39, 60, 125}) {
    for (int s : {0, 1}) {
      Draw({"0000", "0010", "0000"});
      cells = {{1, 0, width, 3}};
      shape = s;
      Frame();
      EXPECT_EQ(Rows(), (std::vector<std::string>{"3333", "3313", "3333"})) << width << " " << s;
      U_Reset();
    }
  }
}

TEST_F(FrameTest, RepeatViewWrapsTheBorder) {
  Draw({"10000", "00000", "00000", "00000", "00000"});
  Image.repeat_view = 1;
  cells = {{1, 0, 1, 3}};
  shape = 0;
  Frame();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"13003", "33003", "00000", "00000", "33003"}));
  Image.repeat_view = 0;
}

TEST_F(FrameTest, DialogRules) {
  FR_Open(4);
  EXPECT_EQ(FR_OkEnabled(4), 0);
  EXPECT_EQ(FR_Toggle(1, 1), -1);  // diagonal
  EXPECT_EQ(FR_Toggle(1, 2), 1);
  EXPECT_EQ(FR_OkEnabled(4), 1);
  FR_SetCellWidth(2, 3, 5);
  FR_SetDefaultWidth(3, 4);  // the cells with 1 follow; 5 stays
  EXPECT_EQ(frame_tab[1][2].width, 3u);
  EXPECT_EQ(frame_tab[2][3].width, 5u);
  FR_SetDefaultWidth(0, 4);
  EXPECT_EQ(fr_default_width, 1);
  FR_Drag(0, 0, 2, 2, 7);
  for (int r = 0; r <= 2; ++r)
    for (int c = 0; c <= 2; ++c) EXPECT_EQ(frame_tab[r][c].width, r == c ? 0u : 7u) << r << c;
  FR_Drag(0, 0, 3, 3, 0);
  EXPECT_EQ(FR_OkEnabled(4), 0);
  FR_SetTarget(2, 2, 1, 4);  // a diagonal cell: the whole row
  for (int c = 0; c < 4; ++c)
    if (c != 2) {
      EXPECT_EQ(frame_tab[2][c].target, 1u);
      EXPECT_EQ(frame_tab[2][c].width, 1u);
    }
}

// Border of convex motifs against the distance to the motif: a pixel whose
// Euclidean (round) or chessboard (square) distance rounds within the width
// is painted, one outside by more than a pixel is not.
TEST_F(FrameTest, ConvexMotifsFollowTheDistanceToTheMotif) {
  std::mt19937 rng(9);
  for (int round = 0; round < 12; ++round) {
    const int W = 40, H = 36;
    auto rows = Field(W, H);
    const int x0 = 10 + static_cast<int>(rng() % 8), y0 = 10 + static_cast<int>(rng() % 6);
    const int bw = 1 + static_cast<int>(rng() % 12), bh = 1 + static_cast<int>(rng() % 10);
    const bool disc = round % 2 == 1;
    std::vector<std::pair<int, int>> motif;
    for (int y = y0; y < y0 + bh; ++y)
      for (int x = x0; x < x0 + bw; ++x) {
        const double ex = (x - x0 - (bw - 1) / 2.0) / (bw / 2.0 + 0.01), ey = (y - y0 - (bh - 1) / 2.0) / (bh / 2.0 + 0.01);
        if (disc && ex * ex + ey * ey > 1.0) continue;
        rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
        motif.emplace_back(x, y);
      }
    const int width = 1 + static_cast<int>(rng() % 6);
    shape = round % 4 < 2 ? 1 : 0;
    Draw(rows);
    cells = {{1, 0, width, 3}};
    Frame();
    const auto after = Rows();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1') continue;
        double d = 1e9;
        for (auto [mx, my] : motif) {
          const double dx = std::abs(x - mx), dy = std::abs(y - my);
          d = std::min(d, shape ? std::sqrt(dx * dx + dy * dy) : std::max(dx, dy));
        }
        const bool painted = after[static_cast<size_t>(y)][static_cast<size_t>(x)] == '3';
        if (d <= width - 1.0) {
          EXPECT_TRUE(painted) << round << ": " << x << "," << y << " d " << d << " w " << width;
        }
        if (d > width + 1.0) {
          EXPECT_FALSE(painted) << round << ": " << x << "," << y << " d " << d << " w " << width;
        }
      }
  }
}

// The layered pass: a lone pixel carrying layer 1 at level 100 spreads
// layer 1 over the paper within width 2 (round and square), at its level
// without shading and fading with the distance at 0 %; the paper layer's
// levels stay; cancel changes nothing.
TEST_F(FrameTest, LayeredPassSpreadsTheFramedLayer) {
  struct LCase {
    const char* name;
    int shape, shading;
  };
  for (const LCase c : {LCase{"round", 1, 4}, LCase{"square", 0, 4}, LCase{"shaded 0 %", 0, 0}}) {
    layertest::NewLayered(9, 9, 3, 256);
    uint8_t q[imagestore::kLayerMax] = {1, 100, 0};
    const uint32_t source = Q_AddColor(q);
    uint8_t p[imagestore::kLayerMax] = {1, 0, 0};
    const uint32_t paper = Q_AddColor(p);
    std::vector<uint32_t> row(9, paper);
    for (int y = 0; y < 9; ++y) EXP_LineWrite(row.data(), y, 0, 9);
    EXP_LineWrite(&source, 4, 4, 1);
    cells = {{1, 0, 2, 1}};
    shape = c.shape;
    DW_FrameDialog = [] {
      Answer();
      sfumatura = 0;
    };
    if (c.shading == 4) DW_FrameDialog = Answer;
    EXPECT_EQ(Frame(), 0) << c.name;
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        const int dx = std::abs(x - 4), dy = std::abs(y - 4);
        const double d = c.shape ? std::trunc(std::sqrt(double(dx * dx + dy * dy)) + 0.5) : std::max(dx, dy);
        // The round shape of radius 2 keeps the corners of its 5 x 5 box out.
        const bool inside = d <= 2 && !(c.shape && dx == 2 && dy == 2);
        const int want = !inside ? 0 : (c.shading == 4 || d == 0) ? 100 : static_cast<int>(100 - 50 * d);
        const uint8_t* got = Image.combinations + static_cast<size_t>(RLE_GetPixel(&Image, y, x)) * Image.n_layers;
        EXPECT_EQ(got[1], want) << c.name << " at " << x << "," << y;
        EXPECT_EQ(got[0], 1) << "the paper layer stays";
      }
  }
  // Cancel: nothing changes, no colour is added.
  const uint32_t colours = Image.ncolors;
  const auto before = storetest::SpanPixels();
  DW_FrameDialog = nullptr;
  EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(storetest::SpanPixels(), before);
  EXPECT_EQ(Image.ncolors, colours);
}

#ifdef SK_PYTHON
std::string Json(const std::vector<std::string>& rows) {
  std::string out = "[";
  for (size_t y = 0; y < rows.size(); ++y) {
    out += y ? ",[" : "[";
    for (size_t x = 0; x < rows[y].size(); ++x) out += (x ? "," : "") + std::to_string(rows[y][x] - '0');
    out += "]";
  }
  return out + "]";
}

// The indexed pass against an independent model of its run and quadrant
// rules (frame_ref.py): random motifs of three colours on a ground, random
// widths and targets (growing entries among them), round and square; the
// shape half-widths are handed to the model as the pass used them.
TEST_F(FrameTest, IndexedPassMatchesAnIndependentModel) {
  const std::string folder = testsupport::NewFolder("frameref");
  std::mt19937 rng(45);
  for (int round = 0; round < 16; ++round) {
    const int W = 30, H = 24;
    auto rows = Field(W, H);
    for (int k = 0; k < 7; ++k) {
      const char c = static_cast<char>('1' + rng() % 3);
      const int x0 = static_cast<int>(rng() % W), y0 = static_cast<int>(rng() % H);
      const int bw = 1 + static_cast<int>(rng() % 6), bh = 1 + static_cast<int>(rng() % 5);
      for (int y = y0; y < std::min(H, y0 + bh); ++y)
        for (int x = x0; x < std::min(W, x0 + bw); ++x)
          if ((x + y + k) % 5 || bw * bh < 4) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    }
    constexpr int n = 6;
    cells.clear();
    for (int K = 1; K <= 2; ++K)
      for (int c = 0; c < 4; ++c) {
        if (c == K || rng() % 3 == 0) continue;
        const uint32_t target = rng() % 2 ? static_cast<uint32_t>(K) : static_cast<uint32_t>(4 + rng() % 2);
        cells.push_back({K, c, 1 + static_cast<int>(rng() % 4), target});
      }
    if (cells.empty()) continue;
    shape = round % 2;
    Draw(rows);
    ASSERT_EQ(Frame(), 0);
    int r = 0;
    int width[n][n] = {}, target[n][n] = {};
    for (int K = 0; K < n; ++K)
      for (int c = 0; c < n; ++c) target[K][c] = K;
    for (const Cell& c : cells) {
      width[c.row][c.column] = c.width;
      target[c.row][c.column] = static_cast<int>(c.target);
      r = std::max(r, c.width);
    }
    std::string fixture = "{\"round\": " + std::to_string(shape) + ", \"pixels\": " + Json(rows) + ", \"shape\": [";
    for (int k = 0; k <= 2 * r; ++k) fixture += (k ? "," : "") + std::to_string(frame_shape[k]);
    fixture += "], \"width\": [";
    for (int K = 0; K < n; ++K) {
      fixture += K ? ",[" : "[";
      for (int c = 0; c < n; ++c) fixture += (c ? "," : "") + std::to_string(width[K][c]);
      fixture += "]";
    }
    fixture += "], \"target\": [";
    for (int K = 0; K < n; ++K) {
      fixture += K ? ",[" : "[";
      for (int c = 0; c < n; ++c) fixture += (c ? "," : "") + std::to_string(target[K][c]);
      fixture += "]";
    }
    fixture += "]}";
    const std::string in = folder + "/in.json", out = folder + "/out.json";
    ASSERT_TRUE(testsupport::WriteFile(in, fixture));
    ASSERT_EQ(testsupport::RunProgram({SK_PYTHON, FRAME_REF, in, out}), 0);
    std::vector<std::string> want;
    std::string line;
    for (char ch : testsupport::ReadFile(out)) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      want.push_back(line);
      line.clear();
    }
    EXPECT_EQ(Rows(), want) << "round " << round << " shape " << shape;
  }
}

// Convex motifs against scipy's distance transforms of the ground (Euclidean
// for the round shape, chessboard for the square one): every ground pixel
// within the width less one is painted, none beyond the width plus one.
TEST_F(FrameTest, ConvexMotifsWithinOnePixelOfScipysDistances) {
  const std::string folder = testsupport::NewFolder("framedist");
  std::mt19937 rng(19);
  std::string text;
  for (int round = 0; round < 10; ++round) {
    const int W = 44, H = 40;
    auto rows = Field(W, H);
    const int cx = 14 + static_cast<int>(rng() % 16), cy = 12 + static_cast<int>(rng() % 16);
    const int rx = 1 + static_cast<int>(rng() % 9), ry = 1 + static_cast<int>(rng() % 8);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double ex = double(x - cx) / rx, ey = double(y - cy) / ry;
        // Ellipses, diamonds and rectangles.
        const bool in = round % 3 == 0   ? ex * ex + ey * ey <= 1.0
                        : round % 3 == 1 ? std::abs(ex) + std::abs(ey) <= 1.0
                                         : std::abs(ex) <= 1.0 && std::abs(ey) <= 1.0;
        if (in) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
      }
    const int width = 1 + static_cast<int>(rng() % 8);
    shape = round % 2;
    Draw(rows);
    cells = {{1, 0, width, 3}};
    Frame();
    text += std::to_string(shape) + " " + std::to_string(width) + "\n";
    for (const auto& r : rows) text += r + "\n";
    for (const auto& r : Rows()) text += r + "\n";
  }
  const std::string in = folder + "/frames.txt";
  ASSERT_TRUE(testsupport::WriteFile(in, text));
  const std::string script =
      "import sys, numpy as np\n"
      "from scipy.ndimage import distance_transform_edt, distance_transform_cdt\n"
      "lines = open(sys.argv[1]).read().split()\n"
      "i, bad = 0, 0\n"
      "while i < len(lines):\n"
      "    s, w = int(lines[i]), int(lines[i + 1]); i += 2\n"
      "    b = np.array([[c == '1' for c in l] for l in lines[i:i + 40]]); i += 40\n"
      "    p = np.array([[c == '3' for c in l] for l in lines[i:i + 40]]); i += 40\n"
      "    d = distance_transform_edt(~b) if s else distance_transform_cdt(~b, metric='chessboard')\n"
      "    bad += int(((~b) & (d <= w - 1) & ~p).sum() + (p & (d > w + 1)).sum())\n"
      "print(bad)\n";
  const std::string py = folder + "/check.py", out = folder + "/bad.txt";
  ASSERT_TRUE(testsupport::WriteFile(py, script));
  ASSERT_EQ(testsupport::RunProgram({"/bin/sh", "-c", std::string(SK_PYTHON) + " " + py + " " + in + " > " + out}), 0);
  EXPECT_EQ(testsupport::ReadFile(out), "0\n");
}
#endif

}  // namespace
