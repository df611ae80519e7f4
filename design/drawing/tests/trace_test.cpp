// Region contour tracing: the boundary chain and its corners on small
// regions of every image kind, the region's rules, the chain freed between
// traces, and a region that never closes in the repeat view.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/drawing/contour_trace.h"
#include "design/drawing/drawing_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"

namespace {

using P = std::vector<std::pair<int, int>>;

// An indexed 8-bit image drawn from rows of characters: '.' 0, digits their value.
void Draw(const std::vector<const char*>& rows, int type = IMG_TYPE_INDEXED) {
  const int w = static_cast<int>(std::strlen(rows[0])), h = static_cast<int>(rows.size());
  storetest::NewImage(w, h, 256, 0, 9);
  Image.image_type = static_cast<uint8_t>(type);
  for (int y = 0; y < h; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      const char c = rows[static_cast<size_t>(y)][x];
      row[static_cast<size_t>(x)] = c == '.' ? 0 : static_cast<uint32_t>(c - '0');
    }
    ISL_store(y, -1, row.data());
  }
}

P Points(VertexRec* v, int n) {
  P out;
  for (int i = 0; i < n; ++i) out.emplace_back(v[i].x, v[i].y);
  std::free(v);
  return out;
}

std::vector<int16_t> Chain() {
  std::vector<int16_t> out;
  for (const ContourNode* n = chain; n; n = n->next) out.push_back(n->direction);
  return out;
}

class Contour : public ::testing::Test {
 protected:
  void SetUp() override { Contour_Reset(); }
  void TearDown() override {
    Contour_Reset();
    IMG_Reset();
  }
};

TEST_F(Contour, SquareChainAndCorners) {
  Draw({"444..", "444..", "444..", "....."});
  int n = 0;
  VertexRec* v = _get_contour(1, 0, &n);  // clicked in the top row
  EXPECT_EQ(start_x, 0);
  EXPECT_EQ(Chain(), (std::vector<int16_t>{2, 2, 0, 0, 6, 6, 4, 4}));
  ASSERT_EQ(n, 7);
  EXPECT_EQ(Points(v, n), (P{{0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}));
}

TEST_F(Contour, SinglePixelsAndRegionRules) {
  Draw({".....", "..7..", "....."});
  int n = 0;
  VertexRec* v = _get_contour(2, 1, &n);
  EXPECT_EQ(Chain().size(), 1u);
  EXPECT_EQ(Points(v, n), (P{{2, 1}}));
  // Greys: no value lies strictly between half and twice 0, so a click on 0
  // finds nothing and the list is the point right of the click.
  Draw({"....", "....", "...."}, IMG_TYPE_GREYS);
  v = _get_contour(1, 1, &n);
  EXPECT_EQ(Points(v, n), (P{{2, 1}}));
  // Greys within a factor of two belong: 3 and 5 join 4, 9 does not.
  Draw({"34592", "11111"}, IMG_TYPE_GREYS);
  elev = 4;
  const int want[5] = {1, 1, 1, 0, 0};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(in_cont(x, 0), want[x]) << x;
  EXPECT_EQ(in_cont(-1, 0), 0);
  // Full colour: colours nearer than a squared distance of 4,000 belong
  // whatever their index (3,998 is the largest sum of three squares below).
  Draw({"12", "33"}, IMG_TYPE_FULLCOLOR);
  Image.colors[1] = {0, 100, 100, 100};
  Image.colors[2] = {0, 163, 102, 107};  // 3969 + 4 + 49 = 4022
  Image.colors[3] = {0, 160, 120, 100};  // 3600 + 400 = 4000
  elev = 1;
  EXPECT_EQ(in_cont(1, 0), 0);
  EXPECT_EQ(in_cont(0, 1), 0);
  Image.colors[2] = {0, 163, 105, 102};  // 3969 + 25 + 4 = 3998
  EXPECT_EQ(in_cont(1, 0), 1);
}

TEST_F(Contour, ConcaveRegionTracesItsOuterBoundary) {
  Draw({"......", ".1111.", ".1..1.", ".1111.", "......"});
  int n = 0;
  VertexRec* v = _get_contour(3, 1, &n);
  EXPECT_EQ(Points(v, n), (P{{1, 3}, {2, 3}, {4, 3}, {4, 2}, {4, 1}, {3, 1}, {1, 1}}));
  // The next trace starts from a fresh chain: one node for a lone pixel.
  Draw({"...", ".5.", "..."});
  v = _get_contour(1, 1, &n);
  EXPECT_EQ(Chain(), (std::vector<int16_t>{0}));
  std::free(v);
}

TEST_F(Contour, WholeImageRegionAndTheRepeatView) {
  Draw({"1111", "1111", "1111"});
  int n = 0;
  // The start moves to the left edge; the boundary runs round the image and
  // the list ends with the last turn's two points and the start.
  VertexRec* v = _get_contour(2, 1, &n);
  EXPECT_EQ(Chain(), (std::vector<int16_t>{2, 0, 0, 0, 6, 6, 4, 4, 4, 2}));
  EXPECT_EQ(Points(v, n), (P{{0, 2}, {1, 2}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {0, 0}, {0, 1}, {0, 1}}));
  // Outside the image a pixel belongs only through the repeat view's folding.
  Draw({"12", "21"});
  elev = 2;
  EXPECT_EQ(in_cont(-1, 0), 0);
  Image.repeat_view = 1;
  EXPECT_EQ(in_cont(-1, 0), 1);
  EXPECT_EQ(in_cont(2, 1), 1);
  EXPECT_EQ(in_cont(2, 2), 0);
  // The traced region may then reach beyond the tile; the trace still ends.
  v = _get_contour(-1, 0, &n);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[n - 1].x, start_x);
  std::free(v);
  Image.repeat_view = 0;
}

TEST_F(Contour, BandThroughTheRepeatViewIsRefused) {
  // A horizontal band runs on through the folded tiles: its boundary never
  // comes back to the start, and the walk is refused with no chain left.
  Draw({"....", "1111", "...."});
  Image.repeat_view = 1;
  int n = 7;
  EXPECT_EQ(_get_contour(1, 1, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(chain, nullptr);
  Image.repeat_view = 0;
}

#ifdef TRACE_PYTHON
// Outlines of generated regions against scikit-image's find_contours of the
// region's mask at level 0.5: the same polygon up to the half-pixel offset
// (every point of each within 0.75 pixel of the other's edges).
TEST_F(Contour, OutlinesMatchFindContours) {
  std::mt19937 rng(21);
  for (int round = 0; round < 6; ++round) {
    const int W = 40, H = 30;
    std::vector<std::string> rows(static_cast<size_t>(H), std::string(static_cast<size_t>(W), '.'));
    const double cx = 12 + rng() % 16, cy = 10 + rng() % 10, rx = 3 + rng() % 8, ry = 3 + rng() % 6;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double ex = (x - cx) / rx, ey = (y - cy) / ry;
        // An ellipse, with a notch cut into it in odd rounds.
        const bool notch = round % 2 && x > cx && std::abs(y - cy) < ry / 3;
        if (ex * ex + ey * ey <= 1.0 && !notch) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '3';
      }
    std::vector<const char*> ptrs;
    for (const auto& r : rows) ptrs.push_back(r.c_str());
    Draw(ptrs);
    int n = 0;
    VertexRec* v = _get_contour(static_cast<int>(cx), static_cast<int>(cy), &n);
    ASSERT_NE(v, nullptr);
    char path[] = "/tmp/trace_XXXXXX";
    const int fd = mkstemp(path);
    std::string text;
    for (const auto& r : rows) text += r + "\n";
    text += "\n";
    for (int i = 0; i < n; ++i) text += std::to_string(v[i].x) + " " + std::to_string(v[i].y) + "\n";
    std::free(v);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const std::string cmd = std::string(TRACE_PYTHON) + " -c \"" +
        "import sys,numpy as np; from skimage.measure import find_contours;"
        "a,b=open(sys.argv[1]).read().split('\\n\\n');"
        "M=np.array([[c=='3' for c in r] for r in a.split()],dtype=float);"
        "P=np.array([[float(t) for t in l.split()] for l in b.strip().split('\\n')]);"
        "C=max(find_contours(np.pad(M,1),0.5),key=len)[:,::-1]-1;"
        "d=lambda p,A,B:np.min(np.hypot(*(p-(A+np.clip(((p-A)*(B-A)).sum(1)/np.maximum(((B-A)**2).sum(1),1e-9),0,1)[:,None]*(B-A))).T));"
        "seg=lambda Q:(Q,np.roll(Q,-1,0));"
        "A1,B1=seg(P);A2,B2=seg(C);"
        "print(max(max(d(p,A1,B1) for p in C),max(d(p,A2,B2) for p in P)))\" " + path;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    double worst = -1;
    EXPECT_EQ(std::fscanf(p, "%lf", &worst), 1);
    pclose(p);
    unlink(path);
    EXPECT_GE(worst, 0.0) << round;
    EXPECT_LE(worst, 0.75) << round;
  }
}
#endif

}  // namespace
