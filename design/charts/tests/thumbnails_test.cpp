// Colourway thumbnails: sizes, names, the settings file, the range rule, and
// the pixels of every writable format against the design sampled and mapped
// by numpy, read back with Pillow.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/charts/charts.h"
#include "design/charts/tests/charts_testing.h"
#include "design/charts/thumbnails_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

// Checks the thumbnail core in two layers. The plain tests feed tables of inputs and expected
// results to the helpers that need no design, while the ThumbnailFiles fixture builds one in the
// global Image and lets thumbs::Save write real files. MakeDesign has to run before WriteFixtures,
// because the indices and colours it keeps are what WriteFixtures dumps for the Python script to
// compare the files with. Image.colorways points into the fixture's own vectors, so they must
// outlive each Save and be detached before the store is reset.
TEST(Thumbnails, Sizes) {
  struct Case {
    // A tw of 0 marks a size that must be refused; tw and th are then not compared.
    int width, height, box_w, box_h, tw, th;
  } cases[] = {
      {4000, 2000, 1000, 1000, 1000, 500}, {500, 250, 1000, 1000, 1000, 500}, {2000, 4000, 1000, 1000, 500, 1000},
      {1000, 1000, 16, 1000, 16, 16},      {3000, 1500, 600, 600, 600, 300},          {12000, 12000, 1000, 1000, 1000, 1000},
      {3, 1000, 16, 16, 0, 0},  // a side of 0 pixels
  };
  for (const Case& c : cases) {
    int tw = -1, th = -1;
    double s = 0;
    const int r = thumbs::Size(c.width, c.height, c.box_w, c.box_h, &tw, &th, &s);
    // For 3 x 1000 in 16 x 16 the scale is 1000 / 16 = 62.5, and 3 / 62.5 truncates to 0, hence
    // -1. For 500 x 250 in 1000 x 1000 it is 0.5, so small designs are enlarged.
    EXPECT_EQ(r, c.tw ? 0 : -1) << c.width << "x" << c.height;
    if (c.tw) {
      EXPECT_EQ(tw, c.tw) << c.width << "x" << c.height;
      EXPECT_EQ(th, c.th) << c.width << "x" << c.height;
    }
  }
  struct Clamp {
    long typed;
    int kept;
  } clamps[] = {{5, 16}, {5000, 1000}, {16, 16}, {1000, 1000}, {300, 300}, {-7, 16}, {1L << 40, 1000}};
  // The typed value stays a long up to the clamp; 1L << 40 would not survive an earlier cast to
  // int.
  for (const Clamp& c : clamps) EXPECT_EQ(thumbs::ClampSize(c.typed), c.kept) << c.typed;
}

TEST(Thumbnails, Names) {
  struct Case {
    const char *folder, *base, *colorway, *ext, *path;
  } cases[] = {
      {"/tmp", "dress", "Blue", ".tif", "/tmp/dress-Blue.tif"},
      {"", "dress", "Blue", ".tif", "dress-Blue.tif"},
      {"/tmp", "dress", "../../etc/x", ".png", "/tmp/dress-.._.._etc_x.png"},
      {"out", ".hidden", "Red", ".jpg", "out/_hidden-Red.jpg"},
  };
  // The slashes of "../../etc/x" become "_", so the colourway's name cannot lead out of the
  // folder. Its dots stay, since only a dot at the very start of the file name is replaced.
  for (const Case& c : cases) {
    char path[256];
    ASSERT_EQ(thumbs::FileName(c.folder, c.base, c.colorway, c.ext, path, sizeof path), 0);
    EXPECT_STREQ(path, c.path);
  }
  // "/tmp/dress-Blue.tif" needs 19 characters and the ending 0, so 8 bytes must give -1 and not a
  // shortened path.
  char small[8];
  EXPECT_EQ(thumbs::FileName("/tmp", "dress", "Blue", ".tif", small, sizeof small), -1);

  struct Base {
    const char *path, *base;
  } bases[] = {{"/d/my.design.xpf", "my.design"}, {"", "ImageName"}, {"C:\\w\\dress.xpf", "dress"},
               {"/d/plain", "plain"}};
  // Only the last dot cuts the name, and a backslash separates folders only in a path without "/".
  for (const Base& b : bases) {
    char out[256];
    thumbs::BaseName(b.path, out, sizeof out);
    EXPECT_STREQ(out, b.base) << b.path;
  }
}

TEST(Thumbnails, Range) {
  struct Case {
    int which, value, first, last, want_first, want_last;
  } cases[] = {
      {0, 3, 0, 5, 3, 5}, {0, 4, 0, 2, 4, 4},  // a first after the last moves the last
      {1, 1, 3, 5, 1, 1},                      // a last before the first moves the first
      {1, 4, 0, 2, 0, 4}, {0, -1, 2, 3, 2, 3},
  };
  for (const Case& c : cases) {
    int first = c.first, last = c.last;
    // With the range 0..2, choosing 4 as the first gives 4..4. A value of -1 stands for no choice
    // and leaves 2..3 as it was.
    thumbs::ChooseRange(c.which, c.value, &first, &last);
    EXPECT_EQ(first, c.want_first);
    EXPECT_EQ(last, c.want_last);
  }
}

TEST(Thumbnails, FormatsAndSettings) {
  thumbs::Format formats[thumbs::kFormatsMax];
  const int n = thumbs::ListFormats(formats);
  ASSERT_EQ(n, 3);  // TIFF, PNG and JPEG write RGB; the native format does not
  // The order counts as well as the content: the settings keep a format as its index in this list,
  // and the byte values further down rely on it.
  const char* ext[] = {".tif", ".png", ".jpg"};
  for (int i = 0; i < n; ++i) {
    EXPECT_STREQ(formats[i].extension, ext[i]);
    EXPECT_STREQ(formats[i].names[0], "Default");
    EXPECT_LE(formats[i].compressions, thumbs::kCompressionsMax);
    EXPECT_EQ(formats[i].names[formats[i].compressions], nullptr);
  }
  // "Default" is counted, so the valid choices for TIFF are 0 to 5.
  EXPECT_EQ(formats[0].compressions, 6);
  EXPECT_STREQ(formats[0].names[3], "LZW");

  thumbs::Prefs p;
  thumbs::Defaults(&p);
  EXPECT_EQ(p.width, 1000);
  EXPECT_EQ(p.height, 1000);
  EXPECT_EQ(p.folder[0], 0);

  // Out-of-range values from the file: clamped, ended, checked against the lists.
  uint8_t bytes[548];
  // The fill leaves base and folder without an ending 0 and puts 120 into the compression slots
  // that are not set below, which is past the end of each list.
  std::memset(bytes, 'x', sizeof bytes);
  const int16_t w = 5, h = 30000;
  std::memcpy(bytes, &w, 2);
  std::memcpy(bytes + 2, &h, 2);
  bytes[516] = 2;    // JPEG
  bytes[517] = 5;    // TIFF: Deflate
  bytes[518] = 9;    // PNG: past its 4 names
  bytes[519] = 3;    // JPEG: "Low"
  // The compression slots start at byte 517, so byte 530 is slot 13.
  bytes[530] = 1;    // no format 13
  ASSERT_EQ(thumbs::ReadPrefs(std::span<const uint8_t>(bytes, 548), formats, n, &p), 0);
  EXPECT_EQ(p.width, 16);
  EXPECT_EQ(p.height, 1000);
  // The last of the 256 bytes is overwritten with 0, which leaves 255 characters of the fill.
  EXPECT_EQ(std::strlen(p.base), 255u);
  EXPECT_EQ(std::strlen(p.folder), 255u);
  EXPECT_EQ(p.format, 2);
  EXPECT_EQ(p.compression[0], 5);
  EXPECT_EQ(p.compression[1], 0);
  EXPECT_EQ(p.compression[2], 3);
  EXPECT_EQ(p.compression[13], 0);
  bytes[516] = 3;  // no fourth format
  ASSERT_EQ(thumbs::ReadPrefs(std::span<const uint8_t>(bytes, 548), formats, n, &p), 0);
  EXPECT_EQ(p.format, 0);
  // One byte short is not a settings file. The width goes back from 16 to 1000, which shows that
  // nothing of the earlier read is kept.
  EXPECT_EQ(thumbs::ReadPrefs(std::span<const uint8_t>(bytes, 547), formats, n, &p), -1);
  EXPECT_EQ(p.width, 1000);
  EXPECT_EQ(p.format, 0);
}

class ThumbnailFiles : public ::testing::Test {
 protected:
  // The records are detached first because they live in this fixture's vectors and IMG_Reset must
  // not find them in the image.
  void TearDown() override {
    Image.colorways = nullptr;
    Image.n_colorways = 0;
    IMG_Reset();
  }
  // A masked design of 6 colours, some pixels with the mask bit, and three
  // colourways of distinct colours ("/" in one name).
  void MakeDesign(int width, int height) {
    Image.colorways = nullptr;  // the fixture's own table, never the store's to free
    Image.n_colorways = 0;
    storetest::NewImage(width, height, 6, 1);
    // The fixed seed gives the same design on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    index_.assign(static_cast<size_t>(width) * height, 0);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t i = rng() % 6;
        // The plain index is kept for the comparison, while the stored row also carries the mask
        // bit on about one pixel in four. The files match only if Save takes that bit off.
        index_[static_cast<size_t>(y) * width + x] = i;
        row[x] = i | ((rng() & 3) == 0 ? RLE_size->mask_bit : 0);
      }
      EXP_LineWrite(row.data(), y, 0, width);
    }
    const char* names[3] = {"Blue", "Red/Pink", "Green"};
    // Both tables get their full size before any address is taken. Growing them later would leave
    // recs_ and Image.colorways pointing at freed memory.
    colors_.assign(3, std::vector<ChartEntry>(6));
    recs_.assign(3, ColorwayRec{});
    for (int k = 0; k < 3; ++k) {
      std::snprintf(recs_[k].name, sizeof recs_[k].name, "%s", names[k]);
      for (int i = 0; i < 6; ++i) {
        ChartEntry& e = colors_[k][i];
        e.flags = CHART_IN_USE | CHART_KIND_RGB | CHART_DERIVED;
        // The k term keeps the colourways apart: colour 2 has red 80, 90 and 100 in the three of
        // them. The highest value is 40 * 5 + 10 * 2 = 220, which fits a byte.
        e.red = static_cast<uint8_t>(40 * i + 10 * k);
        e.green = static_cast<uint8_t>(255 - 40 * i);
        e.blue = static_cast<uint8_t>(k == 2 ? 200 : 30 * i);
      }
      recs_[k].count = 6;
      recs_[k].colors = colors_[k].data();
    }
    Image.colorways = recs_.data();
    Image.n_colorways = 3;
  }
  // Dumps the design as raw 32-bit indices, row after row, and one map of 256 RGB triples (768
  // bytes) for each colourway of the range. Entries from 6 on are zero. The range must be the one
  // given to Save, since the script gets the maps and the file names in the same order.
  void WriteFixtures(const std::string& folder, int first, int last) {
    std::string design(reinterpret_cast<const char*>(index_.data()), index_.size() * 4), maps;
    for (int k = first; k <= last; ++k)
      for (int i = 0; i < 256; ++i) {
        const ChartEntry e = i < 6 ? colors_[k][i] : ChartEntry{};
        maps += static_cast<char>(e.red);
        maps += static_cast<char>(e.green);
        maps += static_cast<char>(e.blue);
      }
    ASSERT_TRUE(testsupport::WriteFile(folder + "/design.bin", design));
    ASSERT_TRUE(testsupport::WriteFile(folder + "/maps.bin", maps));
  }
  std::vector<uint32_t> index_;
  std::vector<std::vector<ChartEntry>> colors_;
  std::vector<ColorwayRec> recs_;
};

TEST_F(ThumbnailFiles, PixelsInEveryFormat) {
  thumbs::Format formats[thumbs::kFormatsMax];
  const int n = thumbs::ListFormats(formats);
  const std::string script = std::string(CHARTS_TEST_SOURCES) + "/thumbs_check.py";
  struct Case {
    // The first case shrinks the design and the second enlarges it. In the third the width
    // decides: 130 / 64 = 2.03125, so the thumbnail is 64 x 20 although the box is 300 high.
    int width, height, box_w, box_h;
  } cases[] = {{37, 23, 20, 20}, {37, 23, 100, 100}, {130, 41, 64, 300}};
  // The mode's highlight of the current colour fades its maps; thumbnails
  // show the colourways' own colours all the same.
  CW_CmapState = 1;
  for (const Case& c : cases) {
    MakeDesign(c.width, c.height);
    for (int f = 0; f < n; ++f) {
      const std::string folder = testsupport::NewFolder("thumbs");
      thumbs::Prefs p;
      thumbs::Defaults(&p);
      p.width = static_cast<int16_t>(c.box_w);
      p.height = static_cast<int16_t>(c.box_h);
      std::snprintf(p.folder, sizeof p.folder, "%s", folder.c_str());
      std::snprintf(p.base, sizeof p.base, "dress");
      p.format = static_cast<uint8_t>(f);
      char failed[256];
      // The range 1..2 leaves out colourway 0, whose file must then not exist.
      ASSERT_EQ(thumbs::Save(p, formats[f], 1, 2, failed, sizeof failed), 0) << failed;
      const std::string ext = formats[f].extension;
      struct stat st {};
      EXPECT_NE(stat((folder + "/dress-Blue" + ext).c_str(), &st), 0) << "outside the range";
      WriteFixtures(folder, 1, 2);
      // JPEG does not keep exact pixel values, so the script is given 12 for it and 0 for the
      // other formats.
      const bool lossy = ext == ".jpg";
      EXPECT_EQ(chartstest::RunPython({script, folder, folder + "/design.bin", folder + "/maps.bin",
                                         std::to_string(c.width), std::to_string(c.height), std::to_string(c.box_w),
                                         std::to_string(c.box_h), lossy ? "12" : "0", "dress-Red_Pink" + ext,
                                         "dress-Green" + ext}),
                0)
          << ext << " " << c.width << "x" << c.height << " in " << c.box_w << "x" << c.box_h;
    }
  }
  // Save sets this global to 0 while it builds a map of its own, and has to put the old value
  // back.
  EXPECT_EQ(CW_CmapState, 1);
  CW_CmapState = 0;
}

TEST_F(ThumbnailFiles, FailuresAreReported) {
  MakeDesign(37, 23);
  thumbs::Format formats[thumbs::kFormatsMax];
  thumbs::ListFormats(formats);
  thumbs::Prefs p;
  thumbs::Defaults(&p);
  std::snprintf(p.base, sizeof p.base, "dress");
  const std::string folder = testsupport::NewFolder("thumbs_bad");
  // The subfolder is never created, so the first file cannot be opened. That ends the run, and the
  // path reported is the one of colourway 0.
  std::snprintf(p.folder, sizeof p.folder, "%s/missing", folder.c_str());
  char failed[512];
  EXPECT_NE(thumbs::Save(p, formats[0], 0, 2, failed, sizeof failed), 0);
  EXPECT_EQ(std::string(failed), folder + "/missing/dress-Blue.tif");

  // A side of 0 pixels is reported, nothing written.
  MakeDesign(3, 1000);
  std::snprintf(p.folder, sizeof p.folder, "%s", folder.c_str());
  p.width = p.height = 16;
  // The size is checked before any file is opened. The folder exists this time, so a missing file
  // shows that Save stopped early.
  EXPECT_EQ(thumbs::Save(p, formats[0], 0, 2, failed, sizeof failed), ZEF_ERR_LIMIT);
  struct stat st {};
  EXPECT_NE(stat((folder + "/dress-Blue.tif").c_str(), &st), 0);
}

}  // namespace
