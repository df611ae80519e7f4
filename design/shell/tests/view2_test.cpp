// The second view from a PNG and a TIFF made by ImageMagick, sampled against
// the source pixels at several reductions and magnifications; frames from
// imported files of many layouts against the image library's rows, with no
// copy written; damaged files; its copy mode with masked values; its keys
// and synchronisation; and the zoom window's levels and choice.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "platform/platform.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "testsupport/unnamed_files.h"

namespace {

constexpr int kW = 97, kH = 61;

// The source colour of pixel (x, y).
uint32_t Source(int x, int y) {
  const uint32_t r = static_cast<uint32_t>(x * 2), g = static_cast<uint32_t>(y * 4), b = static_cast<uint32_t>((x + y) & 255);
  return r | (g << 8) | (b << 16);
}

// Writes the picture (w x h) as a plain PPM and has ImageMagick convert it
// with the given options into name (its format forced by prefix, as "PNG8:");
// the path, empty when it failed.
std::string MakeWith(const std::string& folder, const std::string& name, const std::string& options, int w = kW,
                     int h = kH, const char* prefix = "") {
  const std::string ppm = folder + "/src.ppm";
  FILE* f = std::fopen(ppm.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = Source(x, y);
      const unsigned char px[3] = {static_cast<unsigned char>(c & 255), static_cast<unsigned char>((c >> 8) & 255),
                                   static_cast<unsigned char>(c >> 16)};
      std::fwrite(px, 1, 3, f);
    }
  std::fclose(f);
  const std::string out = folder + "/" + name;
  const std::string cmd = "convert '" + ppm + "' " + options + " '" + prefix + out + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0 ? out : std::string();
}

// Writes the picture as a plain PPM and has ImageMagick convert it.
std::string Make(const std::string& folder, const char* extension) {
  const std::string ppm = folder + "/src.ppm";
  FILE* f = std::fopen(ppm.c_str(), "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = Source(x, y);
      const unsigned char px[3] = {static_cast<unsigned char>(c & 255), static_cast<unsigned char>((c >> 8) & 255),
                                   static_cast<unsigned char>(c >> 16)};
      std::fwrite(px, 1, 3, f);
    }
  std::fclose(f);
  const std::string out = folder + "/picture." + extension;
  const std::string cmd = "convert '" + ppm + "' -depth 8 -type TrueColor '" + out + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0 ? out : std::string();
}

int FilesIn(const char* folder) {
  DIR* d = opendir(folder);
  if (!d) return 0;
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

std::string AskPath;
int Ask(char* path, size_t size) {
  if (AskPath.empty()) return 0;
  std::snprintf(path, size, "%s", AskPath.c_str());
  return 1;
}

class SecondView : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    GL_Reset();
    SH_Ask2ndFile = Ask;
    storetest::NewImage(300, 200, 8);
    Gl.magnification = Gl.reduction = 1;
    Gl.tiles_across = Gl.tiles_down = 1;
    SCRX2 = 160;
    SCRY2 = 120;
    ASSERT_EQ(SV_AllocCanvas(), 0);
  }
  void TearDown() override {
    View2ndImage(0);
    SH_Ask2ndFile = nullptr;
    AskPath.clear();
    SV_Reset();
    SCRX2 = SCRY2 = 0;
    GL_Reset();
  }
  // Opens the file without the layout (which would size the canvas again).
  void Open(const std::string& path) {
    ASSERT_EQ(SV_LoadFile(path.c_str()), 0);
    CurrentImage = 0;
    Gl.second_view_on = 1;
  }
  // Every canvas pixel against the source (or the given colours) at zoom m:r
  // and origin (ox, oy).
  void Check(int m, int r, int ox, int oy, const std::function<uint32_t(int, int)>& source = Source) {
    zf_mult = m;
    zf_div = r;
    img_x = ox;
    img_y = oy;
    Display2ndImage();
    const int x0 = img_x, y0 = img_y;
    int checked = 0;
    for (int cy = 0; cy < SCRY2; ++cy)
      for (int cx = 0; cx < SCRX2; ++cx) {
        const int64_t ix = x0 + static_cast<int64_t>(cx / m) * r;
        const int64_t iy = y0 + static_cast<int64_t>(cy / m) * r;
        const uint32_t got = RgbCanvas2[static_cast<size_t>(cy) * SCRX2 + cx];
        if (cx / m >= SCRX2 / m || cy / m >= SCRY2 / m) continue;
        if (ix < 0 || iy < 0 || ix >= Image2.width / r * r || iy >= Image2.height / r * r) {
          ASSERT_EQ(got, 0x80808080u) << "grey outside at " << cx << "," << cy;
          continue;
        }
        ASSERT_EQ(got & 0xFFFFFFu, source(static_cast<int>(ix), static_cast<int>(iy)))
            << "m " << m << " r " << r << " at " << cx << "," << cy;
        ++checked;
      }
    EXPECT_GT(checked, 100);
  }
};

TEST_P(SecondView, SampledAgainstTheSourcePixels) {
  const std::string folder = testsupport::NewFolder(std::string("view2") + GetParam());
  const std::string path = Make(folder, GetParam());
  if (path.empty()) GTEST_SKIP() << "ImageMagick could not write " << GetParam();
  const int before = FilesIn(OS_GetPathName(OS_PATH_TEMP));
  Open(path);
  EXPECT_EQ(Image2.width, kW);
  EXPECT_EQ(Image2.height, kH);
  EXPECT_DOUBLE_EQ(Image2.resolution, Image2.resolution < 1.0 ? 10.0 : Image2.resolution);
  EXPECT_GE(Image2.resolution, 1.0);
  // No copy of the pixels in the temporary folder.
  EXPECT_EQ(FilesIn(OS_GetPathName(OS_PATH_TEMP)), before);
  std::vector<uint32_t> shown(kW);
  for (int y = 0; y < kH; y += 7) {
    ScaleLine2nd(y, 0, kW, 1, shown.data());
    for (int x = 0; x < kW; x += 5) ASSERT_EQ(shown[static_cast<size_t>(x)], Source(x, y));
  }
  Compute2ndImageExtension();
  EXPECT_EQ(zf_div_max, 4);  // 61 rows in 120 - 100
  Check(1, 1, 0, 0);
  Check(3, 1, 0, 0);
  Check(1, 2, 0, 0);
  Check(2, 3, 6, 3);
  Check(1, 1, -20, -10);  // the image starts inside the canvas
  View2ndImage(0);
  EXPECT_EQ(Image2.width, 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SecondView, ::testing::Values("png", "tif"));

TEST_F(SecondView, OpenedThroughTheCommandAndFailuresLeaveItClosed) {
  const std::string folder = testsupport::NewFolder("view2cmd");
  AskPath = Make(folder, "png");
  if (AskPath.empty()) GTEST_SKIP();
  View2ndImage(2);
  EXPECT_EQ(Gl.second_view_on, 1);
  EXPECT_EQ(SyncZoom, 0);  // another size than the design
  EXPECT_EQ(zf_div, zf_div_max);
  AskPath = folder + "/missing.png";
  View2ndImage(2);
  EXPECT_EQ(Gl.second_view_on, 0);
  AskPath.clear();  // a cancelled dialog changes nothing
  View2ndImage(2);
  EXPECT_EQ(Gl.second_view_on, 0);
  // A file that is not an image.
  AskPath = folder + "/bad.png";
  testsupport::WriteFile(AskPath, std::string("\x89PNG\r\n\x1a\n garbage", 17));
  View2ndImage(2);
  EXPECT_EQ(Gl.second_view_on, 0);
}

// A design of the suite's own format, saved by the application: flat
// indexed, full colour and CMYK; the view shows each pixel in its colour.
TEST_F(SecondView, NativeDesignsShowTheirColours) {
  const std::string folder = testsupport::NewFolder("view2xpf");
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    storetest::NewImage(kW, kH, 200);
    for (uint32_t i = 0; i < 200; ++i)
      Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)};
    std::vector<uint32_t> row(kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(x + 3 * y) % 200;
      ISL_store(y, -1, row.data());
    }
    SetColormap(0x30);
    if (kind == 1) Convto_fullcolor();
    if (kind == 2) Convto_cmyk(1);
    std::vector<ColorEntry> palette(Image.colors, Image.colors + Image.ncolors);
    const std::string path = folder + "/d" + std::to_string(kind) + ".xpf";
    Image.state = IMG_STATE_MODIFIED;
    ASSERT_EQ(SaveImage(path.c_str(), SAVE_PLAIN), 0);
    const int64_t held = testsupport::UnnamedFileBytes();
    Open(path);
    ASSERT_EQ(Image2.width, kW);
    // Read from the design's own file: no copy of its pixels anywhere.
    EXPECT_EQ(testsupport::UnnamedFileBytes(), held);
    int bad = 0;
    std::vector<uint32_t> shown(kW);
    // Rows out of order and again, as zooming and scrolling ask for them.
    for (int y : {kH - 1, 0, 5, 5, 4, kH / 2})
      for (int r : {1, 2}) {
        ScaleLine2nd(y, 0, kW / r, r, shown.data());
        for (int x = 0; x < kW / r; ++x) {
          const ColorEntry& c = palette[static_cast<uint32_t>(x * r + 3 * y) % 200];
          const uint32_t want = c.r | (c.g << 8) | (c.b << 16);
          if (shown[static_cast<size_t>(x)] != want && bad++ < 3)
            ADD_FAILURE() << x * r << "," << y << ": " << std::hex << shown[static_cast<size_t>(x)] << " want " << want;
        }
      }
    Compute2ndImageExtension();
    auto colour = [&](int x, int y) {
      const ColorEntry& c = palette[static_cast<uint32_t>(x + 3 * y) % 200];
      return static_cast<uint32_t>(c.r | (c.g << 8) | (c.b << 16));
    };
    Check(1, 1, 0, 0, colour);
    Check(2, 3, 6, 3, colour);
    View2ndImage(0);
  }
}

// A native design cut short: refused when its rows cannot be read, and the
// view stays closed; a whole one opens, its canvas drawn from the file.
TEST_F(SecondView, CutNativeDesignLeavesTheViewClosed) {
  const std::string folder = testsupport::NewFolder("view2cut");
  storetest::NewImage(kW, kH, 50);
  std::vector<uint32_t> row(kW);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(x / 3 + y) % 50;
    ISL_store(y, -1, row.data());
  }
  const std::string whole = folder + "/whole.xpf";
  Image.state = IMG_STATE_MODIFIED;
  ASSERT_EQ(SaveImage(whole.c_str(), SAVE_PLAIN), 0);
  const std::string bytes = testsupport::ReadFile(whole);
  for (size_t keep : {bytes.size() / 2, bytes.size() - 40}) {
    SCOPED_TRACE(keep);
    AskPath = folder + "/cut.xpf";
    testsupport::WriteFile(AskPath, bytes.substr(0, keep));
    View2ndImage(2);
    EXPECT_EQ(Gl.second_view_on, 0);
  }
  AskPath = whole;
  View2ndImage(2);
  EXPECT_EQ(Gl.second_view_on, 1);
  ASSERT_NE(RgbCanvas2, nullptr);
  const size_t n = static_cast<size_t>(SCRX2) * static_cast<size_t>(SCRY2);
  EXPECT_GT(n - static_cast<size_t>(std::count(RgbCanvas2, RgbCanvas2 + n, 0x80808080u)), 1000u);
}

// The image library's rows of a file, as colour words: what the view showed
// when it copied the whole image before its first frame.
std::vector<uint32_t> LibraryPixels(const std::string& path, int* w, int* h) {
  std::vector<uint32_t> all;
  ZefFile* file = ZEF_Open(path.c_str(), "r");
  if (!file) return all;
  *w = file->info->width;
  *h = file->info->height;
  std::vector<uint8_t> rgb(static_cast<size_t>(*w) * 3);
  for (int y = 0; y < *h; ++y) {
    if (ZEF_ReadRGBLine(file, y, rgb.data()) != 0) {
      all.clear();
      break;
    }
    for (int x = 0; x < *w; ++x) {
      const uint8_t* p = rgb.data() + static_cast<size_t>(x) * 3;
      all.push_back(Q_RGB(p[0], p[1], p[2]));
    }
  }
  ZEF_Close(file);
  return all;
}

struct Imported {
  const char* name;
  const char* options;
  int w, h;
  const char* prefix;
};

// Imported files of many layouts, each read as it is shown: every canvas pixel
// at several zooms and origins equals the library's row for it, the frames
// go back and forth over the rows, and nothing is written on the way: no
// file in the temporary folder, no unnamed file held, and every write
// larger than the source would fail.
TEST_F(SecondView, ImportedFramesEqualTheLibraryRowsWithoutACopy) {
  const std::string folder = testsupport::NewFolder("view2imported");
  const Imported table[] = {
      {"rgb8.png", "-depth 8 -type TrueColor", kW, kH, ""},
      {"rgb16.png", "-depth 16 -type TrueColor", kW, kH, ""},
      {"palette.png", "-colors 40", 131, 47, "PNG8:"},
      {"grey.png", "-colorspace Gray -depth 8", 53, 89, ""},
      {"interlaced.png", "-depth 8 -type TrueColor -interlace PNG", kW, kH, ""},
      {"lzw.tif", "-depth 8 -compress LZW -define tiff:rows-per-strip=7", 131, 47, ""},
      {"rgb16.tif", "-depth 16 -compress None", kW, kH, ""},
      {"tiled.tif", "-depth 8 -define tiff:tile-geometry=32x32", kW, kH, ""},
      {"photo.jpg", "-quality 85", 131, 47, ""},
      {"progressive.jpg", "-quality 85 -interlace JPEG", kW, kH, ""},
  };
  for (const Imported& t : table) {
    SCOPED_TRACE(t.name);
    const std::string path = MakeWith(folder, t.name, t.options, t.w, t.h, t.prefix);
    if (path.empty()) {
      ADD_FAILURE() << "ImageMagick could not write " << t.name;
      continue;
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> want = LibraryPixels(path, &w, &h);
    ASSERT_EQ(w, t.w);
    ASSERT_EQ(h, t.h);
    ASSERT_EQ(want.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
    auto library = [&](int x, int y) { return want[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] & 0xFFFFFFu; };
    const int before = FilesIn(OS_GetPathName(OS_PATH_TEMP));
    const int64_t held = testsupport::UnnamedFileBytes();
    const auto source_bytes = static_cast<rlim_t>(testsupport::ReadFile(path).size());
    testsupport::WithFileSizeLimit(source_bytes, [&] {
      Open(path);
      Compute2ndImageExtension();
      // Down the rows, back to the top, across an edge, and at every zoom.
      Check(1, 1, 0, 0, library);
      Check(1, 2, 0, 0, library);
      Check(3, 1, 10, 20, library);
      Check(1, 1, 0, 0, library);
      Check(2, 3, 6, 3, library);
      Check(1, 1, -20, -10, library);
      Check(1, zf_div_max, 0, 0, library);
      EXPECT_EQ(SV_CheckFile(), 0);
      return 0;
    });
    EXPECT_EQ(FilesIn(OS_GetPathName(OS_PATH_TEMP)), before);
    EXPECT_EQ(testsupport::UnnamedFileBytes(), held);
    if (std::string(t.name) == "rgb8.png") {
      for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 2) ASSERT_EQ(library(x, y), Source(x, y));
    }
    View2ndImage(0);
  }
}

// The repeat view with a drop or brick shift takes rows out of order across
// a canvas row; the frame equals the repeat sampler's row by row.
TEST_F(SecondView, RepeatFrameOfAnImportedFileEqualsTheSampler) {
  const std::string folder = testsupport::NewFolder("view2repeat");
  const std::string path = Make(folder, "png");
  if (path.empty()) GTEST_SKIP();
  for (int shift : {0, 1, 2}) {
    SCOPED_TRACE(shift);
    Open(path);
    Image2.repeat_view = 2;
    Image2.drop_shift = shift == 1 ? 17 : 0;
    Image2.brick_shift = shift == 2 ? 40 : 0;
    // A shown extent of more than one tile, so canvas rows cross tile edges.
    Image2.repeat_width = 2 * kW;
    Image2.repeat_height = 2 * kH;
    Compute2ndImageExtension();
    for (int r : {1, 2}) {
      zf_mult = 1;
      zf_div = r;
      img_x = 30 * r;
      img_y = 8 * r;
      Display2ndImage();
      const int n = std::min(img_ex / r - img_x / r, SCRX2), rows = std::min(img_ey / r - img_y / r, SCRY2);
      ASSERT_GT(n, kW / r - img_x / r);  // past the tile's edge
      std::vector<uint32_t> want(static_cast<size_t>(n));
      for (int v = 0; v < rows; ++v) {
        ScaleLineRepeat2nd(img_y + v * r, img_x, n, r, want.data());
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(RgbCanvas2[static_cast<size_t>(v) * SCRX2 + static_cast<size_t>(i)], want[static_cast<size_t>(i)])
              << "r " << r << " at " << i << "," << v;
      }
    }
    View2ndImage(0);
  }
}

// Imported files cut short or damaged: a clear error, the view closed, no
// crash; whether found at opening or by the first frame.
TEST_F(SecondView, DamagedImportedFilesLeaveTheViewClosed) {
  const std::string folder = testsupport::NewFolder("view2damaged");
  for (const char* name : {"big.png", "big.jpg", "big.tif"}) {
    SCOPED_TRACE(name);
    const bool tiff = std::string(name).ends_with(".tif");
    const bool png = std::string(name).ends_with(".png");
    // A PNG stored without compression, so that its rows before a cut can
    // be read.
    const std::string whole = MakeWith(folder, name,
                                       tiff ? "-depth 8 -compress Zip"
                                            : png ? "-depth 8 -type TrueColor -define png:compression-level=0" : "-depth 8 -type TrueColor",
                                       211, 173);
    if (whole.empty()) {
      ADD_FAILURE() << "ImageMagick could not write " << name;
      continue;
    }
    const std::string bytes = testsupport::ReadFile(whole);
    std::string flipped = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    const std::string damaged[] = {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 30),
                                   bytes.substr(0, 200), flipped};
    int refused = 0;
    for (size_t k = 0; k < std::size(damaged); ++k) {
      SCOPED_TRACE(k);
      AskPath = folder + "/cut-" + std::to_string(k) + "-" + name;
      testsupport::WriteFile(AskPath, damaged[k]);
      View2ndImage(2);
      if (Gl.second_view_on == 0) {
        ++refused;
        continue;
      }
      // Damage the library reads through without noticing (some TIFF and
      // JPEG bytes): the view shows what it reads.
      EXPECT_EQ(SV_CheckFile(), 0);
      View2ndImage(0);
    }
    // Cut in half or to its header, every format is refused.
    EXPECT_GE(refused, 2);
    // Straight through the loader: an error number, never a crash.
    const std::string half = folder + "/cut-0-" + name;
    const int loaded = SV_LoadFile(half.c_str());
    // A PNG's first rows stand before the cut: it opens, the frame finds
    // the cut.
    if (png) {
      EXPECT_EQ(loaded, 0);
    }
    if (loaded == 0) {
      CurrentImage = 0;
      Gl.second_view_on = 1;
      Compute2ndImageExtension();
      zf_div = zf_div_max;
      img_x = img_y = 0;
      Display2ndImage();
      EXPECT_NE(SV_CheckFile(), 0);
      // Back to the top after the error: the rows above the damage are shown
      // as the library reads them, those below grey.
      int readable = 0;
      std::vector<uint32_t> want;
      if (ZefFile* file = ZEF_Open(half.c_str(), "r")) {
        std::vector<uint8_t> rgb(static_cast<size_t>(file->info->width) * 3);
        while (readable < file->info->height && ZEF_ReadRGBLine(file, readable, rgb.data()) == 0) {
          for (int x = 0; x < file->info->width; ++x) {
            const uint8_t* p = rgb.data() + static_cast<size_t>(x) * 3;
            want.push_back(Q_RGB(p[0], p[1], p[2]));
          }
          ++readable;
        }
        ZEF_Close(file);
      }
      if (png) {
        EXPECT_GT(readable, 10);
        EXPECT_LT(readable, Image2.height);
      }
      zf_mult = zf_div = 1;
      img_x = img_y = 0;
      Display2ndImage();
      const int w = Image2.width;
      for (int cy = 0; cy < std::min(SCRY2, Image2.height); ++cy)
        for (int cx = 0; cx < std::min(SCRX2, w); ++cx) {
          const uint32_t got = RgbCanvas2[static_cast<size_t>(cy) * SCRX2 + static_cast<size_t>(cx)];
          const uint32_t expected = cy < readable ? want[static_cast<size_t>(cy) * static_cast<size_t>(w) + static_cast<size_t>(cx)]
                                                  : 0x80808080u;
          ASSERT_EQ(got, expected) << cx << "," << cy;
        }
      SV_Release();
      Gl.second_view_on = 0;
    }
  }
}

// The view menu's item: it asks for a file while the view is closed, and
// closes the open view without asking again.
int asked = 0;
int CountingAsk(char* path, size_t size) {
  ++asked;
  return Ask(path, size);
}

TEST_F(SecondView, TheMenuItemOpensAndCloses) {
  const std::string folder = testsupport::NewFolder("view2menu");
  AskPath = Make(folder, "png");
  if (AskPath.empty()) GTEST_SKIP();
  SH_Ask2ndFile = CountingAsk;
  asked = 0;
  MainMenuSelect(500);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Gl.second_view_on, 1);
  MainMenuSelect(500);
  EXPECT_EQ(asked, 1) << "closing asks for no file";
  EXPECT_EQ(Gl.second_view_on, 0);
  EXPECT_EQ(Image2.width, 0);
  MainMenuSelect(500);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Gl.second_view_on, 1);
}

TEST_F(SecondView, CopyMasksValuesBeforeTheyIndexTheMap) {
  storetest::NewImage(40, 30, 8, 1, 9);
  for (int i = 0; i < 8; ++i) Image.colors[i] = ColorEntry{0, static_cast<uint8_t>(30 * i), 7, 9};
  std::vector<uint32_t> row(40);
  for (int x = 0; x < 40; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(x % 8) | (x % 3 ? 0 : RLE_size->mask_bit);
  for (int y = 0; y < 30; ++y) ISL_store(y, -1, row.data());
  View2ndImage(1);
  ASSERT_EQ(Gl.second_view_on, 1);
  EXPECT_EQ(CurrentImage, 1);
  EXPECT_EQ(SyncZoom, 1);  // same size as the design
  ASSERT_EQ(SV_AllocCanvas(), 0);
  zf_mult = zf_div = 1;
  img_x = img_y = 0;
  Image2.repeat_view = 0;
  Compute2ndImageExtension();
  Display2ndImage();
  for (int x = 0; x < 40; ++x) {
    const uint32_t c = RgbCanvas2[static_cast<size_t>(5) * SCRX2 + x];
    EXPECT_EQ(c, 30u * (x % 8) | (7u << 8) | (9u << 16)) << x;
  }
}

TEST_F(SecondView, KeysMoveTheSecondOrTheMainView) {
  const std::string folder = testsupport::NewFolder("view2keys");
  const std::string path = Make(folder, "png");
  if (path.empty()) GTEST_SKIP();
  Open(path);
  SyncZoom = 0;
  Compute2ndImageExtension();
  zf_mult = 1;
  zf_div = 1;
  img_x = img_y = 0;
  SH_Inp->x = 10;
  SH_Inp->y = 10;
  EXPECT_EQ(Compute2ndDisplayOrigin(XK_F1 + 9), 1);  // F10: magnify
  EXPECT_EQ(zf_mult, 2);
  EXPECT_EQ(Compute2ndDisplayOrigin(XK_F1 + 7), 1);  // F8: fit at the largest reduction
  EXPECT_EQ(zf_mult, 1);
  EXPECT_EQ(zf_div, 4);
  EXPECT_EQ(Compute2ndDisplayOrigin(XK_F1 + 7), 0);  // already fitted: no zoom window here
  EXPECT_EQ(Compute2ndDisplayOrigin(XK_HOME), 0);   // nothing here
  // Synchronised: the key goes to the main view and the event reads 1031.
  SyncZoom = 1;
  SH_Inp->type = 0;
  EXPECT_EQ(Compute2ndDisplayOrigin(XK_RIGHT), 0);
  EXPECT_EQ(SH_Inp->type, 1031);
  Gl.reduction = 2;
  Gl.magnification = 1;
  Gl.origin_x = 4;
  Compute2ndDisplayOrigin(0);
  EXPECT_EQ(zf_div, 2);
}

TEST(ZoomWindow, LevelsAndChoice) {
  // Largest reduction 6: levels 6 (reduction 1) down to 2 (reduction 5).
  int k = 6;
  for (int i = 0; i < 10; ++i) k = ZW_Key(k, 6, XK_F1 + 7);
  EXPECT_EQ(k, 2);
  for (int i = 0; i < 10; ++i) k = ZW_Key(k, 6, XK_F1 + 9);
  EXPECT_EQ(k, 6);
  EXPECT_EQ(ZW_Key(4, 6, XK_F1 + 8), 3);
  int rect[4];
  ZW_Rect(2, 6, 100, 80, 1000, 800, rect);
  EXPECT_EQ(rect[2], 500);
  EXPECT_EQ(rect[3], 400);
  EXPECT_EQ(rect[0], 750);
  EXPECT_EQ(rect[1], 600);
  GL_Reset();
  ZW_Accept(2, 6, 100, 80, 1000, 800);
  EXPECT_EQ(Gl.reduction, 5);
  EXPECT_EQ(Gl.magnification, 1);
  EXPECT_EQ(Gl.origin_x, 750);
  EXPECT_EQ(Gl.origin_y, 600);
  GL_Reset();
}

TEST(ZoomWindow, CancelledWithoutEventsKeepsTheView) {
  GL_Reset();
  storetest::NewImage(5000, 4000, 4);
  ASSERT_EQ(SH_AllocCanvases(1000, 800), 0);
  Gl.tiles_across = Gl.tiles_down = 1;
  ComputeImageExtension();
  Gl.reduction = Gl.largest_reduction;
  Gl.magnification = 1;
  Gl.origin_x = 123;
  EXPECT_EQ(GetZoomWindow(), 0);  // the headless session has no events
  EXPECT_EQ(Gl.origin_x, 123);
  EXPECT_EQ(Gl.overlay_level, 0);
  SH_AllocCanvases(0, 0);
  GL_Reset();
}

}  // namespace
