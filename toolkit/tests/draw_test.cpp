// Drawing: colours, dashes, shapes, text measuring and cutting, image buffers,
// icons and cursors, checked through the pixels of the backing surface.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/osring.h"
#include "toolkit/tests/xwtest.h"
#include "toolkit/xwrows.h"

namespace {

class Drawing : public XwTest {
 protected:
  void SetUp() override {
    XwTest::SetUp();
    main = XwCreate(-215, 0, 0, 200, 100, nullptr);
    XwSet(main);
    XwBox(0, 0, 200, 100, 0xFFFFFF);
  }
  int64_t Px(int x, int y) { return XwReadPixel(main, x, y); }
  XwWindow* main = nullptr;
};

TEST_F(Drawing, ColourWordIsBlueGreenRed) {
  XwSetColor(0x0000FF);
  XwFillRect(10, 10, 5, 5);
  EXPECT_EQ(Px(10, 10), 0x0000FF);  // pure red
  XwBox(20, 10, 5, 5, 0xFF0000);
  EXPECT_EQ(Px(24, 14), 0xFF0000);
  EXPECT_EQ(Px(25, 14), 0xFFFFFF);  // the rectangle ends where it should
}

TEST_F(Drawing, RectOutlineCoversItsEdgePixels) {
  XwSetColor(0);
  XwDrawRect(10, 10, 6, 4);
  EXPECT_EQ(Px(10, 10), 0);
  EXPECT_EQ(Px(15, 13), 0);
  EXPECT_EQ(Px(12, 11), 0xFFFFFF);  // inside stays
  EXPECT_EQ(Px(16, 13), 0xFFFFFF);
  EXPECT_EQ(Px(15, 14), 0xFFFFFF);
}

TEST_F(Drawing, DashesAlternateTwoColoursFromTheOffset) {
  const char pattern[] = {4, 4, 0};
  struct Case {
    float offset;
    int first_black;  // x of the first black pixel of the run at 0
  } cases[] = {{0, 0}, {2, 0}, {4, 4}};
  for (const Case& c : cases) {
    XwBox(0, 0, 200, 100, 0x00FF00);
    XwSetDashes(pattern, c.offset, 0x000000, 0xFFFFFF);
    XwDrawLine(0, 20, 31, 20);
    std::string seen;
    for (int x = 0; x < 16; x++) seen += Px(x, 20) == 0 ? 'B' : Px(x, 20) == 0xFFFFFF ? 'W' : '?';
    std::string expect = c.offset == 0   ? "BBBBWWWWBBBBWWWW"
                         : c.offset == 2 ? "BBWWWWBBBBWWWWBB"
                                         : "WWWWBBBBWWWWBBBB";
    EXPECT_EQ(seen, expect) << "offset " << c.offset;
  }
  XwSetDashes(nullptr, 0, 0, 0);
  XwSetColor(0x0000FF);
  XwDrawLine(0, 30, 15, 30);
  for (int x = 0; x < 16; x++) EXPECT_EQ(Px(x, 30), 0x0000FF);
}

TEST_F(Drawing, EllipseAndPolygon) {
  XwSetColor(0xFF0000);
  XwFillEllipse(100, 10, 40, 20);
  EXPECT_EQ(Px(120, 20), 0xFF0000);
  EXPECT_EQ(Px(100, 10), 0xFFFFFF);  // corner of the box is outside
  const int16_t tri[] = {10, 50, 50, 50, 10, 90};
  XwFillPolygon(tri, 3);
  EXPECT_EQ(Px(15, 55), 0xFF0000);
  EXPECT_EQ(Px(45, 85), 0xFFFFFF);
}

TEST_F(Drawing, ClearUsesBrushOrBackgroundOrLeavesIt) {
  main->brush = 0;
  main->background = XC_NONE;
  XwBox(0, 0, 10, 10, 0x123456);
  XwClear(0, 0, 10, 10);
  EXPECT_EQ(Px(5, 5), 0x123456);
  uint32_t c = 0x00FF00;
  XwSetGround(main, &c, 0);
  XwClear(0, 0, 0, 0);
  EXPECT_EQ(Px(199, 99), 0x00FF00);
  XwSetGround(main, nullptr, 2);
  EXPECT_EQ(main->brush, 1);
  XwClear(0, 0, 5, 5);
  EXPECT_EQ(Px(1, 1), XwBrushColour(1));
}

TEST_F(Drawing, HoleFillsInsideOrLeavesIt) {
  XwDrawHole(10, 10, 20, 20, 0x0000FF);
  EXPECT_EQ(Px(20, 20), 0x0000FF);
  XwBox(40, 10, 20, 20, 0x00FF00);
  XwDrawHole(40, 10, 20, 20, XC_NONE);
  EXPECT_EQ(Px(50, 20), 0x00FF00);
}

// ---------------------------------------------------------------------------
// Text

TEST_F(Drawing, TextWidthTrimAndFit) {
  const char* text = "Colourway report";
  int full = XwTextWidth(nullptr, text);
  EXPECT_GT(full, 50);
  EXPECT_EQ(XwTextWidth(nullptr, ""), 0);
  EXPECT_STREQ(XwTextTrim(nullptr, "", 100), "");
  EXPECT_STREQ(XwTextTrim(nullptr, text, full + 1), text);
  EXPECT_STREQ(XwTextTrim(nullptr, "W", 1), "");
  // the longest leading part that is narrower than the width
  std::string cut = XwTextTrim(nullptr, text, full / 2);
  ASSERT_FALSE(cut.empty());
  EXPECT_LT(XwTextWidth(nullptr, cut.c_str()), full / 2);
  std::string longer = std::string(text, cut.size() + 1);
  EXPECT_GE(XwTextWidth(nullptr, longer.c_str()), full / 2);
  // a fitting text comes back whole
  EXPECT_STREQ(XwTextFit(nullptr, text, full + 7), text);
}

TEST_F(Drawing, FitCutsInTheMiddle) {
  const char* ten = "ABCDEFGHIJ";
  // just narrow enough that the whole text does not fit but the first try does
  std::string first = "ABCD...GHIJ";
  int w = XwTextWidth(nullptr, first.c_str()) + 7;
  ASSERT_GE(XwTextWidth(nullptr, ten), w - 6);
  EXPECT_EQ(std::string(XwTextFit(nullptr, ten, w)), first);
  EXPECT_STREQ(XwTextFit(nullptr, "ABCD", 5), "");  // four characters that do not fit
  std::string tiny = XwTextFit(nullptr, "A long long file name.xpf", 40);
  if (!tiny.empty()) {
    EXPECT_NE(tiny.find("..."), std::string::npos);
    EXPECT_LT(XwTextWidth(nullptr, tiny.c_str()), 34);
  }
}

// Columns that hold any non-white pixel in rows y0..y1.
static void InkColumns(XwWindow* w, int x0, int x1, int y0, int y1, int* left, int* right) {
  *left = -1;
  *right = -1;
  for (int x = x0; x < x1; x++)
    for (int y = y0; y < y1; y++)
      if (XwReadPixel(w, x, y) != 0xFFFFFF) {
        if (*left < 0) *left = x;
        *right = x;
        break;
      }
}

TEST_F(Drawing, TextAlignsInItsBox) {
  int l, r;
  XwDrawText(nullptr, XT_RIGHT, 0, 0, 100, 30, "Ink", 0, XC_NONE);
  InkColumns(main, 0, 100, 0, 30, &l, &r);
  int tw = XwTextWidth(nullptr, "Ink");
  EXPECT_NEAR(r, 100 - 5, 2);       // right end 5 pixels from the box's right edge
  EXPECT_NEAR(l, 100 - 5 - tw, 2);
  XwBox(0, 0, 200, 100, 0xFFFFFF);
  XwDrawText(nullptr, XT_LEFT, 0, 0, 100, 30, "Ink", 0, XC_NONE);
  InkColumns(main, 0, 100, 0, 30, &l, &r);
  EXPECT_NEAR(l, 5, 2);
  // a text wider than the box is trimmed first, so it never starts left of it
  XwBox(0, 0, 200, 100, 0xFFFFFF);
  XwDrawText(nullptr, 0, 50, 40, 60, 30, "A very long text that does not fit", 0, XC_NONE);
  InkColumns(main, 0, 200, 40, 70, &l, &r);
  EXPECT_GE(l, 50);
  EXPECT_LE(r, 110);
}

TEST_F(Drawing, TextBackgroundFillsTheBox) {
  XwDrawText(nullptr, 0, 10, 10, 80, 20, "x", 0, 0xFF0000);
  EXPECT_EQ(Px(11, 11), 0xFF0000);
  EXPECT_EQ(Px(89, 29), 0xFF0000);
  EXPECT_EQ(Px(90, 29), 0xFFFFFF);
}

TEST_F(Drawing, FontsFromXNamesAndMetrics) {
  XwFont* f = XwLoadFont("-*-helvetica-bold-i-narrow-*-14-*-*-*-*-*-*-*");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->flags, XWF_FLAG_BOLD | XWF_FLAG_ITALIC);  // bold is never narrow
  EXPECT_EQ(f->size, 14);
  EXPECT_GT(f->ascent, 5);
  EXPECT_GT(f->descent, 0);
  EXPECT_EQ(XwLoadFont("-*-helvetica-bold-i-narrow-*-14-*-*-*-*-*-*-*"), f);
  char part[XW_TEXT_BUFFER];
  GetFontParm("-a-b-c-", 2, part);
  EXPECT_STREQ(part, "b");
  GetFontParm("-a-b", 5, part);
  EXPECT_STREQ(part, "");
  ASSERT_NE(XWF_NORMAL, nullptr);
  ASSERT_NE(XWF_BOLD, nullptr);
  EXPECT_GT(XwTextWidth(XWF_BOLD, "Mmmm"), XwTextWidth(XWF_NARROW, "Mmmm"));
}

TEST(MacRoman, ConvertsBothWays) {
  char utf8[64], mac[64];
  XwMacRomanToUtf8("Caf\x8E \xA5 \xDB", utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "Caf\xC3\xA9 \xE2\x80\xA2 \xE2\x82\xAC");
  XwUtf8ToMacRoman(utf8, mac, sizeof mac);
  EXPECT_STREQ(mac, "Caf\x8E \xA5 \xDB");
  XwUtf8ToMacRoman("\xE4\xB8\xAD\xC3", mac, sizeof mac);  // not in Mac Roman, then cut
  EXPECT_STREQ(mac, "?");
  XwMacRomanToUtf8("\x8E\x8E\x8E", utf8, 5);  // only whole characters fit
  EXPECT_STREQ(utf8, "\xC3\xA9\xC3\xA9");
}

// ---------------------------------------------------------------------------
// Image buffers

TEST_F(Drawing, ImageBufferLandsAtTheRightPlaceAndColour) {
  XwImage* img = XwAllocImage(4, 3);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XwImageWidth(img), 4);
  EXPECT_EQ(XwImageHeight(img), 3);
  for (int i = 0; i < 12; i++) img[i] = 0x000000 + static_cast<uint32_t>(i) * 0x010203;
  img[0] = 0x0000FF;   // red
  img[5] = 0x00FF00;   // (1, 1) green
  img[11] = 0xFF0000;  // (3, 2) blue
  XwPutImage(0, 0, 50, 20, 4, 3, img);
  EXPECT_EQ(Px(50, 20), 0x0000FF);
  EXPECT_EQ(Px(51, 21), 0x00FF00);
  EXPECT_EQ(Px(53, 22), 0xFF0000);
  EXPECT_EQ(Px(54, 22), 0xFFFFFF);
  // a source rectangle past the edges draws only what is inside
  XwBox(0, 0, 200, 100, 0xFFFFFF);
  XwPutImage(2, 1, 10, 10, 100, 100, img);
  EXPECT_EQ(Px(11, 10), 0x000000 + 7 * 0x010203);
  EXPECT_EQ(Px(11, 11), 0xFF0000);
  EXPECT_EQ(Px(12, 10), 0xFFFFFF);
  EXPECT_EQ(Px(10, 12), 0xFFFFFF);
  XwBox(0, 0, 200, 100, 0xFFFFFF);
  XwPutImage(4, 0, 10, 10, 4, 3, img);  // source x at the buffer width: nothing
  XwPutImage(0, 0, 10, 10, 4, 3, nullptr);
  EXPECT_EQ(Px(10, 10), 0xFFFFFF);
  XwFreeImage(img);
  XwFreeImage(nullptr);
}

// Every width up to a few 64-byte lines and every start alignment, with the
// top byte set and unset, stored through the cache and past it, copied and
// written as direct rows: each pixel shows its own colour and nothing past
// the row's end is touched.
TEST_F(Drawing, ImageRowsOfEveryWidthAndAlignmentKeepEachPixel) {
  const int64_t stream_before = XwStreamPixels;
  std::vector<uint32_t> pixels(81);
  for (const int64_t stream : {stream_before, int64_t{0}}) {
    XwStreamPixels = stream;
    for (const bool direct : {false, true}) {
      for (int width = 1; width <= 80; width++) {
        for (int x0 = 0; x0 < 8; x0++) {
          for (int i = 0; i < width; i++)
            pixels[static_cast<size_t>(i)] = (static_cast<uint32_t>(width * 131 + x0 * 17 + i) * 2654435761u) |
                                             (i % 3 == 0 ? 0xFF000000u : 0u);
          XwBox(0, 0, 200, 100, 0x123456);
          if (direct) {
            XwDirect d;
            ASSERT_EQ(XwDirectBegin(x0, 7, width, 1, &d), 1);
            EXPECT_EQ(d.stream, stream == 0);
            XwDirectRow(&d, 0, pixels.data());
            OS_StreamFence();
            XwDirectEnd(&d);
          } else {
            XwPutImageData(x0, 7, width, 1, pixels.data());
          }
          for (int x = 0; x < width + 2; x++) {
            const int64_t want = x < width ? pixels[static_cast<size_t>(x)] & 0xFFFFFF : 0x123456;
            ASSERT_EQ(Px(x0 + x, 7), want) << width << " at " << x0 << "+" << x << (direct ? " direct" : "")
                                           << (stream == 0 ? " streamed" : "");
          }
        }
      }
    }
  }
  XwStreamPixels = stream_before;
}

TEST_F(Drawing, ImageIntoVirtualWindowRespectsOriginAndClip) {
  XwWindow* view = XwCreate(main, 100, 50, 20, 20, nullptr);
  XwShow(view, 1);
  XwImage* img = XwAllocImage(40, 40);
  for (int i = 0; i < 1600; i++) img[i] = 0x00FF00;
  XwSet(view);
  XwPutImage(0, 0, -5, -5, 40, 40, img);
  EXPECT_EQ(Px(100, 50), 0x00FF00);
  EXPECT_EQ(Px(119, 69), 0x00FF00);
  EXPECT_EQ(Px(120, 69), 0xFFFFFF);
  EXPECT_EQ(Px(99, 50), 0xFFFFFF);
  // the main window does not draw over its shown virtual child
  XwSet(main);
  for (int i = 0; i < 1600; i++) img[i] = 0x0000FF;
  XwPutImage(0, 0, 90, 40, 40, 40, img);
  EXPECT_EQ(Px(90, 40), 0x0000FF);
  EXPECT_EQ(Px(110, 60), 0x00FF00);
  XwFreeImage(img);
}

TEST_F(Drawing, AllocImageZeroTakesTheWindowSize) {
  XwImage* img = XwAllocImage(0, 0);
  EXPECT_EQ(XwImageWidth(img), 200);
  EXPECT_EQ(XwImageHeight(img), 100);
  img = XwReallocImage(img, 3, 2);
  EXPECT_EQ(XwImageWidth(img), 3);
  XwFreeImage(img);
  EXPECT_EQ(XwAllocImage(-1, 5), nullptr);
  EXPECT_EQ(XwAllocImage(XW_IMAGE_SIDE_MAX + 1, 5), nullptr);
}

// A runner that takes the pieces last first, each on a thread of its own, and
// notes the rows it was given.
int runner_rows = 0;
void ReversedThreads(int n, int grain, XwRangeFunction fn, void* ctx) {
  runner_rows += n;
  std::vector<std::thread> threads;
  for (int hi = n; hi > 0; hi -= grain) threads.emplace_back(fn, ctx, std::max(0, hi - grain), hi);
  for (std::thread& t : threads) t.join();
}

TEST_F(Drawing, LargeImageCopiedOnTheRunnerGivesTheSamePixels) {
  const int w = 700, h = 260;  // large enough to be shared out
  XwWindow* big = XwCreate(-215, 0, 0, w + 20, h + 20, nullptr);
  XwSet(big);
  XwImage* img = XwAllocImage(w + 3, h);
  for (int i = 0; i < (w + 3) * h; i++) img[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF;
  auto draw = [&](XwRangeRunner runner) {
    XwBox(0, 0, w + 20, h + 20, 0x00FF00);
    XwSetRangeRunner(runner);
    XwPutImage(3, 0, 7, 5, w, h, img);
    XwSetRangeRunner(nullptr);
    std::vector<int64_t> seen;
    for (int y = 0; y < h + 20; y++)
      for (int x = 0; x < w + 20; x++) seen.push_back(XwReadPixel(big, x, y));
    return seen;
  };
  const std::vector<int64_t> alone = draw(nullptr);
  runner_rows = 0;
  const std::vector<int64_t> shared = draw(ReversedThreads);
  EXPECT_EQ(runner_rows, h);
  EXPECT_TRUE(alone == shared);
  // Stored past the cache, alone and on the runner.
  const int64_t stream_before = XwStreamPixels;
  XwStreamPixels = 0;
  EXPECT_TRUE(alone == draw(nullptr));
  EXPECT_TRUE(alone == draw(ReversedThreads));
  XwStreamPixels = stream_before;
  EXPECT_EQ(alone[static_cast<size_t>(5) * (w + 20) + 7], img[3]);
  EXPECT_EQ(alone[static_cast<size_t>(h + 4) * (w + 20) + w + 6], img[(h - 1) * (w + 3) + w + 2]);
  EXPECT_EQ(alone[static_cast<size_t>(h + 5) * (w + 20) + 7], 0x00FF00);
  // A small copy stays on the calling thread.
  runner_rows = 0;
  XwSetRangeRunner(ReversedThreads);
  XwPutImage(0, 0, 0, 0, 100, 100, img);
  XwSetRangeRunner(nullptr);
  EXPECT_EQ(runner_rows, 0);
  XwFreeImage(img);
  XwDestroy(big);
}

TEST_F(Drawing, ScrollAreaOnTheRunnerMovesAsAlone) {
  const int w = 1300, h = 240;  // large enough to be shared out, in several column pieces
  XwWindow* big = XwCreate(-215, 0, 0, w + 10, h + 10, nullptr);
  XwSet(big);
  std::vector<uint32_t> picture(static_cast<size_t>(w + 10) * (h + 10));
  for (size_t i = 0; i < picture.size(); i++) picture[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF;
  const struct {
    int dx, dy;
  } moves[] = {{0, 64}, {0, -64}, {0, 1}, {0, -239}, {64, 0}, {-5, 0}, {12, -30}, {-7, 9}};
  for (const auto mv : moves) {
    auto moved = [&](XwRangeRunner runner) {
      XwPutImageData(0, 0, w + 10, h + 10, picture.data());
      XwSetRangeRunner(runner);
      EXPECT_EQ(XwScrollArea(3, 2, w, h, mv.dx, mv.dy), 1);
      XwSetRangeRunner(nullptr);
      std::vector<int64_t> seen;
      for (int y = 0; y < h + 10; y++)
        for (int x = 0; x < w + 10; x++) seen.push_back(XwReadPixel(big, x, y));
      return seen;
    };
    const std::vector<int64_t> alone = moved(nullptr), shared = moved(ReversedThreads);
    ASSERT_TRUE(alone == shared) << mv.dx << ", " << mv.dy;
    // A pixel carried by the move, and one outside the rectangle left alone.
    const int x = 3 + std::max(mv.dx, 0) + 100, y = 2 + std::max(mv.dy, 0);
    EXPECT_EQ(alone[static_cast<size_t>(y) * (w + 10) + x],
              picture[static_cast<size_t>(y - mv.dy) * (w + 10) + x - mv.dx])
        << mv.dx << ", " << mv.dy;
    EXPECT_EQ(alone[1], picture[1]);
  }
  XwDestroy(big);
}

// A virtual window with a ring surface of its own against a plain window of
// the same size given the same drawing: moves of the whole window (the ring's
// start moves, round the ring several times), moves of part of it, the
// uncovered bands drawn anew, drawing of every kind after the moves, a resize
// and the window hidden. The top-level window shows the ring where the
// virtual window is shown.
TEST_F(Drawing, OwnRingSurfaceDrawsAndMovesAsAPlainWindow) {
  const int w = 211, h = 97;  // rows that do not fill the ring's last page
  XwWindow* top = XwCreate(-215, 0, 0, w + 40, h + 50, nullptr);
  XwWindow* ring = XwCreate(top, 10, 20, w, h, nullptr);
  XwShow(ring, 1);
  XwWindow* plain = XwCreate(-215, 0, 0, w, h, nullptr);
  std::vector<uint32_t> picture(static_cast<size_t>(w) * (h + 10));  // bands start up to 1,000 words in
  for (size_t i = 0; i < picture.size(); i++) picture[i] = (static_cast<uint32_t>(i) * 2654435761u) & 0xFFFFFF;
  for (XwWindow* v : {ring, plain}) {
    XwPush(v);
    XwPutImageData(0, 0, w, h, picture.data());
    XwPop();
  }
  ASSERT_EQ(XwOwnSurface(ring), 1);
  auto same = [&](const char* what) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const int64_t want = XwReadPixel(plain, x, y);
        ASSERT_EQ(XwReadPixel(ring, x, y), want) << what << " at (" << x << ", " << y << ")";
        ASSERT_EQ(XwReadPixel(top, x + 10, y + 20), want) << what << " on the top-level window";
      }
  };
  same("as made");
  const struct {
    int x, y, w, h, dx, dy;
  } moves[] = {{0, 0, w, h, 64, 0},  {0, 0, w, h, 0, 40},  {0, 0, w, h, -7, -9}, {0, 0, w, h, 0, -96},
               {0, 0, w, h, 210, 0}, {5, 3, 100, 50, 4, 2}, {0, 0, w, h, -64, 33}, {0, 0, w, h, 1, 1}};
  int seed = 1;
  for (int round = 0; round < 6; round++)
    for (const auto mv : moves) {
      for (XwWindow* v : {ring, plain}) {
        XwPush(v);
        XwSetRangeRunner(round % 2 ? ReversedThreads : nullptr);
        ASSERT_EQ(XwScrollArea(mv.x, mv.y, mv.w, mv.h, mv.dx, mv.dy), 1);
        XwSetRangeRunner(nullptr);
        // The uncovered bands drawn anew.
        const int bx = mv.dx > 0 ? mv.x : mv.x + mv.w + mv.dx, bw = std::abs(mv.dx);
        const int by = mv.dy > 0 ? mv.y : mv.y + mv.h + mv.dy, bh = std::abs(mv.dy);
        if (bw > 0) XwPutImageRows(bx, mv.y, bw, mv.h, picture.data() + seed, static_cast<size_t>(w));
        if (bh > 0) XwPutImageRows(mv.x, by, mv.w, bh, picture.data() + 2 * seed, static_cast<size_t>(w));
        XwPop();
      }
      seed = (seed * 7 + 3) % 500;
      same("after a move");
      if (HasFatalFailure()) return;
    }
  // Drawing of every kind after the moves.
  std::vector<uint32_t> row(static_cast<size_t>(w), 0x00FF7F);
  for (XwWindow* v : {ring, plain}) {
    XwPush(v);
    XwBox(3, 4, 50, 60, 0x336699);
    XwSetColor(0x0000FF);
    XwDrawLine(0, 0, w - 1, h - 1);
    XwPutImageData(100, 10, 20, 5, picture.data());
    XwDirect d;
    ASSERT_EQ(XwDirectBegin(10, 70, 150, 3, &d), 1);
    for (int k = 0; k < 3; k++) XwDirectRow(&d, k, row.data());
    XwDirectEnd(&d);
    XwPop();
  }
  same("drawn after the moves");
  // A resize keeps what fits; what it adds is drawn anew.
  XwMove(ring, 10, 20, w - 31, h - 17);
  for (int y = 0; y < h - 17; y++)
    for (int x = 0; x < w - 31; x++) ASSERT_EQ(XwReadPixel(ring, x, y), XwReadPixel(plain, x, y)) << x << ", " << y;
  XwMove(ring, 10, 20, w, h);
  XwPush(ring);
  XwPutImageData(0, 0, w, h, picture.data());
  XwPush(plain);
  XwPutImageData(0, 0, w, h, picture.data());
  XwPop();
  XwPop();
  same("resized");
  XwPush(ring);
  ASSERT_EQ(XwScrollArea(0, 0, w, h, 0, 50), 1);
  XwPop();
  EXPECT_EQ(XwReadPixel(ring, 0, 60), picture[10 * w]);
  // Hidden, the window no longer covers the top-level window.
  XwShow(ring, 0);
  XwPush(top);
  XwBox(0, 0, w + 40, h + 50, 0x00AA00);
  XwPop();
  EXPECT_EQ(XwReadPixel(top, 30, 40), 0x00AA00);
  XwDestroy(plain);
  XwDestroy(top);
}

TEST_F(Drawing, PutImageDataDrawsABlock) {
  uint32_t block[6] = {0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000};
  XwPutImageData(5, 5, 3, 2, block);
  EXPECT_EQ(Px(7, 5), 0x0000FF);
  EXPECT_EQ(Px(5, 6), 0xFF0000);
}

// ---------------------------------------------------------------------------
// Icons and cursors

TEST_F(Drawing, IconTilesFromTheBottomAndClipsTheTop) {
  static const uint8_t rows[4] = {0x01, 0x02, 0x04, 0x08};  // a 4 x 4 diagonal
  static XwIcon icon = {4, 4, nullptr, rows};  // its drawing cache lives as long as the program
  XwDrawIcon(&icon, 10, 10, 8, 6, 0x000000, 0x0000FF);  // two columns, 1.5 rows
  // lower row whole: rows 12..15 of the window
  EXPECT_EQ(Px(10, 12), 0x000000);
  EXPECT_EQ(Px(13, 15), 0x000000);
  EXPECT_EQ(Px(14, 12), 0x000000);  // second column
  EXPECT_EQ(Px(11, 12), 0x0000FF);  // clear bit in the background colour
  // upper row shows only the lower half of its copies: rows 10..11 = icon rows 2..3
  EXPECT_EQ(Px(12, 10), 0x000000);
  EXPECT_EQ(Px(10, 10), 0x0000FF);
  EXPECT_EQ(Px(10, 9), 0xFFFFFF);   // nothing above the box
  XwBox(0, 0, 200, 100, 0xFFFFFF);
  XwDrawIcon(&icon, 10, 10, 0, 0, 0x000000, XC_NONE);  // transparent clear bits
  EXPECT_EQ(Px(10, 10), 0x000000);
  EXPECT_EQ(Px(11, 10), 0xFFFFFF);
}

TEST_F(Drawing, CursorTableAndSetCursor) {
  XwSetCursor(main, 7);
  EXPECT_EQ(main->cursor, XWcursors[7]);
  for (int index : {0, 21, -3}) {
    XwSetCursor(main, index);
    EXPECT_EQ(main->cursor, XWcursors[0]) << index;
  }
  for (int i = 0; i <= 18; i++) EXPECT_NE(XWcursors[i], nullptr) << i;
  EXPECT_EQ(XWcursors[19], nullptr);
  XwSetCursor(nullptr, 3);
}

TEST(CursorPixels, ShapeWinsOverOutlineAndTheRestIsClear) {
  XwCursorBitmap b{};
  b.red = 255;
  b.ored = b.ogreen = b.oblue = 255;
  b.width = 4;
  b.height = 2;
  b.planes[0] = 0x01;         // shape: pixel 0
  b.planes[1] = 0x03;         // outline (from bit 8): pixels 0 and 1
  uint32_t out[8];
  XwCursorPixels(&b, out);
  EXPECT_EQ(out[0], 0xFFFF0000u);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  EXPECT_EQ(out[2], 0u);
  XwCursorPixels(&ArrowCursor, nullptr);
}

TEST_F(Drawing, CursorBitmapsHaveTheirHotSpotsAndShapes) {
  EXPECT_EQ(SizeSE.hotx, 14);
  EXPECT_EQ(SizeSE.hoty, 14);
  EXPECT_EQ(SizeN.hotx, 9);
  EXPECT_EQ(ArrowCursor.red, 255);
  uint32_t px[256];
  XwCursorPixels(&NullCursor, px);
  for (uint32_t p : px) EXPECT_EQ(p, 0u);
  XwCursorPixels(&ArrowCursor, px);
  EXPECT_EQ(px[1 * 16 + 1], 0xFFFF0000u);  // the tip at the hot spot
}

}  // namespace

namespace {

using Theme = Drawing;

TEST_F(Theme, SeparatorsAndTablesLandOnTheirLines) {
  main->background = 0xFFFFFF;
  main->brush = 0;
  const int widths[] = {30, 40, 0};
  XwDrawTable(10, 10, 2, 20, widths);  // rows at y 10, 30, 50; columns at x 10, 40, 80
  EXPECT_NE(Px(25, 9), 0xFFFFFF);      // horizontal separator: dark row y - 1, light row y
  EXPECT_NE(Px(25, 29), 0xFFFFFF);
  EXPECT_NE(Px(79, 20), 0xFFFFFF);     // vertical separator: dark column x - 1
  EXPECT_EQ(Px(25, 20), 0xFFFFFF);     // inside a cell
  EXPECT_EQ(Px(60, 45), 0xFFFFFF);
  EXPECT_EQ(Px(25, 51), 0xFFFFFF);     // below the last line
}

TEST_F(Theme, ProgressFillsItsShareOfTheTrack) {
  XwDrawProgress(20, 20, 108, 10, 50);  // range 0..100
  int filled = 0;
  for (int x = 20; x < 128; x++) filled += Px(x, 25) == (CL_HILIGHT & 0xFFFFFF);
  EXPECT_NEAR(filled, 53, 2);
  XwDrawProgress(20, 20, 108, 10, 1000);  // past the end: full
  filled = 0;
  for (int x = 20; x < 128; x++) filled += Px(x, 25) == (CL_HILIGHT & 0xFFFFFF);
  EXPECT_NEAR(filled, 106, 1);
}

TEST_F(Theme, FitKeepsCuttingUntilItFits) {
  const char* name = "Spring collection colourway 12 final.xpf";
  for (int width : {60, 90, 140, 200}) {
    std::string fit = XwTextFit(nullptr, name, width);
    if (fit.empty()) continue;
    EXPECT_LT(XwTextWidth(nullptr, fit.c_str()), width - 6) << width;
    EXPECT_EQ(fit.compare(0, 2, "Sp"), 0) << fit;  // keeps the head
    EXPECT_EQ(fit.substr(fit.size() - 3), "xpf") << fit;  // and the tail
  }
  EXPECT_FALSE(std::string(XwTextFit(nullptr, name, 90)).empty());
}

}  // namespace
