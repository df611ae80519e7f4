// The image information window's rules: its rows for the image and for an
// area, in each unit, which rows show grey, the units it opens with and how
// its units widget switches them, and the layout of the units widget.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"

namespace {

// Checks the row builder, the unit choice and the widget layout as plain calls, with no window
// open. The fixture resets the image, units and window state, fills one record and gives each
// message it lists a text made from its number. Tests then change that record, or the Cfg, Gl and
// Image globals, before calling the function and comparing text, grey flags or units. The reset
// calls run again in TearDown, because those globals outlive the fixture. The layout test at the
// end works from its arguments alone and needs no fixture.
class ImageInfoRules : public ::testing::Test {
 protected:
  void SetUp() override {
    IMG_Reset();
    std::memset(&rec_, 0, sizeof rec_);
    rec_.width = 1181;
    rec_.height = 118;
    rec_.resolution = 11.811024;
    rec_.ncolors = 12;
    rec_.image_type = 3;
    Units_Reset();
    II_Reset();
    Cfg.units_system = 0;
    Cfg.unit_in_system = 0;
    // With message 64 reading "m64", an expected string shows which message the code picked,
    // whatever the language of the catalogue.
    for (int m : {17, 62, 64, 65, 66, 67, 68, 69, 70, 71, 72, 147, 219, 220, 221})
      std::snprintf(MSX[m], sizeof MSX[m], "m%d", m);
  }
  void TearDown() override {
    IMG_Reset();
    Units_Reset();
    II_Reset();
  }
  ImageRec rec_;
};

// The same record is shown three ways. Length unit 1 gives pixels, 2 mm and 3 inches; resolution
// unit 4 gives pixels per mm and 5 dpi. At 11.811024 pixels per mm, 1181 pixels are 1181 /
// 11.811024 = 99.991 mm, the resolution is 11.811024 x 25.4 = 300 dpi, and the width is 1181 / 300
// = 3.937 inches.
TEST_F(ImageInfoRules, RowsOfTheImageInEachUnit) {
  struct Case {
    const char* what;
    int length_unit, resolution_unit;
    const char* resolution, *size;
  } cases[] = {
      {"pixels and ppm", 1, 4, "11.811", "1181, 118"},
      {"mm and dpi", 2, 5, "300", "99.991, 9.991"},
      {"inches and ppm", 3, 4, "11.811", "3.937, 0.393"},
  };
  for (const Case& c : cases) {
    ImageInfoRow rows[10];
    ASSERT_EQ(SH_ImageInfoRows(rows, 10, &rec_, 0, "a.xpf", 3.0 * 1024 * 1024, c.length_unit,
                               c.resolution_unit),
              10)
        << c.what;
    // Labels are message numbers and their order is the order of the rows, so the indexes used in
    // the other tests depend on it.
    const int labels[10] = {62, 64, 17, 66, 67, 68, 69, 70, 71, 72};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(rows[k].label, labels[k]) << k;
    EXPECT_STREQ(rows[0].value, "a.xpf");
    EXPECT_STREQ(rows[1].value, "12");
    EXPECT_STREQ(rows[2].value, "m64");
    EXPECT_STREQ(rows[3].value, c.resolution) << c.what;
    EXPECT_STREQ(rows[4].value, c.size) << c.what;
    EXPECT_STREQ(rows[9].value, "3.00 MBytes");
  }
}

// Row 5 needs both repeat sizes: a width of 10 with height 0 stays grey. Rows 6 and 7 need just
// one of their two values, so a drop of 6 without a brick shift, or a pivot of (0, 7), is enough.
// Row 8 is grey while there are no colourways, yet still shows "0".
TEST_F(ImageInfoRules, GreyRowsFollowTheValues) {
  struct Case {
    int repeat_w, repeat_h, brick, drop, pivot_x, pivot_y, colorways;
    int grey5, grey6, grey7, grey8;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
      {10, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1},
      {10, 20, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {10, 20, 5, 0, 0, 0, 0, 0, 0, 1, 1},
      {10, 20, 0, 6, 0, 7, 0, 0, 0, 0, 1},
      {10, 20, 0, 6, 3, 0, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    rec_.repeat_width = c.repeat_w;
    rec_.repeat_height = c.repeat_h;
    rec_.brick_shift = c.brick;
    rec_.drop_shift = c.drop;
    rec_.pivot_x = c.pivot_x;
    rec_.pivot_y = c.pivot_y;
    rec_.n_colorways = static_cast<int16_t>(c.colorways);
    ImageInfoRow rows[10];
    ASSERT_EQ(SH_ImageInfoRows(rows, 10, &rec_, 0, "", 0, 1, 4), 10);
    EXPECT_EQ(rows[5].grey, c.grey5);
    EXPECT_EQ(rows[6].grey, c.grey6);
    EXPECT_EQ(rows[7].grey, c.grey7);
    EXPECT_EQ(rows[8].grey, c.grey8);
    for (int k : {0, 1, 2, 3, 4, 9}) EXPECT_EQ(rows[k].grey, 0) << k;
    EXPECT_EQ(std::string(rows[8].value), std::to_string(c.colorways));
  }
}

TEST_F(ImageInfoRules, AnAreaHasNoMemoryRowAndItsOwnResolution) {
  Image.resolution = 1.0;  // the image's; the area's lengths use its own
  ImageInfoRow rows[10];
  // Nine rows are needed for an area; with room for eight the call returns 0 instead of a
  // shortened list.
  EXPECT_EQ(SH_ImageInfoRows(rows, 8, &rec_, 1, "area", 0, 2, 4), 0) << "too little room";
  ASSERT_EQ(SH_ImageInfoRows(rows, 9, &rec_, 1, "area", 0, 2, 4), 9);
  // At the image's 1.0 pixels per mm the width would come out as 1181 mm; 99.991 shows that the
  // record's 11.811024 was used.
  EXPECT_STREQ(rows[4].value, "99.991, 9.991");
  EXPECT_EQ(default_resolution, 0.0) << "put back after the area's rows";
}

// Types 0, 1 and 9 share message 219, so an unknown type still gets a name. Type 6 adds its layer
// count in brackets.
TEST_F(ImageInfoRules, TypeNamesAndLayers) {
  struct Case {
    int type, image_layers, shown_layers;
    const char* text;
  } cases[] = {
      {0, 0, 0, "m219"}, {1, 0, 0, "m219"}, {2, 0, 0, "m147"}, {3, 0, 0, "m64"},
      {4, 0, 0, "m220"}, {5, 0, 0, "m221"}, {6, 3, 3, "m65 (3)"}, {9, 0, 0, "m219"},
  };
  for (const Case& c : cases) {
    rec_.image_type = static_cast<uint8_t>(c.type);
    rec_.n_layers = static_cast<int16_t>(c.shown_layers);
    Image.n_layers = static_cast<int16_t>(c.image_layers);
    ImageInfoRow rows[10];
    ASSERT_EQ(SH_ImageInfoRows(rows, 10, &rec_, 0, "", 0, 1, 4), 10);
    EXPECT_STREQ(rows[2].value, c.text) << c.type;
  }
  rec_.image_type = 0;
  ImageInfoRow rows[10];
  SH_ImageInfoRows(rows, 10, &rec_, 0, "", 0, 1, 4);
  // Building the rows writes to the record passed in, so a caller's type byte can change.
  EXPECT_EQ(rec_.image_type, 1) << "a type byte of 0 becomes 1";
}

TEST_F(ImageInfoRules, BadValuesStayBounded) {
  // A huge resolution, the smallest int as width, a 500-character name and a huge memory size must
  // each still give text that fits its row with the closing NUL.
  rec_.resolution = 1e300;
  rec_.width = -2147483647 - 1;
  ImageInfoRow rows[10];
  ASSERT_EQ(SH_ImageInfoRows(rows, 10, &rec_, 0, std::string(500, 'x').c_str(), 1e300, 3, 5), 10);
  for (const ImageInfoRow& r : rows) EXPECT_LT(std::strlen(r.value), sizeof r.value);
  EXPECT_EQ(SH_ImageInfoRows(nullptr, 10, &rec_, 0, "", 0, 1, 4), 0);
  EXPECT_EQ(SH_ImageInfoRows(rows, 10, nullptr, 0, "", 0, 1, 4), 0);
}

// Both slash kinds separate folders and the last one of either kind counts: "/a\b/c" gives "c". A
// path without any is returned whole.
TEST_F(ImageInfoRules, NameFromThePath) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b/c.xpf", "c.xpf"}, {"d\\e.xpf", "e.xpf"}, {"plain", "plain"}, {"", ""},
               {"/a\\b/c", "c"}};
  for (const Case& c : cases) {
    std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", c.path);
    EXPECT_STREQ(SH_ImageInfoName(), c.name) << c.path;
  }
  Gl.image_path[0] = 0;
}

// The length unit follows Cfg even when another was remembered: inch and physical set give 3
// although 2 was remembered. A remembered resolution unit of 4 or 5 wins over Cfg; 0 or 9 falls
// back to 4 for metric and 5 for inch.
TEST_F(ImageInfoRules, UnitsItOpensWithAndSwitches) {
  struct Case {
    int inch, physical;
    int remembered_length, remembered_resolution;
    int length, resolution;
  } cases[] = {
      {0, 0, 0, 0, 1, 4}, {1, 0, 0, 0, 1, 5}, {0, 1, 0, 0, 2, 4}, {1, 1, 0, 0, 3, 5},
      {1, 1, 2, 4, 3, 4}, {0, 0, 3, 5, 1, 5}, {0, 0, 1, 9, 1, 4},
  };
  for (const Case& c : cases) {
    Cfg.units_system = static_cast<uint8_t>(c.inch);
    Cfg.unit_in_system = static_cast<uint8_t>(c.physical);
    ImageInfo_length_unit = c.remembered_length;
    ImageInfo_resolution_unit = c.remembered_resolution;
    int length = 0, resolution = 0;
    SH_ImageInfoUnits(&length, &resolution);
    EXPECT_EQ(length, c.length) << c.inch << c.physical << c.remembered_length;
    EXPECT_EQ(resolution, c.resolution);
  }
  Cfg.units_system = 0;
  ImageInfo_length_unit = 1;
  ImageInfo_resolution_unit = 4;
  // Control 306 flips the length between pixels and mm here, as units_system is 0, and 401 flips
  // the resolution between 4 and 5. They return 1 when handled; the label, 527, returns 0.
  EXPECT_EQ(SH_ImageInfoControl(306), 1);
  EXPECT_EQ(ImageInfo_length_unit, 2);
  EXPECT_EQ(SH_ImageInfoControl(306), 1);
  EXPECT_EQ(ImageInfo_length_unit, 1);
  EXPECT_EQ(SH_ImageInfoControl(401), 1);
  EXPECT_EQ(ImageInfo_resolution_unit, 5);
  EXPECT_EQ(SH_ImageInfoControl(401), 1);
  EXPECT_EQ(ImageInfo_resolution_unit, 4);
  EXPECT_EQ(SH_ImageInfoControl(527), 0);
}

// Parts run left to right, and a width of 0 drops a part. In the first case the unit starts at 10
// + 130 = 140 and the resolution at 140 + 70 + 1 = 211; with both shown each gives up one pixel of
// width, 69 and 74. Alone, a part keeps its full width.
TEST(UnitsWidget, LayoutOfItsParts) {
  struct Case {
    int label_w, unit_w, res_w, unit, res_unit;
    int label, unit_shown, unit_x, unit_width, unit_item, res_shown, res_x, res_width, res_item;
  } cases[] = {
      // x = 10, y = 20 throughout.
      {130, 70, 75, 1, 4, 1, 1, 140, 69, 0, 1, 211, 74, 0},
      {130, 70, 75, 2, 5, 1, 1, 140, 69, 1, 1, 211, 74, 1},
      {130, 70, 0, 3, 4, 1, 1, 140, 70, 1, 0, 211, -1, 0},
      {0, 70, 0, -1, 4, 0, 1, 10, 70, 1, 0, 81, -1, 0},
      {100, 0, 75, 1, 5, 1, 0, 110, 75, 0, 1, 110, 75, 1},
  };
  for (const Case& c : cases) {
    const UnitsWidgetLayout l = SH_UnitsWidgetLayout(10, 20, c.label_w, c.unit_w, c.res_w, c.unit, c.res_unit);
    EXPECT_EQ(l.label, c.label);
    EXPECT_EQ(l.label_x, 10);
    EXPECT_EQ(l.y, 20);
    EXPECT_EQ(l.unit, c.unit_shown);
    EXPECT_EQ(l.unit_x, c.unit_x);
    // The width and item of a hidden part are not compared, so those table entries carry no
    // meaning.
    if (c.unit_shown) {
      EXPECT_EQ(l.unit_width, c.unit_width);
      EXPECT_EQ(l.unit_item, c.unit_item);
    }
    EXPECT_EQ(l.resolution, c.res_shown);
    if (c.res_shown) {
      EXPECT_EQ(l.resolution_x, c.res_x);
      EXPECT_EQ(l.resolution_width, c.res_width);
      EXPECT_EQ(l.resolution_item, c.res_item);
    }
  }
}

}  // namespace
