// The daemon's operations in this process: separation levels, thresholds and
// trap markers; the coverage report; run cutting and rescaling; step and
// repeat against a tiling of the expanded pixels; trapping shapes, levels and
// wrap; trapping against ImageMagick's dilation; screening against the
// screen engine's own screening of the same pixels; scaling of two levels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "outputd/tests/od_fixture.h"
#include "platform/platform.h"

using odtest::Design;
using odtest::Image;

namespace {

// A pair of fresh folders for one test: requests go into spool, output images into out. The tests
// write their designs to spool + "/..", beside the spool and not in it, so a listing of the spool
// shows only what the daemon keeps there.
struct Folders {
  std::string spool, out;
};

Folders MakeFolders(const char* stem) {
  Folders f;
  f.spool = testsupport::NewFolder(std::string(stem) + "-spool");
  f.out = testsupport::NewFolder(std::string(stem) + "-out");
  return f;
}

// Takes the request as the daemon would and runs one layer's operations as
// listed (the last writes the final output), leaving the request released.
int RunLayer(const Folders& f, const OutputRequest& r, int layer, std::initializer_list<uint8_t> ops) {
  OD_Reset();
  if (MF_StartIn(f.spool.c_str(), &r, nullptr) < 0) return -100;
  // The operations run with the spool as current folder, as in the daemon. The old folder is
  // remembered here and restored at the end, since it belongs to the whole test process.
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd) || chdir(f.spool.c_str()) != 0) return -101;
  int result = -102;
  if (Look4Request()) {
    // Clearing the whole table also supplies the terminator: the loop below stops at the first
    // zero operation after those copied in.
    std::memset(todo, 0, sizeof todo);
    int k = 0;
    for (uint8_t op : ops) todo[layer][k++] = op;
    // The operations take no arguments. They find their layer through q_curr, their step through
    // q_opr and their input through SrcFile, so all three must be set before the first call.
    q_curr = layer;
    std::snprintf(SrcFile, sizeof SrcFile, "%s", OD_Rq.source_path);
    result = 0;
    // The loop counts with the global q_opr itself, not a local, so each operation runs with its
    // own position in the list visible. The first result other than 0 ends the list and is what
    // the caller gets.
    for (q_opr = 0; todo[layer][q_opr] && result == 0; ++q_opr) {
      switch (todo[layer][q_opr]) {
        case OD_SEPARATE: result = sep_file(); break;
        case OD_REPEAT: result = repeat_file(); break;
        case OD_TRAP: result = frame_file(); break;
        case OD_SCREEN: result = screen_file(); break;
      }
    }
    unlink(OD_Rq.source_path[0] ? OD_DestName() : "");
    // The request file must go before the next call on the same spool, or that call would find
    // this request there as well as its own.
    unlink(OD_RqFile);
    OD_ReleaseRequest();
  }
  // The value -102 set above survives when Look4Request took nothing. The request file is then
  // read back so that the failure message shows the status and text left in it; a file of another
  // size leaves the record zeroed.
  if (result == -102) {
    OutputRequest back{};
    const std::string bytes = testsupport::ReadFile(f.spool + "/00000000.zko");
    if (bytes.size() == sizeof back) std::memcpy(&back, bytes.data(), sizeof back);
    ADD_FAILURE() << "not taken: status " << int(back.status) << " " << back.status_text << " size " << bytes.size();
  }
  if (chdir(cwd) != 0) return -103;
  return result;
}

// Builds the name the daemon gives a layer's output: base name, underscore, layer number in two
// digits, extension. Layer 1 of "markers" gives "/markers_01.xpf". The name buffer holds 63
// characters; a longer name would be cut.
std::string OutputPath(const Folders& f, const char* base, int layer, const char* ext = "xpf") {
  char name[64];
  std::snprintf(name, sizeof name, "/%s_%02d.%s", base, layer, ext);
  return f.out + name;
}

// A design whose pixels each take one colour, given as a character grid.
Design GridDesign(const std::vector<std::string>& rows, std::vector<int> levels,
                  std::vector<std::vector<uint8_t>> combos) {
  // The first row sets the width, so every row must be at least as long. A cell is a digit that
  // gives the colour index directly, which limits a grid to ten colours, and each digit used needs
  // an entry in combos.
  Design d;
  d.height = static_cast<int>(rows.size());
  d.width = static_cast<int>(rows[0].size());
  d.levels = std::move(levels);
  d.combos = std::move(combos);
  // The rows are captured by value because the function is stored in the design and called after
  // the caller's grid may be gone.
  d.pixel = [rows](int x, int y) { return static_cast<uint32_t>(rows[static_cast<size_t>(y)][static_cast<size_t>(x)] - '0'); };
  return d;
}

// Hidden files are listed too, so a leftover file whose name starts with a dot also counts. The
// names are copied out before the list is freed.
std::vector<std::string> Names(const std::string& folder) {
  int count = 0;
  OsFileEntry* list = OS_ListDir(folder.c_str(), "*", &count, OS_LIST_FILES | OS_LIST_HIDDEN, OS_SORT_NAME);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(list[i].name);
  OS_ListFree(list);
  return names;
}

// The inverse of the character grid: index 0 becomes '0', index 3 becomes '3'. Indices above 9 run
// on into the characters after '9', so expected strings are readable only for small indices.
std::vector<std::string> ImageRows(const Image& im) {
  std::vector<std::string> rows;
  for (int y = 0; y < im.height; ++y) {
    std::string s;
    for (int x = 0; x < im.width; ++x) s += static_cast<char>('0' + im.at(x, y));
    rows.push_back(s);
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// Separation

TEST(Separation, LevelsThresholdAndGreyTable) {
  const Folders f = MakeFolders("sep");
  // Layers: paper, 2 levels, 256 levels, 4 levels.
  Design d = GridDesign({"0123401234", "4321043210"}, {2, 2, 256, 4},
                        {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}, {0, 0, 200, 2}, {0, 1, 0, 3}});
  const std::string design = f.spool + "/../sep-design.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  OutputRequest r = odtest::Request(design, f.out, 4);
  r.threshold = 3;
  // Expected output for one layer: the size of its colour table and, for each colour of the
  // design, the level its pixels must have in the separation.
  struct Case {
    int layer;
    int colors;
    std::map<int, int> level_of_colour;
  };
  // Threshold 3: 256 levels drop 0..3 (3 x 256 / 255 = 3), 4 levels drop only 0.
  const Case cases[] = {{1, 2, {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 1}}},
                        {2, 256, {{0, 0}, {1, 0}, {2, 0}, {3, 200}, {4, 0}}},
                        {3, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 3}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    ASSERT_EQ(RunLayer(f, r, c.layer, {OD_SEPARATE}), 0);
    Image im;
    ASSERT_TRUE(odtest::ReadImage(OutputPath(f, "sep-design", c.layer), &im));
    // A separation without trapping has one colour per level of its layer, whatever the number of
    // colours in the design: five design colours give 2, 256 and 4 here.
    EXPECT_EQ(im.colors, c.colors);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        EXPECT_EQ(static_cast<int>(im.at(x, y)), c.level_of_colour.at(static_cast<int>(d.pixel(x, y))));
    // Grey k = 255 - tone of level k: white for no ink, black for full ink.
    EXPECT_EQ(im.table[1], 255);
    // A table entry takes four bytes and the grey is checked in the second, so the last level of a
    // 4-level layer is read at byte 3 * 4 + 1 = 13.
    EXPECT_EQ(im.table[static_cast<size_t>(c.colors - 1) * 4 + 1], 0);
  }
}

// Checks the indices a separation writes where its layer may later spread. Layer 1 has 4 levels,
// so 0 to 3 are real levels and 4 + j marks a pixel open to a spread towards layer j. Colour 4 has
// ink in layers 3 and 5: with spreads 2 and 4 the wider one, layer 5, wins and the pixel becomes
// 9. Colour 5 has ink of layer 1 itself and keeps its level 2.
TEST(Separation, TrapMarkersNameTheWidestBorderingLayer) {
  const Folders f = MakeFolders("markers");
  // Layers: paper and five inks; colour 5 has ink in layer 1 itself.
  Design d = GridDesign({"012345"}, {2, 4, 2, 2, 2, 2},
                        {{0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0},
                         {0, 0, 0, 1, 0, 1}, {0, 2, 0, 0, 0, 0}});
  const std::string design = f.spool + "/../markers.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  struct Case {
    uint8_t spread[6];          // towards the paper and layers 1..5
    std::vector<int> expected;  // per colour: 4 levels, markers 4 + j
  };
  const Case cases[] = {
      // Layers 2 and 5 spread alike: the lower wins; layer 4 has no spread;
      // no spread towards the paper: no paper marker.
      {{0, 0, 4, 2, 0, 4}, {0, 4 + 2, 4 + 3, 0, 4 + 5, 2}},
      // The widest wins; the paper marks only colours without any ink.
      {{3, 0, 4, 2, 0, 5}, {4 + 0, 4 + 5, 4 + 3, 0, 4 + 5, 2}},
  };
  for (const Case& c : cases) {
    OutputRequest r = odtest::Request(design, f.out, 6);
    r.layer[1].trap = 1;
    // Spread entry j is the distance layer 1 may grow towards layer j, entry 0 being the paper, so
    // the six bytes match the design's six layers.
    std::memcpy(r.layer[1].spread, c.spread, 6);
    ASSERT_EQ(RunLayer(f, r, 1, {OD_SEPARATE}), 0);
    Image im;
    ASSERT_TRUE(odtest::ReadImage(OutputPath(f, "markers", 1), &im));
    // The colour table grows by one marker per layer, paper included, whether or not that marker
    // occurs in the image.
    EXPECT_EQ(im.colors, 4 + 6);
    for (int x = 0; x < d.width; ++x) EXPECT_EQ(static_cast<int>(im.at(x, 0)), c.expected[static_cast<size_t>(x)]) << x;
  }
}

TEST(Separation, CoverageReportHasALinePerLayer) {
  const Folders f = MakeFolders("coverage");
  // Half of the pixels full ink of layer 1, a quarter level 1 of 2 in layer 3.
  Design d = GridDesign({"1100", "1122", "0022", "0000"}, {2, 2, 2, 3},
                        {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}});
  // Colour 2 gets ink in layer 1 as well. Colours 1 and 2 cover 4 of the 16 pixels each, so layer
  // 1 reports 8 / 16 = 50.0. In layer 3 only colour 2 prints, at level 1 of a highest level 2: 4 /
  // 16 * 1 / 2 = 12.5.
  d.combos[2][1] = 1;
  // The second dot is deliberate: outputs and report are expected under "cover", so the base name
  // ends at the first dot and the ".2" is dropped.
  const std::string design = f.spool + "/../cover.2.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  OutputRequest r = odtest::Request(design, f.out, 4);
  r.flags = OUTPUT_COVERAGE;
  // A layer that is not separated still gets its line in the report, but no image; the checks on
  // the files below rely on this.
  r.layer[2].separate = 0;
  r.layer[3].spread[1] = 2;
  r.layer[3].trap = 1;
  // The name is only reported here. The layer's screen switch stays 0, so no such screen file has
  // to exist.
  std::snprintf(r.layer[3].screen_name, sizeof r.layer[3].screen_name, "%s", "none.efx");
  ASSERT_EQ(odtest::RunRequest(f.spool, r), 1);
  const std::string report = testsupport::ReadFile(f.out + "/cover_coverage.txt");
  // Each line gives the layer, its coverage in percent, its spreads towards layers 0 to 3 and its
  // screen name. The 2 in the last line is the spread of layer 3 towards layer 1. The paper has no
  // line.
  EXPECT_EQ(report,
            " 1,   50.0,   0,   0,   0,   0,, \n"
            " 2,    0.0,   0,   0,   0,   0,, \n"
            " 3,   12.5,   0,   2,   0,   0,none.efx, \n");
  EXPECT_FALSE(odtest::Exists(f.out + "/cover_02.xpf"));
  EXPECT_TRUE(odtest::Exists(f.out + "/cover_03.xpf"));
  EXPECT_FALSE(odtest::Exists(f.spool + "/00000000.zko"));  // done: removed
}

// ---------------------------------------------------------------------------
// Runs

TEST(Runs, ExtractCutsSegmentsOutOfRunWords) {
  constexpr int b = 6;
  // Packs a run word: the index in the low b bits and the run length minus one above it. With b =
  // 6, a run of 5 pixels of index 1 is 4 * 64 + 1 = 257, and the longest run is 1024 pixels.
  auto w = [](int run, int index) { return static_cast<uint16_t>(((run - 1) << b) | index); };
  // Runs: 5 x 1, 3 x 2, 4 x 3 (pixels 0..11).
  const uint16_t row[] = {w(5, 1), w(3, 2), w(4, 3)};
  // Both ends are inclusive pixel positions: 1 to 3 asks for three pixels.
  struct Case {
    int x0, x1;
    std::vector<uint16_t> expected;
  };
  // For 3 to 9, pixels 3 and 4 remain of the first run, 5 to 7 are the whole second run, and 8 and
  // 9 remain of the third, which gives runs of 2, 3 and 2.
  const Case cases[] = {
      {1, 3, {w(3, 1)}},                       // inside one run: one word
      {0, 11, {w(5, 1), w(3, 2), w(4, 3)}},    // the whole row
      {3, 9, {w(2, 1), w(3, 2), w(2, 3)}},     // both ends cut
      {5, 7, {w(3, 2)}},                       // exactly one run
      {4, 5, {w(1, 1), w(1, 2)}},
  };
  for (const Case& c : cases) {
    uint16_t out[8];
    // The second argument counts words, not pixels, and the result is the number of words written.
    // A cut never gives more words than the row has, so three suffice here.
    const int n = RLE2_Extract(row, 3, b, c.x0, c.x1, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + n), c.expected) << c.x0 << ".." << c.x1;
  }
}

// Rescaling works on the ends of runs, not on their lengths, so the cut fractions do not add up
// along a row. Runs of 2, 1 and 2 end at 2, 3 and 5; times 1.5 and cut, that is 3, 4 and 7, so the
// new runs are 3, 1 and 3. Scaling each length alone would give 3, 1 and 3 only by luck of these
// numbers.
TEST(Runs, ScaleLineFollowsScaledEnds) {
  auto w = [](int b, int run, int index) { return static_cast<uint16_t>(((run - 1) << b) | index); };
  uint16_t out[16];
  // 10 to 15 pixels per mm: ends 3, 4.5, 7.5 cut to 3, 4, 7.
  const uint16_t a[] = {w(6, 2, 1), w(6, 1, 0), w(6, 2, 1)};
  int n = RLEScaleLine(a, 3, out, 10, 15, 6, 6);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), (std::vector<uint16_t>{w(6, 3, 1), w(6, 1, 0), w(6, 3, 1)}));
  // Shrinking: a one-pixel run vanishes; mask bits are dropped.
  const uint16_t s[] = {w(6, 4, 1 | 32), w(6, 1, 0), w(6, 3, 1)};
  // The ends 4, 5 and 8 are halved to 2, 2 and 4. The middle run is left with no pixels and gets
  // no word, and its two neighbours stay separate words although they now carry the same index.
  n = RLEScaleLine(s, 3, out, 10, 5, 6, 6);
  EXPECT_EQ(std::vector<uint16_t>(out, out + n), (std::vector<uint16_t>{w(6, 2, 1), w(6, 2, 1)}));
  // A long run in a wider class is split at that class's longest run (64).
  const uint16_t l[] = {w(6, 1000, 1)};
  n = RLEScaleLine(l, 1, out, 10, 10, 6, 10);
  // The last two arguments are the index bits of the input and the output. Ten index bits leave
  // six for the run, so 1000 pixels become 15 words of 64 and a last one of 40.
  ASSERT_EQ(n, 16);
  EXPECT_EQ(out[15], w(10, 1000 - 15 * 64, 1));
}

// Entry i of a shape is the half-width of the disc at row distance i - maxw from its centre, so
// the array needs 2 * maxw + 1 entries. The general rule is sqrt((maxw + 0.5)^2 - distance^2), cut
// to a whole number: for maxw 4 at distance 3, sqrt(20.25 - 9) = 3.35 gives 3. A disc of 0 is an
// exception and holds 1.
TEST(Runs, RoundShapes) {
  struct Case {
    int maxw;
    std::vector<int> shape;
  };
  const Case cases[] = {{0, {1}},
                        {1, {1, 1, 1}},
                        {2, {1, 2, 2, 2, 1}},
                        {4, {2, 3, 4, 4, 4, 4, 4, 3, 2}}};
  for (const Case& c : cases) {
    std::vector<int> s(static_cast<size_t>(2 * c.maxw + 1));
    def_round_shape(c.maxw, s.data());
    EXPECT_EQ(s, c.shape) << c.maxw;
  }
  // The stored disc of 25 is one narrower at row distance 5 than the formula.
  std::vector<int> s(51);
  def_round_shape(25, s.data());
  // The formula gives sqrt(650.25 - 25) = 25.005, cut to 25, where the stored disc has 24. The
  // next row out is 24 by the formula as well, which the check below confirms.
  EXPECT_EQ(s[25 - 5], static_cast<int>(std::sqrt(25.5 * 25.5 - 25)) - 1);
  EXPECT_EQ(s[25 - 6], static_cast<int>(std::sqrt(25.5 * 25.5 - 36)));
  // Wide discs: the first and last rows one wider.
  std::vector<int> wide(81);
  def_round_shape(40, wide.data());
  EXPECT_EQ(wide[0], 1);
  EXPECT_EQ(wide[40], 40);
}

// ---------------------------------------------------------------------------
// Step and repeat

TEST(StepAndRepeat, MatchesTilingOfTheExpandedPixels) {
  const Folders f = MakeFolders("repeat");
  struct Case {
    int w, h, brick, drop;
    uint32_t W, H;
  };
  // The cases go from a target equal to the tile, through plain tiling with partial tiles at the
  // right and bottom, to brick, drop and both together. The last has a negative brick shift and a
  // drop larger than the tile's height, so both shifts must wrap.
  const Case cases[] = {{10, 6, 0, 0, 10, 6}, {10, 6, 0, 0, 25, 13}, {10, 6, 3, 0, 37, 20},
                        {10, 6, 0, 2, 37, 20}, {10, 6, 4, 5, 41, 19}, {7, 5, -2, 9, 30, 11}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    Design d;
    d.width = c.w;
    d.height = c.h;
    d.brick = c.brick;
    d.drop = c.drop;
    d.levels = {2, 256};
    // Colour i has level i in layer 1, and no threshold is set, so the separation's indices equal
    // the design's own. That is why the output can be compared with d.pixel directly.
    for (int i = 0; i < 256; ++i) d.combos.push_back({0, static_cast<uint8_t>(i)});
    // Runs of two pixels with changes inside rows, so that segments cut runs.
    d.pixel = [](int x, int y) { return static_cast<uint32_t>((x / 2 * 7 + y * 13) % 256); };
    const std::string design = f.spool + "/../tile" + std::to_string(n) + ".xpf";
    ASSERT_TRUE(odtest::WriteDesign(design, d));
    OutputRequest r = odtest::Request(design, f.out, 2);
    r.flags = OUTPUT_REPEAT;
    r.repeat_width = c.W;
    r.repeat_height = c.H;
    ASSERT_EQ(RunLayer(f, r, 1, {OD_SEPARATE, OD_REPEAT}), 0);
    Image im;
    ASSERT_TRUE(odtest::ReadImage(OutputPath(f, ("tile" + std::to_string(n)).c_str(), 1), &im));
    ASSERT_EQ(im.width, static_cast<int>(c.W));
    ASSERT_EQ(im.height, static_cast<int>(c.H));
    // The remainder in C++ takes the sign of the dividend, so a negative shift needs the second
    // step: -2 with width 7 becomes 5.
    auto mod = [](long v, long m) { return ((v % m) + m) % m; };
    for (int Y = 0; Y < im.height; ++Y) {
      // Each further row of tiles moves by the brick shift. With width 10 and brick 3, rows 6 to
      // 11 have s = 3: they begin at column 3 of the tile, and their first segment is 7 pixels
      // wide.
      const long s = mod(static_cast<long>(Y / c.h) * c.brick, c.w);
      for (int X = 0; X < im.width; ++X) {
        // The segment holding X: the first runs to w - s, the others are w wide.
        const long start = X < c.w - s ? 0 : (c.w - s) + (X - (c.w - s)) / c.w * c.w;
        // The drop grows with start / c.w in whole numbers. When s is not 0, the cut first segment
        // and the one after it both count as 0: with starts 0, 7 and 17 only the third is dropped.
        const long row = mod(start / c.w * c.drop + Y, c.h);
        const long col = mod(X + s, c.w);
        ASSERT_EQ(im.at(X, Y), d.pixel(static_cast<int>(col), static_cast<int>(row))) << X << "," << Y;
      }
    }
    ++n;
  }
}

// ---------------------------------------------------------------------------
// Trapping

namespace {

// Traps layer 1 of a grid design (paper and one or two inks) and gives the
// output rows.
std::vector<std::string> Trapped(const Folders& f, const std::vector<std::string>& grid, int levels,
                                 std::vector<std::vector<uint8_t>> combos, int paper_spread, int ink2_spread,
                                 int shape, int fade = 100, int repeat_view = 0) {
  // Counts over all calls, so each design and its output get a name of their own and no call can
  // read an image left by an earlier one.
  static int n = 0;
  // Layer 0 is the paper, layer 1 the one trapped and layer 2 the other ink, so each entry of
  // combos must have three levels.
  Design d = GridDesign(grid, {2, levels, 2}, std::move(combos));
  d.repeat_view = repeat_view;
  const std::string name = "trap" + std::to_string(n++);
  const std::string design = f.spool + "/../" + name + ".xpf";
  if (!odtest::WriteDesign(design, d)) return {};
  OutputRequest r = odtest::Request(design, f.out, 3);
  r.layer[1].trap = 1;
  r.layer[1].spread[0] = static_cast<uint8_t>(paper_spread);
  r.layer[1].spread[2] = static_cast<uint8_t>(ink2_spread);
  r.trap_shape = static_cast<uint8_t>(shape);
  r.fade = static_cast<uint8_t>(fade);
  // Separation has to come first: it writes the markers that trapping then turns into ink or into
  // 0. Failures return an empty list, which no expected grid equals.
  if (RunLayer(f, r, 1, {OD_SEPARATE, OD_TRAP}) != 0) return {};
  Image im;
  if (!odtest::ReadImage(OutputPath(f, name.c_str(), 1), &im)) return {};
  return ImageRows(im);
}

}  // namespace

TEST(Trapping, SpreadShapesAroundOneInkPixel) {
  const Folders f = MakeFolders("shapes");
  const std::vector<std::string> grid = {"0000000", "0000000", "0000000", "0001000",
                                         "0000000", "0000000", "0000000"};
  const std::vector<std::vector<uint8_t>> combos = {{0, 0, 0}, {0, 1, 0}};
  struct Case {
    int shape;
    std::vector<std::string> expected;
  };
  // With spread 2, shape 1 reaches two rows up and down with half-widths 1, 2, 2, 2, 1, the same
  // numbers as the disc of 2 in the RoundShapes test. Shape 0 reaches two pixels sideways but only
  // one row up and down.
  const Case cases[] = {
      {0, {"0000000", "0000000", "0011100", "0111110", "0011100", "0000000", "0000000"}},
      {1, {"0000000", "0011100", "0111110", "0111110", "0111110", "0011100", "0000000"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Trapped(f, grid, 2, combos, 2, 0, c.shape), c.expected) << c.shape;
}

TEST(Trapping, MarkersOnlyTakeInkAndHigherLevelsWin) {
  const Folders f = MakeFolders("levels");
  // 8 levels: colour 1 level 3, colour 2 level 5, colour 3 the other ink.
  const std::vector<std::vector<uint8_t>> combos = {{0, 0, 0}, {0, 3, 0}, {0, 5, 0}, {0, 0, 1}};
  // The marked pixel between levels 3 and 5 ends at 5; the other ink's
  // pixels are never written; with no spread, markers become 0.
  EXPECT_EQ(Trapped(f, {"0102010"}, 8, combos, 1, 0, 0), (std::vector<std::string>{"3355533"}));
  // The pixel between levels 5 and 3 again takes 5, so the order of the two does not matter. The
  // last pixel is three away from the nearest ink of layer 1, beyond the spread of 1, and ends as
  // 0.
  EXPECT_EQ(Trapped(f, {"0201030"}, 8, combos, 1, 0, 0), (std::vector<std::string>{"5553300"}));
  // The one paper pixel, at the lower left, touches level 3 and takes it. The pixels of the other
  // ink stay 0 although they are just as near, since the spread towards layer 2 is 0.
  EXPECT_EQ(Trapped(f, {"3313", "0133"}, 8, combos, 2, 0, 1), (std::vector<std::string>{"0030", "3300"}));
  EXPECT_EQ(Trapped(f, {"3313", "0133"}, 8, combos, 0, 0, 1), (std::vector<std::string>{"0030", "0300"}));
}

TEST(Trapping, RepeatWrapsAcrossTheEdges) {
  const Folders f = MakeFolders("wrap");
  const std::vector<std::vector<uint8_t>> combos = {{0, 0, 0}, {0, 1, 0}};
  const std::vector<std::string> grid = {"000001", "000000", "000000"};
  // The ink pixel sits in the upper right corner and grows to a 3 x 3 block. In a repeating design
  // the column past the right edge lands in column 0 and the row above the top in row 2, so all
  // rows become equal; without repeat those parts are lost.
  EXPECT_EQ(Trapped(f, grid, 2, combos, 1, 0, 1, 100, 1),
            (std::vector<std::string>{"100011", "100011", "100011"}));
  EXPECT_EQ(Trapped(f, grid, 2, combos, 1, 0, 1, 100, 0),
            (std::vector<std::string>{"000011", "000011", "000000"}));
}

TEST(Trapping, FadeFallsOffTowardsTheOuterEdgeTheSameWayEachRun) {
  const Folders f = MakeFolders("fade");
  const std::vector<std::vector<uint8_t>> combos = {{0, 0, 0}, {0, 3, 0}};
  // Ink fills columns 0 to 3 and the spread is 8, so trapping can reach column 11 at most. The
  // rest of the 24 columns must stay empty.
  std::vector<std::string> grid(3, std::string(24, '0'));
  for (auto& row : grid) row.replace(0, 4, "1111");
  const auto a = Trapped(f, grid, 4, combos, 8, 0, 1, 0);
  const auto b = Trapped(f, grid, 4, combos, 8, 0, 1, 0);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a, b);  // seeded by the daemon: the same files every run
  // Full level at the ink, falling to nothing at the outer edge.
  EXPECT_EQ(a[1].substr(0, 4), "3333");
  EXPECT_NE(a[1][4], '0');
  EXPECT_EQ(a[1].substr(11), std::string(13, '0'));
  // The fall-off need not be smooth from pixel to pixel: a level may rise again, but by no more
  // than one step over its left neighbour.
  for (size_t x = 5; x < 13; ++x) EXPECT_LE(a[1][x], a[1][x - 1] + 1) << x;
}

// Two inks: layer 1 spreads by r into layer 2's pixels only. ImageMagick's
// dilation of layer 1 by the disc of rounded distances up to r, restricted to
// layer 2's pixels, is the reference.
TEST(Trapping, TwoInksMatchImageMagickDilation) {
  const Folders f = MakeFolders("magick");
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  const int W = 40, H = 30;
  std::vector<std::string> grid(H, std::string(W, '0'));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Later lines overwrite earlier ones, so the areas of layer 1 lie on top of the other ink.
      // The block at columns 5 to 9 straddles that ink's left edge at column 8, which checks that
      // the spread goes into the ink and not into the paper beside it.
      if (x >= 8 && y >= 4 && y < 26) grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = '2';
      if (x >= 14 && x < 22 && y >= 10 && y < 17) grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
      if (x == 30 && y == 15) grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
      if (x >= 5 && x < 10 && y >= 20 && y < 23) grid[static_cast<size_t>(y)][static_cast<size_t>(x)] = '1';
    }
  const std::vector<std::vector<uint8_t>> combos = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int r : {1, 2, 3, 5}) {
    SCOPED_TRACE(r);
    // The spread towards the paper is 0 and towards the other ink r, so only pixels of layer 2 may
    // change.
    const auto rows = Trapped(f, grid, 2, combos, 0, r, 1);
    ASSERT_EQ(rows.size(), static_cast<size_t>(H));
    // Layer 1 as a PGM, dilated by ImageMagick.
    const std::string in = f.out + "/mask.pgm", out = f.out + "/dilated.pgm";
    std::string pgm = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    for (const auto& row : grid)
      for (char c : row) pgm += static_cast<char>(c == '1' ? 255 : 0);
    ASSERT_TRUE(testsupport::WriteFile(in, pgm));
    // The disc of the trap rule: rounded distance at most r.
    std::string kernel = std::to_string(2 * r + 1) + "x" + std::to_string(2 * r + 1) + ":";
    // Builds the kernel row by row. For r = 2 the offset (1, 2) has distance 2.24, rounded to 2,
    // and belongs to the disc; (2, 2) has 2.83, rounded to 3, and does not.
    for (int j = -r; j <= r; ++j)
      for (int i = -r; i <= r; ++i)
        kernel += (std::floor(std::sqrt(i * i + j * j) + 0.5) <= r ? " 1" : " 0") + std::string(i == r ? "" : ",");
    const std::string cmd = "convert " + in + " -morphology Dilate '" + kernel + "' " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string dil = testsupport::ReadFile(out);
    ASSERT_GE(dil.size(), static_cast<size_t>(W * H));
    // The pixels are the last W * H bytes of the file, one byte each, so counting from the end
    // avoids parsing a header whose length may vary.
    const char* px = dil.data() + dil.size() - W * H;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const char c = grid[static_cast<size_t>(y)][static_cast<size_t>(x)];
        const bool dilated = static_cast<uint8_t>(px[y * W + x]) > 127;
        const char expected = c == '1' || (c == '2' && dilated) ? '1' : '0';
        ASSERT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], expected) << x << "," << y;
      }
  }
}

// ---------------------------------------------------------------------------
// Screening and scaling

namespace {

std::string ScreensFolder() {
  char folder[600];
  OS_SystemPath("/usr/lib/Velmora/.efx", folder, sizeof folder);
  std::string made;
  // Creates the folder and its parents one by one: the path grows by a character, and a folder is
  // made wherever a component ends. Results of mkdir are ignored because existing folders are
  // expected; a real failure shows when the screen is written.
  for (const char* p = folder; *p; ++p) {
    made += *p;
    if (p[1] == '/' || p[1] == 0) mkdir(made.c_str(), 0755);
  }
  return folder;
}

}  // namespace

TEST(Screening, MatchesTheEnginesScreeningOfTheSamePixels) {
  const Folders f = MakeFolders("screen");
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.levels = 256;
  params.angle = 30;
  params.ruling = 40;
  // The screen has 25 pixels per mm and the design 10, so the output is 2.5 times as large in each
  // direction.
  params.resolution = params.resolution_y = 25;
  params.ratio = 100;
  EfxScreen* screen = EFX_Create(&params, nullptr);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(EFX_Write((ScreensFolder() + "/round.efx").c_str(), screen), 0);
  // A 16-level layer over a gradient, at 10 pixels per mm.
  Design d;
  d.width = 90;
  d.height = 40;
  d.resolution = 10;
  d.levels = {2, 16};
  for (int i = 0; i < 16; ++i) d.combos.push_back({0, static_cast<uint8_t>(i)});
  d.pixel = [](int x, int y) { return static_cast<uint32_t>((x / 6 + y / 10) % 16); };
  const std::string design = f.spool + "/../grad.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  OutputRequest r = odtest::Request(design, f.out, 2);
  r.layer[1].screen = 1;
  std::snprintf(r.layer[1].screen_name, sizeof r.layer[1].screen_name, "round.efx");
  ASSERT_EQ(RunLayer(f, r, 1, {OD_SEPARATE, OD_SCREEN}), 0);
  Image out;
  ASSERT_TRUE(odtest::ReadImage(OutputPath(f, "grad", 1), &out));
  EXPECT_EQ(out.colors, 2);

  // The engine on the expanded separated pixels: tone = 255 - the grey of
  // each level after linearisation through the same screen.
  EfxScreen* again = EFX_Read((ScreensFolder() + "/round.efx").c_str());
  ASSERT_NE(again, nullptr);
  uint8_t lin[256], steps[256];
  EFX_ComputeLintabs(again, lin, steps);
  std::vector<uint8_t> tones(16);
  // Spreads the 16 levels over the table's 256 entries in steps of 17, so level 15 reads entry
  // 255.
  for (int k = 0; k < 16; ++k) tones[static_cast<size_t>(k)] = static_cast<uint8_t>(255 - lin[k * 255 / 15]);
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = 10;
  g.width = d.width;
  g.height = d.height;
  // The source rows below are plain 32-bit colour indices, one per pixel, not run words.
  g.index_bits = 32;
  EfxScreener* s = EFX_Open(again, &g, tones.data(), 0);
  ASSERT_NE(s, nullptr);
  // The geometry was passed to EFX_Open by pointer; its width and height are read again from here
  // on as the size of the screened image.
  ASSERT_EQ(out.width, g.width);
  ASSERT_EQ(out.height, g.height);
  EXPECT_DOUBLE_EQ(out.resolution, 25);
  std::vector<uint32_t> src(static_cast<size_t>(d.width));
  std::vector<uint16_t> line(static_cast<size_t>(g.width));
  int ink = 0;
  for (int y = 0; y < g.height; ++y) {
    int sy = 0;
    // The source row is refilled only when the engine reports one for this output row, and sy then
    // says which. Otherwise src keeps its earlier contents, as several output rows come from one
    // design row.
    if (EFX_ValidLine(s, y, &sy))
      for (int x = 0; x < d.width; ++x) src[static_cast<size_t>(x)] = d.pixel(x, sy);
    std::fill(line.begin(), line.end(), 0);
    EFX_RleApply(s, y, src.data(), line.data(), d.width);
    for (int x = 0; x < g.width; ++x) {
      ASSERT_EQ(out.at(x, y), line[static_cast<size_t>(x)]) << x << "," << y;
      ink += line[static_cast<size_t>(x)];
    }
  }
  // An empty or a full image on both sides would match as well, so some but not all pixels must
  // carry ink.
  EXPECT_GT(ink, 0);
  EXPECT_LT(ink, g.width * g.height);
  // The screener was opened on this screen, so it is closed before the screen is freed.
  EFX_Close(s);
  EFX_Free(again);
  EFX_Free(screen);
}

TEST(Screening, TwoLevelsAreScaledNotScreened) {
  const Folders f = MakeFolders("scale");
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.levels = 256;
  params.ruling = 40;
  params.ratio = 100;
  // A screen of 15 pixels per mm against a design of 10 gives a factor of 1.5: 10 x 2 pixels
  // become 15 x 3.
  params.resolution = params.resolution_y = 15;
  EfxScreen* screen = EFX_Create(&params, nullptr);
  ASSERT_EQ(EFX_Write((ScreensFolder() + "/fifteen.efx").c_str(), screen), 0);
  EFX_Free(screen);
  Design d = GridDesign({"1101100111", "0011011000"}, {2, 2}, {{0, 0}, {0, 1}});
  const std::string design = f.spool + "/../two.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  OutputRequest r = odtest::Request(design, f.out, 2);
  r.layer[1].screen = 1;
  std::snprintf(r.layer[1].screen_name, sizeof r.layer[1].screen_name, "fifteen.efx");
  ASSERT_EQ(RunLayer(f, r, 1, {OD_SEPARATE, OD_SCREEN}), 0);
  Image im;
  ASSERT_TRUE(odtest::ReadImage(OutputPath(f, "two", 1), &im));
  EXPECT_EQ(im.colors, 2);
  EXPECT_EQ(im.width, 15);
  EXPECT_EQ(im.height, 3);
  // Runs end where their scaled ends are cut: 2 -> 3, 3 -> 4, 5 -> 7, 7 -> 10, 10 -> 15.
  EXPECT_EQ(ImageRows(im)[0], "111011100011111");
}

TEST(Screening, ADesignWithoutResolutionFailsItsRequest) {
  const Folders f = MakeFolders("nores");
  Design d = GridDesign({"0123", "3210"}, {2, 4}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}});
  d.resolution = 0;
  const std::string design = f.spool + "/../nores.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  OutputRequest r = odtest::Request(design, f.out, 2);
  r.layer[1].screen = 1;
  std::snprintf(r.layer[1].screen_name, sizeof r.layer[1].screen_name, "any.efx");
  // A failed request still counts as handled, so the result is 1 here too and only the status in
  // the file tells success from failure.
  ASSERT_EQ(odtest::RunRequest(f.spool, r), 1);
  OutputRequest back{};
  // Unlike a finished request, which is removed, a failed one stays in the spool with its status
  // and reason, and is read back from there.
  const std::string bytes = testsupport::ReadFile(f.spool + "/00000000.zko");
  ASSERT_EQ(bytes.size(), sizeof back);
  std::memcpy(&back, bytes.data(), sizeof back);
  EXPECT_EQ(back.status, OUTPUT_FAILED);
  EXPECT_STREQ(back.status_text, std::strerror(EINVAL));
  EXPECT_FALSE(odtest::Exists(OutputPath(f, "nores", 1)));
  // The request must be the only file left, so a run that fails halfway has to remove its
  // intermediate files as well.
  EXPECT_TRUE(Names(f.spool).size() == 1) << ::testing::PrintToString(Names(f.spool));
}

// One function serves both number ranges, system errors and those of the image library, and a
// number known to neither gets a fixed text.
TEST(Errors, TextsOfSystemAndLibraryNumbers) {
  EXPECT_STREQ(OD_ErrorText(ENOSPC), std::strerror(ENOSPC));  // no catalogue loaded here
  EXPECT_STREQ(OD_ErrorText(ZEF_ERR_DAMAGED), ZEF_ErrorText(ZEF_ERR_DAMAGED));
  EXPECT_STREQ(OD_ErrorText(ZEF_ERR_CODEC), ZEF_ErrorText(ZEF_ERR_CODEC));
  EXPECT_STREQ(OD_ErrorText(-7), "Unknown error");
}

TEST(Errors, AMissingOutputFolderFailsTheRequestWithTheSystemsReason) {
  const Folders f = MakeFolders("reasons");
  Design d = GridDesign({"0101"}, {2, 2}, {{0, 0}, {0, 1}});
  const std::string design = f.spool + "/../reasons.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));
  // The folder "missing" is never created, so the run fails on opening its output, and the reason
  // must reach the request as the system's text for ENOENT.
  const OutputRequest r = odtest::Request(design, f.out + "/missing", 2);
  ASSERT_EQ(odtest::RunRequest(f.spool, r), 1);
  OutputRequest back{};
  const std::string bytes = testsupport::ReadFile(f.spool + "/00000000.zko");
  ASSERT_EQ(bytes.size(), sizeof back);
  std::memcpy(&back, bytes.data(), sizeof back);
  EXPECT_EQ(back.status, OUTPUT_FAILED);
  EXPECT_STREQ(back.status_text, std::strerror(ENOENT));
}
