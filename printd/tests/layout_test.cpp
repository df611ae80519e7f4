// Page layout and line raster: grid sizes of the scale modes, real size of an
// image without resolution, repeats inside a cell with the brick offset,
// empty cells, boxes over the image, caption templates, caption fonts, and
// the preview variant of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "colorlib/colorlib.h"
#include "printd/printd.h"
#include "zef/sublines.h"
#include "zef/zef.h"
#include "testsupport/pd_testkit.h"

namespace {

// Opens and lays out rq at dpi on its paper, RGB conversion with no curve.
int Open(PrintRequest& rq) {
  PR_Res = rq.dpi;
  PR_Resf = rq.dpi;
  PR_Szx = static_cast<int>(rq.dpi * rq.paper_width / 25.4);
  PR_Szy = static_cast<int>(rq.dpi * rq.paper_height / 25.4);
  SetColorConversion(CV_RGB, 100, 100, 100);
  Pline.assign(PR_Szx + 10, White);
  int code = IM_open(rq, 0);
  if (code == 0) IM_Layout(&rq);
  return code;
}

PdPrinter P() { return pdtest::Printer("Lay", "HP-RTL", "", 'F', ""); }

std::string Image(const char* name, int w, int h, double ppm, int colours = 4) {
  pdtest::Design d = pdtest::Pattern(w, h, colours);
  d.ppm = ppm;
  std::string path = pdtest::TempFolder() + "/" + name;
  EXPECT_TRUE(pdtest::WriteDesign(d, path));
  return path;
}

uint32_t Px(const pdtest::Design& d, int x, int y) {
  const uint8_t* c = &d.palette[d.Colour(x, y) * 4];
  return ConvertColor(c[1], c[2], c[3], 1);
}

TEST(Layout, FitModeOnATwoColumnGrid) {
  PrintRequest rq = pdtest::Request(P(), "x", Image("fit.xpf", 1000, 1000, 10), 210, 297, 300);
  rq.columns = 2;
  rq.colourway[1] = 1;
  rq.gap_x = rq.gap_y = 5;
  rq.image_height = 1;  // fit
  rq.cell_width = 50;    // cleared by the fit mode
  ASSERT_EQ(Open(rq), 0);
  EXPECT_EQ(Page.cell_w, 1210);
  EXPECT_EQ(Page.cell_h, 1210);
  EXPECT_EQ(Page.width, 2479);
  EXPECT_EQ(Page.lines, 1210);
  EXPECT_EQ(rq.cell_width, 0);
  IM_close();
}

TEST(Layout, ImageWithoutResolutionPrintsOnePixelPerDot) {
  pdtest::Design d = pdtest::Pattern(37, 21, 4);
  std::string path = pdtest::TempFolder() + "/real.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(d, path));
  PrintRequest rq = pdtest::Request(P(), "x", path, 100, 100, 300);
  rq.image_height = 0;  // real size
  ASSERT_EQ(Open(rq), 0);
  EXPECT_EQ(Page.cell_w, 37);
  EXPECT_EQ(Page.lines, 21);
  for (int y = 0; y < 21; ++y) {
    ASSERT_EQ(IM_getline(y), 0);
    for (int x = 0; x < 37; ++x) ASSERT_EQ(Pline[x], Px(d, x, y)) << x << "," << y;
  }
  IM_close();
}

TEST(Layout, ImageAtThePrinterResolutionKeepsEveryPixelInPlace) {
  // The page file keeps its resolution in single precision; read back it is
  // slightly off the printer's, which must not shift the page by a dot.
  pdtest::Design d = pdtest::Pattern(37, 21, 4);
  for (int dpi : {72, 180, 300, 360, 400, 600, 720, 1440, 2880}) {
   for (bool tiff : {false, true}) {
    SCOPED_TRACE(std::to_string(dpi) + (tiff ? " dpi, TIFF" : " dpi, indexed"));
    d.ppm = dpi / 25.4;
    std::string path = pdtest::TempFolder() + "/own" + std::to_string(dpi) + (tiff ? ".tif" : ".xpf");
    ASSERT_TRUE(tiff ? pdtest::WriteRGB(d, path) : pdtest::WriteDesign(d, path));
    PrintRequest rq = pdtest::Request(P(), "x", path, 100, 100, dpi);
    rq.image_height = 0;  // real size
    ASSERT_EQ(Open(rq), 0);
    EXPECT_EQ(Page.cell_w, 37);
    EXPECT_EQ(Page.lines, 21);
    for (int y = 0; y < 21; ++y) {
      ASSERT_EQ(IM_getline(y), 0);
      for (int x = 0; x < 37; ++x) ASSERT_EQ(Pline[x], Px(d, x, y)) << x << "," << y;
    }
    IM_close();
   }
  }
}

TEST(Layout, CellLargerThanImageRepeatsItWithTheBrickOffset) {
  // 50 x 50 mm image (10 px/mm) in a 100 x 100 mm cell, brick shift 20.
  pdtest::Design d = pdtest::Pattern(500, 500, 7);
  d.ppm = 10;
  d.brick_shift = 120;  // brick offset 500 - 120 = 380
  std::string path = pdtest::TempFolder() + "/brick.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(d, path));
  PrintRequest rq = pdtest::Request(P(), "x", path, 200, 200, 254);  // 10 dots per mm
  rq.image_height = 0;
  rq.cell_width = rq.cell_height = 100;
  ASSERT_EQ(Open(rq), 0);
  EXPECT_EQ(Page.image_w, 500);
  EXPECT_EQ(Page.cell_w, 1000);
  EXPECT_EQ(Page.cell_h, 1000);
  for (int y : {3, 503}) {
    const int o = y < 500 ? 0 : 380;
    ASSERT_EQ(IM_getline(y), 0);
    for (int x : {0, 119, 120, 499, 500, 777, 999})
      ASSERT_EQ(Pline[x], Px(d, (o + x) % 500, y % 500)) << x << "," << y;
  }
  IM_close();
}

TEST(Layout, EmptyCellStaysWhiteWithoutCaption) {
  pdtest::Design d = pdtest::Pattern(40, 20, 4);
  std::string path = pdtest::TempFolder() + "/empty.xpf";
  ASSERT_TRUE(pdtest::WriteDesign(d, path));
  PrintRequest rq = pdtest::Request(P(), "x", path, 100, 100, 300);
  rq.columns = 2;
  rq.colourway[0] = 0;
  rq.colourway[1] = 1;
  snprintf(rq.caption, sizeof rq.caption, "$p");
  ASSERT_EQ(Open(rq), 0);
  const int pitch = Page.cell_w + Page.box_col + Page.gap_x;
  ASSERT_EQ(Page.caption_h, static_cast<int>(300 * 4 / 25.4));
  for (int y = 0; y < Page.lines; ++y) {
    ASSERT_EQ(IM_getline(y), 0);
    for (int x = 0; x < Page.cell_w; ++x) ASSERT_EQ(Pline[x], White) << x << "," << y;
    if (y < 20) {
      ASSERT_EQ(Pline[pitch + 5], Px(d, 5, y));
    }
  }
  IM_close();
}

TEST(Layout, BoxesOverTheImageKeepThePageWidth) {
  std::string path = Image("boxes.xpf", 300, 300, 0, 3);
  PrintRequest rq = pdtest::Request(P(), "x", path, 200, 100, 300);
  rq.columns = 2;
  rq.colourway[1] = 1;
  rq.box_width = 5;
  rq.box_height = 5;
  ASSERT_EQ(Open(rq), 0);
  const int beside = Page.width;
  EXPECT_EQ(Page.box_col, Page.box_w);
  IM_close();
  rq.boxes_over = 1;
  ASSERT_EQ(Open(rq), 0);
  EXPECT_EQ(Page.width, beside - 2 * Page.box_w);
  // The first box (palette colour 0) covers the right edge of the first image.
  ASSERT_EQ(IM_getline(2), 0);
  const pdtest::Design d = pdtest::Pattern(300, 300, 3);
  EXPECT_EQ(Pline[Page.cell_w - 1], ConvertColor(d.palette[1], d.palette[2], d.palette[3], 1));
  EXPECT_EQ(Pline[Page.cell_w - Page.box_w - 1], Px(d, Page.cell_w - Page.box_w - 1, 2));
  IM_close();
}

// Lines laid straight into any buffer (the stream's batches) equal the lines
// laid one after the other into Pline wherever the layout says its lines are
// complete; layouts with gaps, box columns or empty RGB cells say they are not.
TEST(Layout, CompleteLinesEqualThoseLaidIntoPline) {
  struct Case {
    const char* name;
    bool rgb;
    int columns, gap, box, boxes_over, empty_second;
    bool caption, complete;
  } cases[] = {
      {"single", false, 1, 0, 0, 0, 0, false, true},
      {"grid_caption_boxes_over", false, 3, 0, 5, 1, 1, true, true},
      {"empty_indexed_cell", false, 2, 0, 0, 0, 1, false, true},
      {"rgb_single", true, 1, 0, 0, 0, 0, true, true},
      {"gap", false, 2, 3, 0, 0, 0, false, false},
      {"boxes_beside", false, 2, 0, 5, 0, 0, false, false},
      {"rgb_empty_cell", true, 2, 0, 0, 0, 1, false, false},
  };
  const pdtest::Design d = pdtest::Pattern(60, 40, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = pdtest::TempFolder() + "/" + c.name + ".xpf";
    ASSERT_TRUE(c.rgb ? pdtest::WriteRGB(d, path) : pdtest::WriteDesign(d, path));
    PrintRequest rq = pdtest::Request(P(), "x", path, 40, 60, 300);
    rq.columns = static_cast<uint8_t>(c.columns);
    rq.rows = 2;
    for (int k = 0; k < 2 * c.columns; ++k) rq.colourway[k] = 1;
    if (c.empty_second) rq.colourway[1] = 0;
    rq.gap_x = rq.gap_y = static_cast<uint8_t>(c.gap);
    rq.box_width = rq.box_height = static_cast<uint8_t>(c.box);
    rq.boxes_over = static_cast<uint8_t>(c.boxes_over);
    rq.image_height = 0;
    if (c.caption) snprintf(rq.caption, sizeof rq.caption, "$p $n");
    ASSERT_EQ(Open(rq), 0);
    EXPECT_EQ(IM_LinesComplete(), c.complete);
    if (!IM_LinesComplete()) {
      IM_close();
      continue;
    }
    std::vector<uint32_t> direct(Page.width);
    for (int y = 0; y < Page.lines; ++y) {
      std::fill(direct.begin(), direct.end(), 0xDEADBEEF);
      ASSERT_EQ(IM_LayLine(y, direct.data()), 0);
      ASSERT_EQ(IM_getline(y), 0);
      for (int x = 0; x < Page.width; ++x) ASSERT_EQ(direct[x], Pline[x]) << x << "," << y;
    }
    IM_close();
  }
}

TEST(Layout, CaptionTemplates) {
  std::string path = Image("cap.xpf", 100, 50, 10);
  PrintRequest rq = pdtest::Request(P(), "x", path, 100, 100, 300);
  snprintf(rq.printer, sizeof rq.printer, "Big Plotter");
  ASSERT_EQ(Open(rq), 0);
  char year[8];
  time_t now = time(nullptr);
  strftime(year, sizeof year, "%Y", localtime(&now));
  struct Case {
    const char* templ;
    std::string expected;
  } cases[] = {
      {"$p $y", std::string("Big Plotter ") + year},
      {"a$qb$$c", "abc"},  // a '$' and the character after it disappear
      {"$s mm at $r", "10,5 mm at 10.00"},
      {"$n", "cap"},
      {"$c boxes", "4 boxes"},
  };
  for (const Case& c : cases) {
    snprintf(rq.caption, sizeof rq.caption, "%s", c.templ);
    char out[PD_CAPTION_MAX + 1];
    PD_ExpandCaption(rq, 0, nullptr, out, sizeof out);
    EXPECT_EQ(out, c.expected) << c.templ;
  }
  // The colourway name without parenthesised parts.
  snprintf(rq.caption, sizeof rq.caption, "$v");
  char out[PD_CAPTION_MAX + 1];
  PD_ExpandCaption(rq, 0, "Spring (light (pale)) blue)", out, sizeof out);
  EXPECT_STREQ(out, "Spring  blue");
  IM_close();
}

TEST(Layout, CaptionFontSizesAndDrawing) {
  struct Case {
    int size, height, scale;
  } cases[] = {{35, 35, 1}, {85, 40, 2}, {79, 75, 1}, {2, 0, 1}};
  for (const Case& c : cases) {
    ZFont f = LoadFont(c.size);
    EXPECT_EQ(f.height, c.height) << c.size;
    if (c.height) {
      EXPECT_EQ(f.scale, c.scale) << c.size;
    }
  }
  ZFont f = LoadFont(35);
  std::vector<uint32_t> target(200 * 50, 0);
  DrawFont(f, "H1", 7, -1, 2, 2, target.data(), 200, 50);
  int set = 0;
  for (uint32_t v : target) set += v == 7;
  EXPECT_GT(set, 30);
  EXPECT_EQ(GetFontStringWidth(f, "H1"), f.width['H'] + f.width['1']);
  // A text that starts left of the target draws only what lies inside it.
  std::vector<uint32_t> small(10 * 40, 0);
  DrawFont(f, "HHHH", 7, 9, -f.width['H'] - 3, 0, small.data(), 10, 40);
  // A font file whose bitmaps run past its end is refused.
  std::vector<uint8_t> bytes(2052, 0);
  bytes[0] = 10;
  bytes[4 + 8 * 'A' + 1] = 8;
  bytes[4 + 8 * 'A' + 3] = 10;
  ZFont bad;
  EXPECT_EQ(PD_ParseFont(bytes, &bad), 0);
  bytes.resize(2062);
  EXPECT_EQ(PD_ParseFont(bytes, &bad), 1);
}

TEST(Layout, PreviewFrameScalesThePage) {
  std::string path = Image("prev.xpf", 50, 50, 0);
  PrintRequest rq = pdtest::Request(P(), "x", path, 210, 297, 300);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  int result = 1;
  std::thread server([&] { result = CreateLayout(sv[1], sv[1], 1); });
  uint32_t frame[2] = {400, 300};
  ASSERT_EQ(write(sv[0], &rq, sizeof rq), static_cast<ssize_t>(sizeof rq));
  ASSERT_EQ(write(sv[0], frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  uint32_t reply[2];
  ASSERT_EQ(PD_ReadFd(sv[0], reply, sizeof reply), 8);
  std::vector<uint32_t> lines(static_cast<size_t>(reply[0]) * reply[1]);
  ASSERT_EQ(PD_ReadFd(sv[0], lines.data(), lines.size() * 4), static_cast<int>(lines.size() * 4));
  server.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(PR_Szx, 212);
  EXPECT_EQ(PR_Szy, 300);
  EXPECT_EQ(PR_Res, 25);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

namespace {

// A three-colour design with one colourway: a colour given as RGB bytes
// without a code, one whose code holds a "|", and one given as L*a*b*.
std::string ColourwayDesign() {
  std::string path = pdtest::TempFolder() + "/ways.xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return {};
  XpfImageHeader h{};
  h.width = 30;
  h.height = 10;
  h.repeat_width = 30;
  h.repeat_height = 10;
  h.colors = 3;
  h.resolution = 10;
  h.size_class = 6;
  h.image_type = 3;
  uint8_t colours[12] = {0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90};
  ZefChartEntry entries[3] = {};
  entries[0].flags = 1;  // RGB bytes in the data
  entries[0].data[0] = 255;
  entries[1].red = 1, entries[1].green = 2, entries[1].blue = 3;
  snprintf(entries[1].name, sizeof entries[1].name, "AB12|CD");
  entries[2].flags = 2;  // L*a*b*: far outside any printer's gamut
  const float lab[3] = {50, 127, -127};
  std::memcpy(entries[2].data, lab, sizeof lab);
  XpfColorway way{};
  snprintf(way.name, sizeof way.name, "Summer (test)");
  way.count = 3;
  way.colors = entries;
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 && XPFSetField(f, XPF_FIELD_COLORS, colours, 3) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORWAYS, &way, 1) == 0;
  std::vector<uint32_t> row(30);
  for (int y = 0; ok && y < 10; ++y) {
    for (int x = 0; x < 30; ++x) row[x] = static_cast<uint32_t>(x % 3);
    ok = XPFWriteLine(f, row.data()) == 0;
  }
  return XPFClose(f) == 0 && ok ? path : std::string();
}

TEST(Colourways, MapsBoxesAndCodesOfAColourway) {
  std::string path = ColourwayDesign();
  ASSERT_FALSE(path.empty());
  PrintRequest rq = pdtest::Request(P(), "x", path, 100, 100, 300);
  rq.box_width = rq.box_height = 5;
  // A measured printer: a 3 x 3 x 3 gamut of sRGB colours.
  int srgb = CCS_Load("Generic sRGB");
  ASSERT_GT(srgb, 0);
  CalibrationSample samples[27] = {};
  CCS_InitSamples(3, 0, samples);
  for (CalibrationSample& s : samples) CCS_rgb_to_lab(srgb, s.R, s.G, s.B, &s.L, &s.a, &s.b);
  CCS_Unload(srgb);
  int cms = CCS_Create(3, 0, samples);
  ASSERT_GT(cms, 0);
  PR_Res = 300;
  PR_Resf = 300;
  PR_Szx = PR_Szy = 1181;
  SetColorConversion(CV_RGB, 100, 100, 100);
  Pline.assign(PR_Szx + 10, White);
  ASSERT_EQ(IM_open(rq, cms), 0);
  IM_Layout(&rq);
  const char* code;
  uint32_t colour;
  // RGB bytes without a code: the base-28 code of the data, bare.
  EXPECT_EQ(IM_BoxCode(1, 0, &code, &colour), 0);
  EXPECT_STREQ(code, "W57XP");
  EXPECT_EQ(colour, ConvertColor(255, 0, 0, 1));
  // Its own code text, two lines in the box.
  EXPECT_EQ(IM_BoxCode(1, 1, &code, &colour), 0);
  EXPECT_STREQ(code, "AB12|CD");
  // L*a*b* outside the gamut: flagged, its code from the converted RGB.
  EXPECT_EQ(IM_BoxCode(1, 2, &code, &colour), 1);
  EXPECT_EQ(code[0], '(');
  // The image's colour 0 prints in colourway colour 0.
  ASSERT_EQ(IM_getline(0), 0);
  EXPECT_EQ(Pline[0], ConvertColor(255, 0, 0, 1));
  char text[PD_CAPTION_MAX + 1];
  snprintf(rq.caption, sizeof rq.caption, "$v");
  PD_ExpandCaption(rq, 0, "Summer (test)", text, sizeof text);
  EXPECT_STREQ(text, "Summer ");
  IM_close();
  CCS_Unload(cms);
}

}  // namespace

namespace {

// A native page file of width x height in the given size class, its values
// in runs of nine, a few of them at or past the colour count (damaged
// indices) and, in a masked class, every other band of fifty columns with
// its mask bit; with colourways (each colour given as RGB bytes) when asked,
// and one row whose first sub-line falls a pixel short when asked.
struct NativeCase {
  const char* name;
  int size_class, mask_mode;
  uint32_t colors;
  int colorways;
  int damaged_row;  // -1: none
};

uint32_t NativeValue(const NativeCase& c, int x, int y) {
  uint32_t v = ((static_cast<uint32_t>(x / 9 + y * 5) * 2654435761u) >> 9) % (c.colors + c.colors / 8 + 1);
  if (c.mask_mode && ((x / 50 + y) & 1)) v |= 1u << (c.size_class - 1);
  return v;
}

std::string NativeDesign(const NativeCase& c, int width, int height) {
  const std::string path = pdtest::TempFolder() + "/" + c.name + ".xpf";
  XpfFile* f = XPFOpen(path.c_str(), "w");
  if (!f) return {};
  XpfImageHeader h{};
  h.width = h.repeat_width = width;
  h.height = h.repeat_height = height;
  h.colors = c.colors;
  h.resolution = 10;
  h.size_class = static_cast<uint8_t>(c.size_class);
  h.mask_mode = static_cast<uint8_t>(c.mask_mode);
  h.image_type = 3;
  h.brick_shift = 700;  // a brick offset for images repeated inside their cells
  std::vector<uint8_t> colours(4 * static_cast<size_t>(c.colors));
  for (uint32_t k = 0; k < c.colors; ++k) {
    colours[4 * k + 1] = static_cast<uint8_t>(k * 37);
    colours[4 * k + 2] = static_cast<uint8_t>(255 - k * 23);
    colours[4 * k + 3] = static_cast<uint8_t>(k * 91 + k / 256);
  }
  bool ok = XPFSetField(f, XPF_FIELD_HEADER, &h, 1) == 0 &&
            XPFSetField(f, XPF_FIELD_COLORS, colours.data(), static_cast<int>(c.colors)) == 0;
  std::vector<std::vector<ZefChartEntry>> entries(static_cast<size_t>(c.colorways));
  std::vector<XpfColorway> ways(static_cast<size_t>(c.colorways));
  for (int w = 0; w < c.colorways; ++w) {
    entries[w].assign(c.colors, ZefChartEntry{});
    for (uint32_t k = 0; k < c.colors; ++k) {
      entries[w][k].flags = 1;
      entries[w][k].data[0] = static_cast<uint8_t>(k * (w + 3));
      entries[w][k].data[1] = static_cast<uint8_t>(200 - k * w);
      entries[w][k].data[2] = static_cast<uint8_t>(k + 60 * w);
    }
    snprintf(ways[w].name, sizeof ways[w].name, "Way %d", w + 1);
    ways[w].count = static_cast<int>(c.colors);
    ways[w].colors = entries[w].data();
  }
  if (c.colorways) ok = ok && XPFSetField(f, XPF_FIELD_COLORWAYS, ways.data(), c.colorways) == 0;
  const ZefSizeClass cls = ZEF_SizeClass(c.size_class, c.mask_mode, ZEF_MAX_COLORS);
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<uint8_t> packed(3 * ZEF_SUBLINE_WIDTH);
  for (int y = 0; ok && y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = NativeValue(c, x, y);
    if (y != c.damaged_row) {
      ok = XPFWriteLine(f, row.data()) == 0;
      continue;
    }
    for (int s = 0; ok && s < ZEF_SubLines(width); ++s) {
      const int bytes = ZEF_PackValues(&cls, row.data() + s * ZEF_SUBLINE_WIDTH, ZEF_SubLineWidth(width, s), packed.data());
      if (s == 0) {  // the last run one pixel shorter
        const uint32_t word = ZEF_Load16(&packed[bytes - 2]);
        ok = (word >> c.size_class) > 0;
        ZEF_Store16(&packed[bytes - 2], word - (1u << c.size_class));
      }
      ok = ok && XPFWritePackedSubLine(f, packed.data(), bytes) == 0;
    }
  }
  return XPFClose(f) == 0 && ok ? path : std::string();
}

// Every line of the open layout into Pline, one after the other, with the
// result of each.
std::vector<uint32_t> LayEveryLine(std::vector<int>* results) {
  std::vector<uint32_t> page;
  results->clear();
  for (int y = 0; y < Page.lines; ++y) {
    results->push_back(IM_getline(y));
    page.insert(page.end(), Pline.begin(), Pline.begin() + Page.width);
  }
  return page;
}

// Lines of a native indexed page file picked and mapped straight from its
// stored rows are those laid from its whole row of indices: run-length,
// masked, raw 16-bit and 24-bit rows, damaged indices and a damaged row;
// stretched down and up, grids with gaps, boxes, captions, empty cells and
// two colourways, and a cell that repeats the image with a brick offset.
TEST(Layout, MappedLinesEqualThoseLaidFromTheIndexRow) {
  const NativeCase images[] = {
      {"runs", 8, 0, 100, 2, -1},
      {"masked_runs", 9, 1, 200, 0, -1},
      {"raw16", 16, 0, 20000, 0, -1},
      {"raw24", 18, 0, 70000, 0, -1},
      {"masked_raw24", 17, 1, 40000, 0, -1},
      {"damaged_row", 8, 0, 100, 0, 0},
  };
  struct Grid {
    const char* name;
    int paper_w, paper_h, mode, columns, rows, gap, box, boxes_over;
    bool caption;
    int cell_mm;  // cell-size fields: the image repeats inside its cell
  } grids[] = {
      {"stretched_down", 120, 2, 2, 1, 1, 0, 0, 0, false, 0},
      {"stretched_up", 500, 8, 2, 1, 1, 0, 0, 0, false, 0},
      {"fit_grid_gaps_boxes", 400, 30, 1, 3, 2, 2, 3, 0, true, 0},
      {"boxes_over", 300, 20, 1, 2, 1, 0, 4, 1, false, 0},
      {"repeat_in_cell", 600, 12, 0, 1, 1, 0, 0, 0, false, 500},
  };
  for (const NativeCase& image : images) {
    const std::string path = NativeDesign(image, 2500, 40);
    ASSERT_FALSE(path.empty()) << image.name;
    for (const Grid& g : grids) {
      SCOPED_TRACE(std::string(image.name) + ", " + g.name);
      PrintRequest rq = pdtest::Request(P(), "x", path, g.paper_w, g.paper_h, 300);
      rq.image_height = static_cast<int16_t>(g.mode);
      rq.columns = static_cast<uint8_t>(g.columns);
      rq.rows = static_cast<uint8_t>(g.rows);
      for (int k = 0; k < g.columns * g.rows; ++k) rq.colourway[k] = static_cast<uint8_t>(k % 3 == 1 ? 0 : 1 + k % 2);
      rq.colourway[0] = 1;
      rq.gap_x = rq.gap_y = static_cast<uint8_t>(g.gap);
      rq.box_width = rq.box_height = static_cast<uint8_t>(g.box);
      rq.boxes_over = static_cast<uint8_t>(g.boxes_over);
      rq.cell_width = rq.cell_height = static_cast<int16_t>(g.cell_mm);
      if (g.caption) snprintf(rq.caption, sizeof rq.caption, "$p $n");
      std::vector<int> results[2];
      std::vector<uint32_t> pages[2];
      for (int through_row : {0, 1}) {
        IM_ThroughIndexRow = through_row;
        PrintRequest r = rq;
        ASSERT_EQ(Open(r), 0);
        pages[through_row] = LayEveryLine(&results[through_row]);
        IM_close();
      }
      IM_ThroughIndexRow = 0;
      ASSERT_EQ(results[0], results[1]);
      ASSERT_EQ(pages[0].size(), pages[1].size());
      const size_t width = pages[0].size() / results[0].size();
      for (size_t y = 0; y < results[0].size(); ++y) {
        if (results[0][y] != 0) continue;  // a line that failed ends the page
        for (size_t x = 0; x < width; ++x)
          ASSERT_EQ(pages[0][y * width + x], pages[1][y * width + x]) << x << "," << y;
      }
      if (image.damaged_row >= 0) {
        EXPECT_EQ(results[0][0], 1);  // the first line comes from the damaged row
      }
    }
  }
}

}  // namespace
