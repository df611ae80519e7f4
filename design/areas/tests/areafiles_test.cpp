// Area files: the loader's conversion by image type, its refusals of damaged
// files and of a full table, transparency of layered colours, the import of
// a foreign file, and saving that keeps an existing target whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "design/areas/tests/area_fixture.h"
#include "design/imagestore/layers.h"
#include "design/base/shellui.h"
#include "platform/platform.h"

namespace {

using areatest::AreaSpec;

// All eight pixels are index 0, so a test varies only the colour table. A layered test fills
// layers and levels itself, with one level per layer for each colour in turn.
AreaSpec Small(std::vector<ColorEntry> colors) {
  AreaSpec s;
  s.w = 4;
  s.h = 2;
  s.colors = std::move(colors);
  s.pixels.assign(8, 0);
  return s;
}

class AreaFiles : public areatest::AreaTest {};

TEST_F(AreaFiles, FreshAreaDefaults) {
  Indexed(20, 20, 4);
  const int n = Load(Small(areatest::Grey(4)), 3, 4);
  ASSERT_EQ(n, 0);
  const ImageRec& a = A[0];
  EXPECT_EQ(Active_area, 0);
  EXPECT_EQ(a.area.spray, 255);
  EXPECT_EQ(a.area.pattern, 255);
  EXPECT_EQ(a.area.density, 255);
  EXPECT_EQ(a.area.softness, 0);
  EXPECT_EQ(a.area.spray_size, 0);
  EXPECT_EQ(a.area.place_op, 0);
  EXPECT_EQ(a.area.pos_x, 3);
  EXPECT_EQ(a.area.pos_y, 4);
  ASSERT_EQ(a.n_outline, 5);
  const auto* p = reinterpret_cast<const OutlinePoint*>(a.outline);
  // The outline is in the area's own pixels: point 2 is the far corner (4 - 1, 2 - 1), and the
  // position (3, 4) is not added to it.
  EXPECT_EQ(p[2].x, 3);
  EXPECT_EQ(p[2].y, 1);
  // Values with the mask bit are transparent from the start.
  EXPECT_EQ(a.area.transparent[0], 0);
  EXPECT_EQ(a.area.transparent[32], 1);
}

TEST_F(AreaFiles, ConversionByImageType) {
  // 127 and 128 stand on either side of the bilevel threshold: the first becomes work value 1 and
  // shows black, the second becomes 0. A grey image instead stores 255 - grey, so white gives 0
  // and black 255, while r keeps the original 255.
  const std::vector<ColorEntry> greys = {{0, 127, 127, 127}, {0, 128, 128, 128}, {0, 255, 255, 255}, {0, 0, 0, 0}};
  Indexed(10, 10, 2);
  Image.image_type = IMG_TYPE_BILEVEL;
  ASSERT_EQ(Load(Small(greys), 0, 0), 0);
  EXPECT_EQ(A[0].colors[0].work, 1);
  EXPECT_EQ(A[0].colors[1].work, 0);
  EXPECT_EQ(A[0].display_map[0], 0u);
  // Emptying the table makes the next load area 0 again, which the checks on A[0] rely on.
  Areas_Reset();
  Indexed(10, 10, 256);
  Image.image_type = IMG_TYPE_GREYS;
  ASSERT_EQ(Load(Small(greys), 0, 0), 0);
  EXPECT_EQ(A[0].colors[2].work, 0);
  EXPECT_EQ(A[0].colors[2].r, 255);
  EXPECT_EQ(A[0].colors[3].work, 255);
  EXPECT_EQ(A[0].area.mixable, 1);
  Areas_Reset();
  // Indexed: shared indices, surplus appended, or added after the image's.
  Indexed(10, 10, 10);
  ASSERT_EQ(Load(Small(areatest::Grey(4)), 0, 0), 0);
  EXPECT_EQ(Image.ncolors, 10u);
  // The area is shown in the image's colour at that index, not in the colour its own table gives.
  EXPECT_EQ(A[0].display_map[3], Q_RGB(Image.colors[3].r, Image.colors[3].g, Image.colors[3].b));
  // No reset from here on, so the loads build on each other. Twelve area colours against the
  // image's ten leave two to append, making 12; LOAD_ADD then puts all four of its colours behind
  // those, at offset 12, making 16.
  ASSERT_EQ(Load(Small(areatest::Grey(12)), 0, 0), 1);
  EXPECT_EQ(Image.ncolors, 12u);
  ASSERT_EQ(Load(Small(areatest::Grey(4)), 0, 0, areas::LOAD_ADD), 2);
  EXPECT_EQ(A[2].area.index_offset, 12);
  EXPECT_EQ(Image.ncolors, 16u);
  EXPECT_EQ(A[2].area.mixable, 0);
}

TEST_F(AreaFiles, FullColourTakesTheImageLayers) {
  layertest::NewLayered(10, 10, 4, 256);
  Image.image_type = IMG_TYPE_FULLCOLOR;
  ASSERT_EQ(Load(Small({{0, 10, 20, 30}, {0, 255, 255, 255}}), 0, 0), 0);
  const ImageRec& a = A[0];
  ASSERT_EQ(a.n_layers, 4);
  EXPECT_EQ(a.area.mixable, 1);
  const uint8_t* q = a.combinations;
  // Combinations hold one byte per layer, colour after colour, so colour 1 starts at byte 4. Layer
  // 0 gets 0; the others get 255 minus red, green or blue, passed through that layer's tone table:
  // 10, 20, 30 look up 245, 235, 225.
  EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{0, q_int_tone[1][245], q_int_tone[2][235], q_int_tone[3][225]}));
  EXPECT_EQ(std::vector<int>(q + 4, q + 8), (std::vector<int>{0, q_int_tone[1][0], q_int_tone[2][0], q_int_tone[3][0]}));
}

TEST_F(AreaFiles, LayeredTransparencyAndColours) {
  layertest::NewLayered(10, 10, 4, 256);
  AreaSpec s = Small({{0, 1, 2, 3}, {0, 4, 5, 6}, {0, 7, 8, 9}});
  s.layers.assign(Image.layers, Image.layers + 4);
  // One row per colour, one level per layer: no ink at all, ink in layer 1 only, and the same ink
  // with layer 0 set as well.
  s.levels = {0, 0, 0, 0, /**/ 0, 200, 0, 0, /**/ 1, 200, 0, 0};
  const int n = Load(s, 0, 0);
  ASSERT_EQ(n, 0);
  ImageRec* a = &A[0];
  EXPECT_EQ(a->area.layer_ignored[0], 1);
  EXPECT_EQ(is_transp(a, 0), 1);  // no ink, layer 0 ignored
  EXPECT_EQ(is_transp(a, 1), 0);
  EXPECT_EQ(is_transp(a, 2), 1);  // paper level set
  // is_transp follows the flag at once, so colour 0 turns opaque, while the transparent table
  // still holds the answers stored at loading: 1, 0, 1.
  a->area.layer_ignored[0] = 0;
  EXPECT_EQ(is_transp(a, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(a->area.transparent, a->area.transparent + 3), (std::vector<uint8_t>{1, 0, 1}));
  // Colour 1: white paper times the ink of layer 1 at density 200, >> 8.
  const LayerRec& L1 = Image.layers[1];
  const double d = L1.density[200] / 255.0;
  const int r = static_cast<int>(L1.r * d + (1.0 - d) * 255);
  const int paper = static_cast<int>(Image.layers[0].r * (Image.layers[0].density[0] / 255.0) +
                                     (1.0 - Image.layers[0].density[0] / 255.0) * 255);
  // Both factors are cut to whole numbers before they are multiplied, and the shift divides by
  // 256, not 255: white on white gives 255 * 255 >> 8 = 254. The low byte of the display value is
  // red.
  EXPECT_EQ(a->display_map[1] & 255, static_cast<uint32_t>((paper * r) >> 8));
}

TEST_F(AreaFiles, DamagedFilesAddNoArea) {
  Indexed(10, 10, 4);
  const std::string path = folder_ + "/bad.xpf";
  // The colour table disagrees with the header.
  AreaSpec s = Small(areatest::Grey(4));
  ASSERT_TRUE(areatest::WriteArea(path, s));
  // Load_area also answers 0 for a good file, so the return value alone does not tell the two
  // apart; the unchanged Next_area shows that nothing was added.
  EXPECT_EQ(Load_area((folder_ + "/missing.xpf").c_str(), 0, 0, 4, 0), 0);
  EXPECT_EQ(Next_area, 0);
  ASSERT_TRUE(testsupport::WriteFile(path, "not an area file"));
  EXPECT_EQ(Load_area(path.c_str(), 0, 0, 4, 0), 0);
  EXPECT_EQ(Next_area, 0);
  // A layered image and an area without layers.
  layertest::NewLayered(10, 10, 4, 256);
  ASSERT_TRUE(areatest::WriteArea(path, s));
  EXPECT_EQ(Load_area(path.c_str(), 0, 0, 4, 0), -1);
  EXPECT_EQ(Next_area, 0);
  EXPECT_EQ(access(path.c_str(), F_OK), 0);  // the user's file stays
  // Adding layers past 48.
  AreaSpec many = Small(areatest::Grey(2));
  // 46 layers added to the image's 4 would make 50, over the limit of 48. Matched by position they
  // need only 46 in all, so the same file loads without LOAD_ADD and 42 layers are appended.
  many.layers.assign(46, Image.layers[1]);
  many.levels.assign(2 * 46, 0);
  ASSERT_TRUE(areatest::WriteArea(path, many));
  EXPECT_EQ(Load_area(path.c_str(), 0, 0, 4 | areas::LOAD_ADD, 0), -1);
  EXPECT_EQ(Image.n_layers, 4);
  EXPECT_EQ(Next_area, 0);
  // Without adding, area layer i is image layer i: the surplus is appended.
  EXPECT_EQ(Load_area(path.c_str(), 0, 0, 4, 0), 0);
  EXPECT_EQ(Image.n_layers, 46);
}

TEST_F(AreaFiles, TableHoldsThirtyTwo) {
  Indexed(10, 10, 4);
  for (int i = 0; i < areas::kAreas; ++i) ASSERT_EQ(Load(Small(areatest::Grey(4)), i, 0), i);
  const std::string path = folder_ + "/more.xpf";
  // The file is well formed, so only the full table can be the reason for the refusal.
  ASSERT_TRUE(areatest::WriteArea(path, Small(areatest::Grey(4))));
  EXPECT_EQ(Load_area(path.c_str(), 0, 0, 4, 0), -1);
  EXPECT_EQ(Next_area, areas::kAreas);
  Duplicate_area(1);
  EXPECT_EQ(Next_area, areas::kAreas);
  // Scratch records come out of the same table, so a full one has none to give.
  EXPECT_EQ(GetTempArea(), nullptr);
}

TEST_F(AreaFiles, ImportedRgbFileBecomesLayered) {
  Indexed(10, 10, 4);
  // The conversion works through this buffer: after success it names the XPF file opened below, so
  // it must be writable and have the full dialog length.
  char path[ZEF_DIALOG_PATH];
  std::snprintf(path, sizeof path, "%s/in.png", folder_.c_str());
  ASSERT_TRUE(areatest::WritePng(path, 3, 1, {10, 20, 30, 10, 20, 30, 1, 2, 3}));
  ASSERT_EQ(Area_ConvertToXPF(path), 1);
  XpfFile* f = XPFOpen(path, "r");
  ASSERT_NE(f, nullptr);
  // The unary plus passes a copy of the value, so the macro does not bind a reference to the
  // header field. Three pixels with one repeated colour leave two entries, numbered by first
  // appearance: 0, 0, 1.
  EXPECT_EQ(+f->header->colors, 2u);
  EXPECT_EQ(+f->header->image_type, IMG_TYPE_LAYERED);
  EXPECT_EQ(XPFInquire(f, XPF_FIELD_LAYERS), 4);
  uint8_t levels[8] = {};
  ASSERT_EQ(XPFLoadField(f, XPF_FIELD_COMBINATIONS, levels, 8), 8);
  EXPECT_EQ(std::vector<uint8_t>(levels, levels + 4), (std::vector<uint8_t>{0, 245, 235, 225}));
  uint32_t row[3];
  ASSERT_GE(XPFReadLine(f, 0, row), 0);
  EXPECT_EQ(std::vector<uint32_t>(row, row + 3), (std::vector<uint32_t>{0, 0, 1}));
  XPFClose(f);
  unlink(path);
}

// The indices the first pass keeps give the second pass the same file as a
// second reading of the source: runs, repeated and new colours, a wide row.
TEST_F(AreaFiles, ImportKeepingIndicesEqualsReadingTwice) {
  Indexed(10, 10, 4);
  constexpr int kW = 70, kH = 23;
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // 70 is not a multiple of four, so the last run has two pixels. Only in every third row is
      // blue constant and the run unbroken; elsewhere blue is x and each pixel differs from its
      // neighbour. Red wraps at 256.
      const int run = x / 4;  // runs of four
      rgb.insert(rgb.end(), {static_cast<uint8_t>(run * 17 + y), static_cast<uint8_t>((run * y) % 7 * 30),
                             static_cast<uint8_t>(y % 3 == 0 ? 5 : x)});
    }
  struct Result {
    uint32_t colors = 0;
    std::vector<uint8_t> levels;
    std::vector<uint32_t> rows;
  };
  // Converts the same picture with a given limit on the kept indices; 0 forces the second reading.
  // The source is written anew each time, and the limit is put back before the early return so
  // that a failure cannot carry it into later tests. The checks are EXPECT because ASSERT cannot
  // be used in a function that returns a value.
  auto convert = [&](uint64_t kept) {
    Result r;
    char path[ZEF_DIALOG_PATH];
    std::snprintf(path, sizeof path, "%s/photo.png", folder_.c_str());
    EXPECT_TRUE(areatest::WritePng(path, kW, kH, rgb));
    areas::import_kept_bytes = kept;
    const int ok = Area_ConvertToXPF(path);
    areas::import_kept_bytes = areas::kKeptIndexBytes;
    EXPECT_EQ(ok, 1);
    if (!ok) return r;
    if (XpfFile* f = XPFOpen(path, "r")) {
      r.colors = f->header->colors;
      r.levels.resize(4 * static_cast<size_t>(r.colors));
      EXPECT_EQ(XPFLoadField(f, XPF_FIELD_COMBINATIONS, r.levels.data(), static_cast<int>(r.levels.size())),
                static_cast<int>(r.levels.size()));
      std::vector<uint32_t> row(kW);
      for (int y = 0; y < kH; ++y) {
        EXPECT_GE(XPFReadLine(f, y, row.data()), 0);
        r.rows.insert(r.rows.end(), row.begin(), row.end());
      }
      XPFClose(f);
    }
    unlink(path);
    return r;
  };
  const Result once = convert(areas::kKeptIndexBytes), twice = convert(0);
  EXPECT_GT(once.colors, 100u);
  EXPECT_EQ(once.colors, twice.colors);
  EXPECT_EQ(once.levels, twice.levels);
  ASSERT_EQ(once.rows.size(), static_cast<size_t>(kW * kH));
  EXPECT_EQ(once.rows, twice.rows);
  // Each pixel names its own colour.
  for (size_t i = 0; i < once.rows.size(); ++i) {
    ASSERT_LT(once.rows[i], once.colors);
    const uint8_t* q = once.levels.data() + 4 * static_cast<size_t>(once.rows[i]);
    // Two equal results could share one mistake, so each pixel is also traced to the source:
    // layers 1 to 3 hold 255 minus red, green and blue.
    ASSERT_EQ(255 - q[1], rgb[3 * i]) << i;
    ASSERT_EQ(255 - q[2], rgb[3 * i + 1]) << i;
    ASSERT_EQ(255 - q[3], rgb[3 * i + 2]) << i;
  }
}

TEST_F(AreaFiles, FailedSaveKeepsTheTarget) {
  Indexed(10, 10, 4);
  ASSERT_EQ(Load(Small(areatest::Grey(4)), 0, 0), 0);
  const std::string target = folder_ + "/kept.xpf";
  ASSERT_TRUE(testsupport::WriteFile(target, "old contents"));
  // The area's own file has gone: the save fails and the target stays whole.
  const std::string own = A[0].path;
  // Saving reads the pixels from the area's own file, so removing it makes the save fail.
  ASSERT_EQ(unlink(own.c_str()), 0);
  EXPECT_EQ(_Save_area(&A[0], target.c_str()), 1);
  EXPECT_EQ(testsupport::ReadFile(target), "old contents");
  // A stop in the progress halfway leaves the target whole too.
  ASSERT_TRUE(areatest::WriteArea(own, Small(areatest::Grey(4))));
  static ShellUiOps stopping = *ShellUI_Headless();
  // Answering 1 stops the save. The value 0 is let through, so the stop comes only after progress
  // has begun.
  stopping.progress = [](intptr_t op, intptr_t value) { return op == 2 && value >= 1 ? 1 : 0; };
  const ShellUiOps* old = ShellUI_Set(&stopping);
  EXPECT_EQ(_Save_area(&A[0], target.c_str()), 1);
  ShellUI_Set(old);
  // errno is read after the old operations are back, so ShellUI_Set must leave it unchanged.
  EXPECT_EQ(errno, ZEF_STOPPED);
  EXPECT_EQ(testsupport::ReadFile(target), "old contents");
  // A good save writes an area that loads again.
  ASSERT_TRUE(areatest::WriteArea(own, Small(areatest::Grey(4))));
  EXPECT_EQ(_Save_area(&A[0], target.c_str()), 0);
  // The answer is 0 although this is the second area: it means success, not an index.
  EXPECT_EQ(Load_area(target.c_str(), 0, 0, 4, 0), 0);
  EXPECT_EQ(Next_area, 2);
}

// More distinct colours than an image may hold: no area, no file left.
TEST_F(AreaFiles, ImportBeyondTheColourLimitIsRefused) {
  Indexed(10, 10, 4);
  char path[ZEF_DIALOG_PATH];
  std::snprintf(path, sizeof path, "%s/many.png", folder_.c_str());
  ASSERT_TRUE(areatest::WritePng(path, 4, 1, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  // Called only to learn the temporary folder. It comes before the first count, so anything it
  // leaves there is in both counts.
  std::string temp = OS_TempFile("area");
  temp = temp.substr(0, temp.rfind('/'));
  auto areas_in = [&] {
    int n = 0;
    if (DIR* d = opendir(temp.c_str())) {
      while (dirent* e = readdir(d)) n += std::strstr(e->d_name, ".area") != nullptr;
      closedir(d);
    }
    return n;
  };
  const int before = areas_in();
  const uint32_t limit = MAXCOLORSLIMIT;
  MAXCOLORSLIMIT = 3;
  // EXPECT rather than ASSERT, so that the global limit is restored even when this check fails.
  EXPECT_EQ(Area_ConvertToXPF(path), 0);
  MAXCOLORSLIMIT = limit;
  EXPECT_EQ(std::string(path), folder_ + "/many.png");
  EXPECT_EQ(areas_in(), before);
  // The refusal must also release the colour hash table; the same source then converts under the
  // normal limit, which shows that it was kept and no state stayed behind.
  EXPECT_EQ(area_hash::h_tab, nullptr);
  EXPECT_EQ(Area_ConvertToXPF(path), 1);
  unlink(path);
}

}  // namespace
