// The kaleidoscope's tile against numpy's flips of the same source, the
// source rectangle at the edge of the view, and tiles saved at reductions 1
// and 3 read back from their files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/drawing/kaleido.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "zef/zef.h"

namespace {

// numpy's rendering: [fliplr(s), s] over [rot180(s), flipud(s)].
std::vector<uint32_t> NumpyTile(const std::vector<uint32_t>& src, int w, int h) {
  // The source goes to Python through a temporary file as plain text: width, height, then the
  // pixels row by row. mkstemp fills in the X's of path, which is why it is a writable array.
  char path[] = "/tmp/kal_src_XXXXXX";
  const int fd = mkstemp(path);
  std::string text = std::to_string(w) + " " + std::to_string(h);
  for (uint32_t v : src) text += " " + std::to_string(v);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // np.block joins the four flips into one array 2w by 2h, and ravel prints it row by row. A
  // source of one row "a b" gives "b a a b" twice.
  const std::string cmd = std::string(SHAPES_PYTHON) +
                          " -c \"import numpy as np,sys; a=[int(v) for v in open(sys.argv[1]).read().split()];"
                          "w,h=a[0],a[1]; s=np.array(a[2:],dtype=np.uint32).reshape(h,w);"
                          "t=np.block([[np.fliplr(s),s],[np.rot90(s,2),np.flipud(s)]]);"
                          "print(' '.join(str(v) for v in t.ravel()))\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  // If Python cannot start or fails before printing, the result stays empty, so the caller's
  // comparison fails instead of passing unnoticed.
  std::vector<uint32_t> out;
  unsigned long v;
  while (p && std::fscanf(p, "%lu", &v) == 1) out.push_back(static_cast<uint32_t>(v));
  if (p) pclose(p);
  unlink(path);
  return out;
}

TEST(Kaleidoscope, TileIsTheSourceFlippedFourWays) {
  std::mt19937 rng(5);
  // 10 by 30 shows up a swap of width and height that a square source would hide; 1 by 1 is the
  // smallest source, giving four equal pixels.
  for (auto [w, h] : {std::pair{50, 50}, {10, 30}, {80, 80}, {1, 1}}) {
    std::vector<uint32_t> src(static_cast<size_t>(w) * h);
    for (uint32_t& v : src) v = rng() % 200000;  // more than 65,535 colours
    EXPECT_EQ(KAL_Tile(src, w, h), NumpyTile(src, w, h)) << w << "x" << h;
  }
}

TEST(Kaleidoscope, SourcePastTheVisibleViewRepeatsTheLastColumnAndLeavesRowsAtZero) {
  const int stride = 20;
  // Each value tells where it came from: 100611 is row 6, column 11. The buffer is larger than the
  // 12 by 8 view passed below, so reading beyond the view gives a wrong value rather than running
  // off the buffer.
  std::vector<uint32_t> canvas(stride * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < stride; ++x) canvas[y * stride + x] = 100000 + y * 100 + x;
  const auto src = KAL_Source(canvas.data(), stride, 12, 8, 10, 6, 4, 4);
  EXPECT_EQ(src[0], 100000u + 600 + 10);
  EXPECT_EQ(src[1], 100000u + 600 + 11);
  EXPECT_EQ(src[2], 100000u + 600 + 11);  // past column 11: the last visible one again
  EXPECT_EQ(src[4 + 3], 100000u + 700 + 11);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(src[8 + c], 0u);  // rows 8 and 9 are not shown
    EXPECT_EQ(src[12 + c], 0u);
  }
  // A negative corner reads from 0.
  EXPECT_EQ(KAL_Source(canvas.data(), stride, 12, 8, -5, -5, 1, 1)[0], 100000u);
}

// Gives each test a 400 by 300 image with a known colour at every pixel and a temporary directory
// for the saved tiles.
class KaleidoSave : public ::testing::Test {
 protected:
  void SetUp() override {
    SH_InstallModelEvents();
    U_Init();
    KAL_Reset();
    storetest::NewImage(400, 300, 70000);
    Image.state = IMG_STATE_SAVED;
    for (int y = 0; y < 300; ++y) {
      std::vector<uint32_t> row(400);
      for (int x = 0; x < 400; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>((x * 131 + y * 17) % 70000);
      EXP_LineWrite(row.data(), y, 0, 400);
    }
    EXP_Cache(9);
    std::snprintf(dir_, sizeof dir_, "/tmp/kal_XXXXXX");
    ASSERT_NE(mkdtemp(dir_), nullptr);
  }
  void TearDown() override {
    // Gl is global, so a reduction or origin set by one test would otherwise carry over into the
    // next.
    Gl.reduction = 1;
    Gl.origin_x = Gl.origin_y = 0;
    U_Reset();
    NewFreeImage();
    std::string cmd = std::string("rm -rf ") + dir_;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The colour SetUp wrote at (x, y); the two formulas must stay the same.
  uint32_t At(int x, int y) { return static_cast<uint32_t>((x * 131 + y * 17) % 70000); }
  char dir_[64];
};

TEST_F(KaleidoSave, TilesAtReductionsOneAndThree) {
  for (int d : {1, 3}) {
    Gl.reduction = static_cast<uint8_t>(d);
    Gl.origin_x = 6;
    Gl.origin_y = 4;
    const std::string path = std::string(dir_) + "/tile" + std::to_string(d) + ".xpf";
    // The saved size is the size passed times the reduction, while the corner (10, 5) is scaled
    // and added to the view's origin: at reduction 3 the source starts at (36, 19).
    ASSERT_EQ(KAL_SaveTile(path.c_str(), 10, 5, 2 * dimx, 2 * dimy), 0);
    XpfFile* f = XPFOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    const int W = 100 * d, H = 100 * d;
    // The unary plus yields a copy, so EXPECT_EQ binds to a temporary and not to the header field
    // itself.
    EXPECT_EQ(+f->header->width, W);
    EXPECT_EQ(+f->header->height, H);
    EXPECT_EQ(+f->header->repeat_width, 8 * W);
    const int x0 = 6 + 10 * d, y0 = 4 + 5 * d;
    std::vector<uint32_t> row(static_cast<size_t>(W));
    // The outer rows and the two that meet at the fold. At reduction 3, rows 149 and 150 both come
    // from source row 168, and rows 0 and 299 from row 19.
    for (int r : {0, H / 2 - 1, H / 2, H - 1}) {
      ASSERT_EQ(XPFReadLine(f, r, row.data()), 0) << r;
      const int src = r < H / 2 ? y0 + r : y0 + H - 1 - r;
      for (int c : {0, W / 2 - 1}) {
        if (x0 + c >= 400 || src >= 300) continue;
        // The file has the unflipped source at the top left, where KAL_Tile has it at the top
        // right. Repeated, both give the same pattern, shifted by half a tile.
        EXPECT_EQ(row[static_cast<size_t>(c)], At(x0 + c, src)) << d << " " << r << "," << c;
        EXPECT_EQ(row[static_cast<size_t>(W - 1 - c)], At(x0 + c, src)) << d << " " << r << "," << c;
      }
    }
    XPFClose(f);
  }
}

TEST_F(KaleidoSave, CornerSnapsToTheGridWhenSnappingIsOn) {
  ASSERT_NE(Image.extra, nullptr);  // the store's own, zeroed
  Image.extra->grid_step_x = 8;
  Image.extra->grid_step_y = 10;
  Image.extra->grid_y = 3;  // rows 3, 13, 23 ...
  Gl.reduction = 2;
  Gl.origin_x = 5;
  Gl.origin_y = 0;
  struct Case {
    int grid_flags, x0, y0;  // the source corner saved
  } cases[] = {{0, 5 + 2 * 10, 2 * 7}, {1, 24, 13}};
  for (const Case& c : cases) {
    Image.extra->grid_flags = static_cast<uint8_t>(c.grid_flags);
    const std::string path = std::string(dir_) + "/snap" + std::to_string(c.grid_flags) + ".xpf";
    ASSERT_EQ(KAL_SaveTile(path.c_str(), 10, 7, 20, 20), 0);
    XpfFile* f = XPFOpen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint32_t> row(40);
    ASSERT_EQ(XPFReadLine(f, 0, row.data()), 0);
    // The tile is 40 wide, so columns 0 to 19 hold the source unmirrored and can be compared
    // directly.
    for (int col : {0, 7, 19}) EXPECT_EQ(row[static_cast<size_t>(col)], At(c.x0 + col, c.y0)) << c.grid_flags << " " << col;
    XPFClose(f);
  }
}

TEST_F(KaleidoSave, FailedSaveReportsAndKeepsNothingHalfWritten) {
  // The directory "missing" is never created, so the file cannot be opened for writing.
  const std::string path = std::string(dir_) + "/missing/tile.xpf";
  EXPECT_NE(KAL_SaveTile(path.c_str(), 0, 0, 100, 100), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
