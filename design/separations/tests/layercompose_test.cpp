// The layered composition kernel: single-ink TIFF and PNG files made with
// Pillow composed and compared with an independent numpy composition (curves,
// luminance weights, resampling, levels, knock-out, two-level keys); the
// geometry of resolutions, screens and pivots; noise; screened layers against
// the screen engine's thresholds; bad files that leave the image as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "design/base/folders.h"
#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "screens/efx.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// The generator runs once, on the first call, and later tests add their own files to the same
// folder, so file names must not clash. The check inside the lambda is an EXPECT because ASSERT
// cannot be used where a value is returned.
const std::string& Fixtures() {
  static const std::string dir = [] {
    std::string d = testsupport::NewFolder("ml");
    EXPECT_EQ(testsupport::RunProgram({"/usr/bin/python3", ML_REF, "make", d}), 0);
    return d;
  }();
  return dir;
}

// A file of the composition list (record i).
void Add(const std::string& path, const char* screen = nullptr, int knockout = 0, const std::string& curve = "") {
  // Files are numbered from 1, so after ML_Clear the first one added is ML_info[1]. The path must
  // be in the record before GetFileInfo reads it. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  const int i = ML_nfiles++;
  MLFileRec& rec = ML_info[i];
  std::snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
  ASSERT_EQ(GetFileInfo(i), 0) << path;
  if (screen) std::snprintf(rec.screen_name, sizeof rec.screen_name, "%s", screen);
  rec.knockout = static_cast<uint8_t>(knockout);
  std::snprintf(rec.curve_path, sizeof rec.curve_path, "%s", curve.c_str());
}

// The levels of every layer of pixel (x, y) of the composed image.
std::vector<uint8_t> Levels(int x, int y) {
  // A stored pixel is an index into the combination table, which has n_layers bytes for each
  // colour. The mask leaves just the index bits. Byte 0 must be 0 and is dropped, so element 0 of
  // the result belongs to file 1.
  uint32_t v;
  EXP_LineRead(&v, y, x, 1);
  v &= RLE_size->index_mask;
  EXPECT_LT(v, Image.ncolors);
  const uint8_t* q = Image.combinations + static_cast<size_t>(v) * Image.n_layers;
  EXPECT_EQ(q[0], 0);
  return {q + 1, q + Image.n_layers};
}

// A curve that is not the identity, through the curve reader.
std::string WriteCurve(uint8_t table[256]) {
  const std::string path = Fixtures() + "/steep.crv";
  std::string bytes = "FLAT 0 0\n";
  // The ramp climbs one step every two samples and stays at 255 from sample 510 on, so the curve
  // reaches full tone about half way along and differs clearly from the identity.
  for (int k = 0; k < 1024; ++k) bytes.push_back(static_cast<char>(std::min(255, k / 2)));
  EXPECT_TRUE(testsupport::WriteFile(path, bytes));
  EXPECT_NE(CC_GetCurve(path.c_str(), table), 0);
  // The table as read, not the raw samples, goes into the folder that is also handed to the
  // reference program.
  testsupport::WriteFile(Fixtures() + "/curve.bin", std::string(reinterpret_cast<char*>(table), 256));
  return path;
}

// Starts each test with an empty file list, scaling on, a fixed noise seed and a small unlayered
// image. The usual course is Add for each file, changes to its record, ML_kernel, then checks on
// Image and on the positions and scales that the kernel leaves in ML_info.
class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    ML_Clear();
    ML_do_scale = 1;
    ML_hq = 0;
    ML_next_seed = 7;
    storetest::NewImage(7, 5, 3);  // the image a failed composition must keep
  }
  void TearDown() override {
    ML_Clear();
    Q_Free();
  }
};

TEST_F(Compose, MatchesNumpyCompositionOfPillowFiles) {
  uint8_t curve[256];
  const std::string crv = WriteCurve(curve);
  // With an identity curve the comparison would pass even if the kernel ignored curves.
  bool identity = true;
  for (int t = 0; t < 256; ++t) identity = identity && curve[t] == t;
  ASSERT_FALSE(identity);

  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, const char*, int, bool>> files;  // file, screen, knock-out, curve
  };
  // The reference program receives only the case name, so its own notion of "mixed" and "two" has
  // to agree with these lists; a change here needs the same change there.
  const Case cases[] = {
      {"mixed", {{"grey.tif", "#4 levels", 0, true}, {"colour.png", "#256", 0, false},
                 {"bw.tif", nullptr, 1, false}, {"pal.png", "#3", 0, false}}},
      {"two", {{"bw.tif", nullptr, 0, false}, {"grey.tif", "#2", 0, true}, {"pal.png", "#2", 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ML_Clear();
    for (const auto& [file, screen, ko, with_curve] : c.files)
      Add(Fixtures() + "/" + file, screen, ko, with_curve ? crv : "");
    ASSERT_EQ(ML_kernel(), 0) << ML_errmsg;

    const std::string cmd = std::string("/usr/bin/python3 ") + ML_REF + " compose " + Fixtures() + " " + c.name;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    int w = 0, h = 0;
    ASSERT_EQ(std::fscanf(p, "%d %d", &w, &h), 2);
    ASSERT_EQ(Image.width, w);
    ASSERT_EQ(Image.height, h);
    // One layer more than there are files, since layer 0 is not an ink file.
    ASSERT_EQ(Image.n_layers, static_cast<int>(c.files.size()) + 1);
    ASSERT_EQ(Image.image_type, IMG_TYPE_LAYERED);
    int wrong = 0;
    // Each row arrives as one unbroken word with two hex digits per layer and pixel. With four
    // files, layer index 2 of pixel 5 starts at character (5 x 4 + 2) x 2 = 44.
    std::vector<char> line(static_cast<size_t>(w) * 2 * c.files.size() + 4);
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(std::fscanf(p, "%s", line.data()), 1);
      for (int x = 0; x < w; ++x) {
        const auto got = Levels(x, y);
        for (size_t L = 0; L < got.size(); ++L) {
          unsigned want = 0;
          std::sscanf(&line[(static_cast<size_t>(x) * got.size() + L) * 2], "%2x", &want);
          // All differences are counted, but only the first four are reported one by one, which
          // keeps a total mismatch readable.
          if (got[L] != want && ++wrong < 5) ADD_FAILURE() << "x " << x << " y " << y << " layer " << L + 1;
        }
      }
    }
    pclose(p);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Compose, TwoLevelColoursMultiplyTheInks) {
  // The same file is used twice so that both inks fall on the same pixels. That leaves two
  // combinations, none and both, where two different files could give up to four.
  Add(Fixtures() + "/bw.tif");
  Add(Fixtures() + "/bw.tif");
  ML_info[1].red = 255, ML_info[1].green = 128, ML_info[1].blue = 0;
  ML_info[2].red = 64, ML_info[2].green = 255, ML_info[2].blue = 255;
  ASSERT_EQ(ML_kernel(), 0);
  ASSERT_EQ(Image.ncolors, 2u);  // nothing, and both inks where the files are black
  // Each ink multiplies the colour and shifts by 8, dividing by 256 and not 255, so rounding
  // shows. Red goes 255, 254, 63; green goes 255, 127, 126. The shifts must stay separate to give
  // the same result.
  EXPECT_EQ(Image.colors[1].r, (255 * 255 >> 8) * 64 >> 8);
  EXPECT_EQ(Image.colors[1].g, (255 * 128 >> 8) * 255 >> 8);
  EXPECT_EQ(Image.colors[1].b, 0);
}

// Files of the given sizes and resolutions, made with Pillow.
std::string Blank(const char* name, int w, int h, double res) {
  const std::string path = Fixtures() + "/" + name;
  // Pillow takes dots per inch, hence the factor 25.4: 10 pixels per mm is written as 254.
  const std::string code = "from PIL import Image; Image.new('L', (" + std::to_string(w) + "," + std::to_string(h) +
                           "), 0).save('" + path + "', dpi=(" + std::to_string(res * 25.4) + ",) * 2)";
  EXPECT_EQ(testsupport::RunProgram({"/usr/bin/python3", "-c", code}), 0);
  return path;
}

TEST_F(Compose, ResolutionsScreensAndPivotsGiveTheGeometry) {
  // The highest resolution wins. The first file is doubled from 20 x 10 to 40 x 20, and the
  // second, already at 20 per mm, keeps its size and only covers part of the design.
  Add(Blank("r10.tif", 20, 10, 10));
  Add(Blank("r20.tif", 20, 10, 20));
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_DOUBLE_EQ(Image.resolution, 20);
  EXPECT_EQ(ML_info[1].scaled, 1);
  EXPECT_DOUBLE_EQ(ML_info[1].scale_x, 2);
  EXPECT_EQ(ML_info[1].width, 40);
  EXPECT_EQ(ML_info[2].scaled, 0);
  EXPECT_EQ(Image.width, 40);
  EXPECT_EQ(Image.height, 20);

  // A screen of 40 points per mm raises the resolution of every file.
  const std::string folder = testsupport::NewFolder("Rasters");
  // Screen names in the records, such as fine.efx, are looked up in this folder, so the screen
  // must be written here before the kernel runs.
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", folder.c_str());
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = params.resolution_y = 40;
  EfxScreen* s = EFX_Create(&params, nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(EFX_Write((folder + "/fine.efx").c_str(), s), 0);
  EFX_Free(s);
  ML_Clear();
  Add(Fixtures() + "/r10.tif", "fine.efx");
  Add(Fixtures() + "/r20.tif");
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_DOUBLE_EQ(Image.resolution, 40);
  // The 10 per mm file is enlarged four times, 20 x 4 = 80 columns, and the 20 per mm file twice,
  // to 40. The wider one sets the width. The screened layer has only ink or no ink, hence 2
  // levels.
  EXPECT_EQ(Image.width, 80);
  EXPECT_EQ(Image.layers[1].levels, 2);
  EXPECT_EQ(Image.layers[2].levels, 256);

  // Pivots: 100 x 80 at (10, 20) and 50 x 50 at (0, 0).
  ML_Clear();
  Add(Blank("big.tif", 100, 80, 10));
  Add(Blank("small.tif", 50, 50, 10));
  // Files are laid so that their pivots coincide. The small file's pivot (0, 0) lands on (10, 20),
  // so it covers columns 10 to 10 + 50 - 1 = 59 and stays within the large file, whose size the
  // design takes.
  ML_info[1].pivot_x = 10, ML_info[1].pivot_y = 20;
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_EQ(Image.width, 100);
  EXPECT_EQ(Image.height, 80);
  EXPECT_EQ(Image.pivot_x, 10);
  EXPECT_EQ(Image.pivot_y, 20);
  EXPECT_EQ(ML_info[2].x_pos, 10);
  EXPECT_EQ(ML_info[2].y_pos, 20);
  EXPECT_EQ(ML_info[2].last_col, 59);
  // Without use pivot the pivot counts as (0, 0).
  ML_Clear();
  Add(Fixtures() + "/big.tif");
  Add(Fixtures() + "/small.tif");
  // The stored pivot values remain in the record, so this shows that the flag alone decides
  // whether they count.
  ML_info[1].pivot_x = 10, ML_info[1].pivot_y = 20, ML_info[1].use_pivot = 0;
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_EQ(ML_info[2].x_pos, 0);
  // A flat entry of 4 gives 4 levels and no screen.
  ML_Clear();
  Add(Fixtures() + "/grey.tif", "#4 flat");
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_EQ(Image.layers[1].levels, 4);
  EXPECT_EQ(ML_info[1].screener, nullptr);
  RASTERS_DIRECTORY[0] = 0;
}

TEST_F(Compose, ScreenedLayerFollowsTheEngineThresholds) {
  const std::string folder = testsupport::NewFolder("Rasters");
  std::snprintf(RASTERS_DIRECTORY, sizeof RASTERS_DIRECTORY, "%s", folder.c_str());
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 0;
  params.ruling = 20;
  // The expected pixels are taken straight from the file at the same x and y, so the screen must
  // not raise the resolution and cause the file to be scaled.
  params.resolution = params.resolution_y = 10;
  EfxScreen* s = EFX_Create(&params, nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(EFX_Write((folder + "/dot.efx").c_str(), s), 0);
  EFX_Free(s);
  Add(Fixtures() + "/grey.tif", "dot.efx");
  ASSERT_EQ(ML_kernel(), 0);
  EXPECT_EQ(Image.layers[1].levels, 2);

  // The screen is read back from disk so that the expected thresholds come from the same stored
  // screen that the kernel was given by name.
  EfxScreen* again = EFX_Read((folder + "/dot.efx").c_str());
  ASSERT_TRUE(again);
  EfxScreener* sc = EFX_Open(again, nullptr, nullptr, 0);
  ASSERT_TRUE(sc);
  ZefFile* f = ZEF_Open((Fixtures() + "/grey.tif").c_str(), "r");
  ASSERT_TRUE(f);
  std::vector<uint32_t> idx(static_cast<size_t>(f->info->width));
  int inked = 0, wrong = 0;
  for (int y = 0; y < Image.height; ++y) {
    ASSERT_EQ(ZEF_ReadIndexLine(f, y, idx.data()), 0);
    for (int x = 0; x < Image.width; ++x) {
      const int tone = 255 - static_cast<int>(idx[static_cast<size_t>(x)]);  // grey g: tone 255 - g
      // Ink appears only where the tone is strictly above the threshold. Grey 55 has tone 200 and
      // is inked at threshold 199 but not at 200.
      const int want = tone > EFX_GetValue(sc, x, y) ? 1 : 0;
      inked += want;
      wrong += Levels(x, y)[0] != want;
    }
  }
  ZEF_Close(f);
  // The screener was opened on this screen, so it is closed before the screen is freed.
  EFX_Close(sc);
  EFX_Free(again);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(inked, 0);
  RASTERS_DIRECTORY[0] = 0;
}

TEST_F(Compose, NoiseMovesInkedTonesByMinusFourToThree) {
  Add(Fixtures() + "/grey.tif", "#256");
  ASSERT_EQ(ML_kernel(), 0);
  // The run without noise is the reference. With 256 levels a change of a single tone step stays
  // visible in the level, which coarser levels would hide.
  std::vector<int> clean;
  for (int y = 0; y < Image.height; ++y)
    for (int x = 0; x < Image.width; ++x) clean.push_back(Levels(x, y)[0]);
  ML_Clear();
  Add(Fixtures() + "/grey.tif", "#256");
  ML_info[1].noise = 1;
  // The fixed seed makes the run repeatable, which matters because the test also demands that both
  // extremes, -4 and 3, really occur.
  ML_next_seed = 99;
  ASSERT_EQ(ML_kernel(), 0);
  int low = 0, high = 0;
  size_t k = 0;
  for (int y = 0; y < Image.height; ++y)
    for (int x = 0; x < Image.width; ++x, ++k) {
      const int d = Levels(x, y)[0] - clean[k];
      if (clean[k] == 0) {
        EXPECT_EQ(d, 0);
        continue;
      }
      if (clean[k] < 5 || clean[k] > 250) continue;  // clamped at the ends
      EXPECT_GE(d, -4);
      EXPECT_LE(d, 3);
      low = std::min(low, d);
      high = std::max(high, d);
    }
  EXPECT_EQ(low, -4);
  EXPECT_EQ(high, 3);
}

// The colour table's redraw notices of the kernel's run: the first ink
// layer's level count at each.
std::vector<int> table_notices;

TEST_F(Compose, TooManyColoursHalveTheLevelsAndRefreshTheColourTable) {
  const uint32_t warning = MAXCOLORSWARNING;
  const ModelEventsRec events = ModelEvents;
  table_notices.clear();
  ModelEvents.color_table = [](int op) {
    // A notice can come while the image has no ink layer; it is noted as 0 and filtered out later.
    if (op == 5) table_notices.push_back(Image.n_layers > 1 && Image.layers ? Image.layers[1].levels : 0);
  };
  // Two full-tone layers make far more combinations than the warning count.
  MAXCOLORSWARNING = 300;
  Add(Fixtures() + "/grey.tif", "#256");
  Add(Fixtures() + "/colour.png", "#256");
  const int result = ML_kernel();
  // The limit and the hooks are put back before the first ASSERT, since a failing one returns at
  // once and would leave them changed for later tests.
  MAXCOLORSWARNING = warning;
  ModelEvents = events;
  ASSERT_EQ(result, 0) << ML_errmsg;
  ASSERT_EQ(Image.n_layers, 3);
  // Both layers halved together, each halving told to the colour table.
  EXPECT_EQ(Image.layers[1].levels, Image.layers[2].levels);
  EXPECT_LT(Image.layers[1].levels, 256);
  std::vector<int> halved;
  // Lists the level counts passed through from 256 down to the final one: if the layers end at 16,
  // that is 128, 64, 32, 16. Notices at 0 or 256 are left out of the comparison, so each halving
  // must be told exactly once and in order.
  for (int L = 128; L >= Image.layers[1].levels; L /= 2) halved.push_back(L);
  std::vector<int> told;
  for (int levels : table_notices)
    if (levels > 0 && levels < 256) told.push_back(levels);
  EXPECT_EQ(told, halved);
  EXPECT_EQ(Image.image_type, IMG_TYPE_LAYERED);
}

TEST_F(Compose, UnreadableCurveIsTheIdentity) {
  const std::string bad = Fixtures() + "/bad.crv";
  testsupport::WriteFile(bad, "not a curve");
  Add(Fixtures() + "/grey.tif", "#256", 0, bad);
  // A bad curve does not make the composition fail, unlike a bad image file. The kernel succeeds
  // and the record ends up with a table that changes nothing.
  ASSERT_EQ(ML_kernel(), 0);
  for (int t = 0; t < 256; ++t) ASSERT_EQ(ML_info[1].curve[t], t);
}

TEST_F(Compose, BadFilesLeaveTheImageAsItWas) {
  const std::string d = Fixtures();
  testsupport::WriteFile(d + "/text.tif", "this is not an image");
  std::string tif = testsupport::ReadFile(d + "/grey.tif");
  testsupport::WriteFile(d + "/empty.png", "");
  struct Bad {
    const char* name;
    std::string path;
    int pivot_x;
    const char* named;  // in the message
  };
  const Bad bad[] = {
      {"missing file", d + "/nowhere.tif", 0, "nowhere.tif"},
      {"not an image", d + "/text.tif", 0, "text.tif"},
      {"empty file", d + "/empty.png", 0, "empty.png"},
      {"extent past the largest side", d + "/grey.tif", -(1 << 20) - 5, "grey.tif"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    storetest::NewImage(7, 5, 3);
    ML_Clear();
    Add(d + "/bw.tif");
    // The record is filled by hand because Add would report a failure when GetFileInfo refuses the
    // file. Its result is ignored here: the kernel itself must return 1 and name the file.
    const int i = ML_nfiles++;
    std::snprintf(ML_info[i].path, sizeof ML_info[i].path, "%s", b.path.c_str());
    GetFileInfo(i);
    ML_info[i].use_pivot = 1;
    // The pivot is set after GetFileInfo. In the last case it pushes a readable file more than a
    // million columns away from the first, so only the size of the composed image is at fault.
    ML_info[i].pivot_x = b.pivot_x;
    EXPECT_EQ(ML_kernel(), 1);
    EXPECT_NE(std::strstr(ML_errmsg, b.named), nullptr) << ML_errmsg;
    EXPECT_EQ(Image.width, 7);
    EXPECT_EQ(Image.height, 5);
    EXPECT_EQ(Image.n_layers, 0);
  }
  // More files than the records hold.
  ML_Clear();
  // ML_nfiles counts the unused record 0 as well, so a full list has the value ML_RECORDS and one
  // more is already too many.
  ML_nfiles = ML_RECORDS + 1;
  EXPECT_EQ(ML_kernel(), 1);
  EXPECT_EQ(Image.width, 7);
  // A file cut after its header: the rows from there on stay colour 0.
  ML_Clear();
  testsupport::WriteFile(d + "/cut.tif", tif.substr(0, tif.size() / 3));
  Add(d + "/bw.tif");
  const int i = ML_nfiles++;
  std::snprintf(ML_info[i].path, sizeof ML_info[i].path, "%s/cut.tif", d.c_str());
  // A TIFF directory may lie anywhere in the file, so cutting can remove it. The checks therefore
  // apply only if the file's information can still be read.
  if (GetFileInfo(i) == 0) {
    EXPECT_NE(ML_kernel(), 1);
    EXPECT_EQ(Image.width, 40);
  }
}

}  // namespace

namespace {

// The composition window's rules over the records, without a window.
class CompositionWindow : public Compose {
 protected:
  void SetUp() override {
    Compose::SetUp();
    ML_Win = MlWindowState{};
    folder = testsupport::NewFolder("series");
    const std::string code =
        "from PIL import Image\n"
        "import sys\n"
        "for n in sys.argv[2:]: Image.new('L', (8, 6), 0).save(sys.argv[1] + '/' + n)\n";
    std::vector<std::string> args = {"/usr/bin/python3", "-c", code, folder};
    for (int i = 1; i <= 12; ++i) {
      char n[32];
      std::snprintf(n, sizeof n, "design_%02d.tif", i);
      names.push_back(n);
    }
    for (const char* n : {"design_1.tif", "a.b_01.tif", "a.b_02.tif", "other.tif"}) names.push_back(n);
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(testsupport::RunProgram(args), 0);
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    // Cuts the folder and its slash off the path, leaving the bare file name.
    for (int i = 1; i < ML_nfiles; ++i) out.push_back(ML_info[i].path + folder.size() + 1);
    return out;
  }
  std::string folder;
  std::vector<std::string> names;
};

TEST_F(CompositionWindow, SeriesAreAddedOnceInNameOrder) {
  EXPECT_EQ(ML_SeriesPattern("design_01.tif"), "design_??.tif");
  EXPECT_EQ(ML_SeriesPattern("a.b_01.tif"), "a.b_??.tif");
  EXPECT_EQ(ML_SeriesPattern("design_1.tif"), "");
  // Choosing the first member brings in the whole series, and the return value is the number of
  // files added. Choosing it again adds that one file, so ML_nfiles becomes 1 + 12 + 1 = 14.
  EXPECT_EQ(ML_AddChosen(folder, "design_01.tif", names), 12);
  std::vector<std::string> want(names.begin(), names.begin() + 12);
  EXPECT_EQ(Listed(), want);
  for (int i = 1; i < ML_nfiles; ++i) EXPECT_EQ(ML_info[i].state, 1);
  EXPECT_EQ(ML_AddChosen(folder, "design_01.tif", names), 1);  // a series was added already
  EXPECT_EQ(ML_nfiles, 14);
  // A name with a "." before "_01" finds its series, the chosen file too.
  ML_Clear();
  ML_Win = MlWindowState{};
  EXPECT_EQ(ML_AddChosen(folder, "a.b_01.tif", names), 2);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"a.b_01.tif", "a.b_02.tif"}));
  // The list stops at 47 files.
  for (int k = 0; k < 60; ++k) ML_AddChosen(folder, "other.tif", names);
  EXPECT_EQ(ML_nfiles, ML_RECORDS);
}

TEST_F(CompositionWindow, CellsRemovalColoursAndChoices) {
  // Choosing a later member of the series adds just that file, so three choices give three files.
  for (const char* n : {"design_02.tif", "design_03.tif", "design_04.tif"}) ML_AddChosen(folder, n, names);
  ASSERT_EQ(ML_nfiles, 4);
  // Three files without chosen colours: red, green, blue.
  ML_AutoColors();
  const uint8_t want[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(ML_info[i].red, want[i - 1][0]);
    EXPECT_EQ(ML_info[i].green, want[i - 1][1]);
    EXPECT_EQ(ML_info[i].blue, want[i - 1][2]);
  }
  // Hit boxes: 8 a row.
  int column = -1;
  // A box number is 8 x (file - 1) + column. Box 0 is thus the first column of file 1, and box 24
  // would belong to a fourth file, which this list does not have.
  EXPECT_EQ(ML_CellOf(0, &column), 1);
  EXPECT_EQ(column, ML_COL_NUMBER);
  EXPECT_EQ(ML_CellOf(8 + ML_COL_SCREEN, &column), 2);
  EXPECT_EQ(column, ML_COL_SCREEN);
  EXPECT_EQ(ML_CellOf(3 * 8, &column), 0);  // past the list
  // The headers invert each file's flag: mixed flags stay mixed.
  ML_info[1].knockout = 1;
  ML_ToggleAll(ML_COL_KNOCKOUT);
  EXPECT_EQ(ML_info[1].knockout, 0);
  EXPECT_EQ(ML_info[2].knockout, 1);
  ML_ToggleAll(ML_COL_PIVOT);
  EXPECT_EQ(ML_info[3].use_pivot, 0);
  // Choices for one file and for all; a cancelled curve dialog removes the curve.
  ML_SetCurve(2, "/x/curve.crv");
  EXPECT_STREQ(ML_info[2].curve_path, "/x/curve.crv");
  ML_SetCurve(2, nullptr);
  EXPECT_STREQ(ML_info[2].curve_path, "");
  // File number 0 addresses all files. The noise strength is limited to 8, so 12 is stored as 8.
  ML_SetNoise(0, 12);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ML_info[i].noise, 8);
  ML_SetScreen(0, "#4 levels");
  EXPECT_STREQ(ML_info[3].screen_name, "#4 levels");
  // Removing a file moves the later ones up.
  ML_RemoveFile(1);
  EXPECT_EQ(ML_nfiles, 3);
  EXPECT_EQ(Listed(), (std::vector<std::string>{"design_03.tif", "design_04.tif"}));
  // A file without resolution counts as 10 points per millimetre.
  EXPECT_DOUBLE_EQ(ML_info[1].res_x, 10);
  EXPECT_EQ(ML_VisibleRows(578), 12);
}

}  // namespace
