// The colourways report's page: text keys, the columns and labels taken from
// the image, the texts file, the boxes a click edits, and the PDF checked by
// poppler-utils, qpdf and Pillow against a page computed apart from the code.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "design/charts/charts.h"
#include "design/charts/tests/charts_testing.h"
#include "design/charts/report_internal.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "platform/platform.h"
#include "testsupport/file_limit.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

// Checks the colourways report from its text keys to the finished PDF. Each test starts from the
// same 4000 x 2000 image, gives it colourways through SetWays and calls report::Prepare, which
// fills the shared report::table from the image and the user's texts file. The tests then read or
// change that table, and WritePdf draws the page from it. Prepare has to come after any change to
// the image or the texts file, and texts typed into the table have to come after Prepare.
struct Way {
  std::string name;
  std::vector<ChartEntry> colors;
};

class ReportTest : public ::testing::Test {
 protected:
  // The sizes are chosen for easy sums at resolution 10: 4000 x 2000 pixels give 400 x 200 mm, and
  // the repeat of 1000 x 500 gives 100 x 50 mm.
  void SetUp() override {
    storetest::NewImage(4000, 2000, 5);
    Image.resolution = 10;
    Image.repeat_width = 1000;
    Image.repeat_height = 500;
    // The name holds two dots on purpose: $n has to stop at the first one and give "my", not
    // "my.design".
    std::snprintf(Image.path, sizeof Image.path, "/designs/my.design.xpf");
    // Prepare loads this file, so one left by an earlier test would fill the headers and boxes
    // that a test expects to find empty.
    OS_RemoveUserFile("DispoText");
  }
  void TearDown() override {
    // These pointers lead to the fixture's vectors or to static arrays in a test, not to memory
    // the image owns, so they are detached before IMG_Reset runs.
    Image.colorways = nullptr;
    Image.n_colorways = 0;
    Image.layers = nullptr;
    Image.n_layers = 0;
    Image.color_groups = nullptr;
    Image.n_color_groups = 0;
    IMG_Reset();
  }
  // The colourways as the image's table (kept by the fixture).
  void SetWays(const std::vector<Way>& ways) {
    // The copy comes first because the records below point into its colour vectors. A caller may
    // therefore pass a temporary list, and Image.colorways stays valid until the next SetWays or
    // the end of the fixture.
    ways_ = ways;
    recs_.assign(ways_.size(), ColorwayRec{});
    for (size_t i = 0; i < ways_.size(); ++i) {
      std::snprintf(recs_[i].name, sizeof recs_[i].name, "%s", ways_[i].name.c_str());
      recs_[i].count = static_cast<uint16_t>(ways_[i].colors.size());
      recs_[i].colors = ways_[i].colors.data();
    }
    Image.colorways = recs_.data();
    Image.n_colorways = static_cast<int16_t>(recs_.size());
  }
  static ChartEntry Rgb(int r, int g, int b, const char* name = "") {
    ChartEntry e{};
    e.flags = CHART_IN_USE | CHART_KIND_RGB | CHART_DERIVED;
    e.red = static_cast<uint8_t>(r);
    e.green = static_cast<uint8_t>(g);
    e.blue = static_cast<uint8_t>(b);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
  }
  std::vector<Way> ways_;
  std::vector<ColorwayRec> recs_;
};

TEST_F(ReportTest, ExpandsKeys) {
  // A dollar sign takes the character after it as a key. "$$" gives one dollar, so "$$$$" gives
  // two; an unknown key vanishes together with its dollar, as in "50$%"; and a lone dollar at the
  // end is dropped.
  struct Case {
    const char* text;
    const char* expanded;
  } cases[] = {
      {"$n", "my"},          {"Total $$5", "Total $5"}, {"50$%", "50"},     {"end$", "end"},
      {"$c colours", "5 colours"}, {"$s mm", "400x200 mm"}, {"$S cm", "40x20 cm"}, {"$r", "10.00"},
      {"$e", "100,50"},      {"", ""},                   {"$$$$", "$$"},
  };
  for (const Case& c : cases) EXPECT_STREQ(expandtext(c.text), c.expanded) << c.text;

  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // Time, month and day are matched by shape. The month keeps its leading zero and the day has
  // none, so 5 March gives "03" and "5".
  EXPECT_TRUE(std::regex_match(expandtext("$t"), std::regex("[0-2][0-9]:[0-5][0-9]")));
  EXPECT_EQ(std::string(expandtext("$y")), std::to_string(local.tm_year + 1900));
  EXPECT_TRUE(std::regex_match(expandtext("$m"), std::regex("(0[1-9]|1[0-2])")));
  EXPECT_TRUE(std::regex_match(expandtext("$d"), std::regex("([1-9]|[12][0-9]|3[01])")));

  // No path: $n gives nothing; no resolution: sizes of 0.
  Image.path[0] = 0;
  Image.resolution = 0;
  EXPECT_STREQ(expandtext("[$n] $s $e"), "[] 0x0 0,0");
  // A backslash has to end the folder part just as a slash does.
  std::snprintf(Image.path, sizeof Image.path, "C:\\work\\dress.xpf");
  EXPECT_STREQ(expandtext("$n"), "dress");
}

TEST_F(ReportTest, ExpansionStaysInItsBuffer) {
  std::string name(200, 'a');
  std::snprintf(Image.path, sizeof Image.path, "/d/%s.xpf", name.c_str());
  const std::string many(126, 'n');
  std::string text;
  // Sixty keys of up to 200 letters ask for about 12000 characters, far more than the buffer
  // holds, so the cut falls inside an inserted name and not only between keys.
  for (int i = 0; i < 60; ++i) text += "$n";
  const char* out = expandtext(text.c_str());
  EXPECT_EQ(std::strlen(out), static_cast<size_t>(report::kExpandBytes - 1));
  EXPECT_EQ(std::string(out), std::string(report::kExpandBytes - 1, 'a'));
  // Plain text without keys obeys a limit too: 400 letters come out as the first 259.
  EXPECT_STREQ(expandtext(std::string(400, 'x').c_str()), std::string(259, 'x').c_str());
}

TEST_F(ReportTest, ColumnsAndLabelsFollowTheImage) {
  // Static, because Image still points at these arrays after the test body has returned, until
  // TearDown clears the pointers.
  static LayerRec layers[5];
  for (auto& l : layers) l = LayerRec{};
  std::snprintf(layers[1].name, sizeof layers[1].name, "Red ink");
  std::snprintf(layers[3].name, sizeof layers[3].name, "Blue ink");
  static ColorGroupRec groups[7];
  // The cases show the order of choice: colour groups win over layers, and layers over the
  // palette. Layers count from 1, so 4 layers give 3 columns, and the unnamed layer 2 is labelled
  // "#2". The table has at least 14 columns and at most 32, even when fewer or more colours exist.
  struct Case {
    const char* what;
    uint32_t colors;
    int layers, groups;
    int color_columns, first, columns;
    std::vector<std::string> labels;
  } cases[] = {
      {"indexed, 5 colours", 5, 0, 0, 5, 0, 14, {"#1", "#2", "#3", "#4", "#5"}},
      {"layered, 4 layers", 9, 4, 0, 3, 1, 14, {"Red ink", "#2", "Blue ink"}},
      {"colour groups", 9, 4, 7, 7, 0, 14, {"#1", "#2", "#3", "#4", "#5", "#6", "#7"}},
      {"20 colours", 20, 0, 0, 20, 0, 20, {}},
      {"300 colours, no wrap at 8 bits", 300, 0, 0, 32, 0, 32, {}},
      {"1 colour", 1, 0, 0, 1, 0, 14, {"#1"}},
  };
  for (const Case& c : cases) {
    Image.ncolors = c.colors;
    Image.layers = c.layers ? layers : nullptr;
    Image.n_layers = static_cast<int16_t>(c.layers);
    Image.color_groups = c.groups ? groups : nullptr;
    Image.n_color_groups = static_cast<int16_t>(c.groups);
    SetWays({{"Blue", {}}, {"Green", {}}, {"Rosé", {}}});
    report::Prepare();
    const auto& t = report::table;
    EXPECT_EQ(t.color_columns, c.color_columns) << c.what;
    EXPECT_EQ(t.first_color, c.first) << c.what;
    EXPECT_EQ(t.columns, c.columns) << c.what;
    // The columns share 255 mm: 14 columns are about 18.2 mm wide each, 20 are 12.75 mm and 32
    // just under 8 mm.
    EXPECT_FLOAT_EQ(t.column_width, 255.0f / c.columns) << c.what;
    // Three colourways still give the full 12 rows, leaving the others empty for typed texts.
    EXPECT_EQ(t.rows, 12);
    EXPECT_FLOAT_EQ(t.row_height, 15.0f);
    for (size_t j = 0; j < c.labels.size(); ++j) EXPECT_EQ(t.column_label[j], c.labels[j]) << c.what << " " << j;
    // The last case has one colour and follows one with 32 columns, so labels left over from the
    // earlier Prepare would show up here.
    for (int j = c.color_columns; j < report::kColorColumnsMax; ++j) EXPECT_EQ(t.column_label[j][0], 0) << c.what;
    EXPECT_STREQ(t.row_label[0], "Blue");
    EXPECT_STREQ(t.row_label[2], "Rosé");
    EXPECT_EQ(t.row_label[3][0], 0);
  }
}

TEST_F(ReportTest, TextsFile) {
  // Missing: nine empty texts; closing writes them.
  report::Prepare();
  for (auto& h : report::table.header) EXPECT_EQ(h[0], 0);
  for (auto& b : report::table.box) EXPECT_EQ(b[0], 0);

  uint8_t bytes[report::kDispoBytes];
  std::memset(bytes, 'x', sizeof bytes);  // no text ended inside its field
  std::memcpy(bytes, "Left", 5);
  // The file is nine fields of 128 bytes, three headers and then six boxes, so field 8 at byte
  // 1024 is the sixth box.
  std::memcpy(bytes + 8 * 128, "Box 6", 6);
  ASSERT_EQ(OS_WriteUserFile("DispoText", bytes, sizeof bytes), 1);
  report::Prepare();
  EXPECT_STREQ(report::table.header[0], "Left");
  // A field with no end mark is cut to 127 characters, which leaves room for the terminator and
  // keeps it from running on into the next field.
  EXPECT_EQ(std::string(report::table.header[1]), std::string(127, 'x'));
  EXPECT_STREQ(report::table.box[5], "Box 6");
  uint8_t back[report::kDispoBytes];
  report::TextBytes(back);
  EXPECT_EQ(std::memcmp(back, "Left\0", 5), 0);
  EXPECT_EQ(back[128 + 127], 0) << "written ended inside the field";

  // A file of another size is not taken.
  ASSERT_EQ(OS_WriteUserFile("DispoText", bytes, 1000), 1);
  report::Prepare();
  // "Left" was loaded a moment ago, so an empty header shows that a refused file clears the texts
  // instead of leaving the old ones.
  EXPECT_EQ(report::table.header[0][0], 0);
  // The size has to match exactly: one byte above 9 x 128 = 1152 is already refused.
  EXPECT_EQ(report::ReadTexts(std::span<const uint8_t>(bytes, 1153)), -1);
  EXPECT_EQ(report::ReadTexts(std::span<const uint8_t>(bytes, 1152)), 0);
}

TEST_F(ReportTest, BoxesAClickEdits) {
  SetWays({{"A", {}}, {"B", {}}});
  report::Prepare();  // 14 columns: 15 boxes a row with the row label's
  auto& t = report::table;
  // The size goes with the text because the fields differ: 128 bytes for headers and boxes, 40 for
  // column labels and cells, 256 for row labels.
  struct Case {
    int k;
    const char* field;  // what it names
    char* text;
    size_t size;
  } cases[] = {
      {0, "nothing", nullptr, 0},
      {1, "header 0", t.header[0], 128},
      {3, "header 2", t.header[2], 128},
      {4, "box 0", t.box[0], 128},
      {9, "box 5", t.box[5], 128},
      {10, "corner", nullptr, 0},
      {11, "column label 0", t.column_label[0], 40},
      {24, "column label 13", t.column_label[13], 40},
      {25, "row label 0", t.row_label[0], 256},
      {26, "cell 0,0", t.cell[0][0], 40},
      {39, "cell 0,13", t.cell[0][13], 40},
      {10 + 12 * 15, "row label 11", t.row_label[11], 256},
      {10 + 12 * 15 + 14, "cell 11,13", t.cell[11][13], 40},
      {10 + 13 * 15, "past the rows", nullptr, 0},
      {10 + 13 * 15 + 3, "past the rows", nullptr, 0},
      {-4, "negative", nullptr, 0},
      {32767, "far past", nullptr, 0},
  };
  for (const Case& c : cases) {
    // Boxes 1 to 3 are headers and 4 to 9 the page boxes; from 10 on the table runs in rows of 15.
    // Box 39 is 29 past the start, so row 1, place 14: after the label row and the label column
    // that is cell 0,13. Rows without a colourway can be edited too, but numbers outside the table
    // have to give null and size 0.
    const report::Field f = report::FieldOfBox(c.k);
    EXPECT_EQ(f.text, c.text) << c.k << " " << c.field;
    EXPECT_EQ(f.size, c.size) << c.k << " " << c.field;
  }
}

// Writes the JSON of what the checker expects.
std::string Json(const std::vector<std::tuple<std::string, double, double>>& texts, int columns, int color_columns,
                 const std::vector<Way>& ways) {
  std::string s = "{\"columns\": " + std::to_string(columns) + ", \"color_columns\": " + std::to_string(color_columns) +
                  ", \"inset\": 0.5, \"colors\": [";
  for (size_t r = 0; r < ways.size(); ++r) {
    s += r ? ", [" : "[";
    for (size_t j = 0; j < ways[r].colors.size(); ++j) {
      const ChartEntry& e = ways[r].colors[j];
      s += (j ? ", [" : "[") + std::to_string(e.red) + ", " + std::to_string(e.green) + ", " + std::to_string(e.blue) + "]";
    }
    s += "]";
  }
  s += "], \"texts\": [";
  for (size_t i = 0; i < texts.size(); ++i) {
    char item[256];
    // Texts go in without escaping, so they must hold no quotes or backslashes, and they must be
    // UTF-8 already.
    std::snprintf(item, sizeof item, "%s[\"%s\", %.4f, %.4f]", i ? ", " : "", std::get<0>(texts[i]).c_str(),
                  std::get<1>(texts[i]), std::get<2>(texts[i]));
    s += item;
  }
  return s + "]}";
}

TEST_F(ReportTest, PdfPage) {
  // Mac Roman "Rosé" (0x8E) as the suite stores names; UTF-8 in the JSON.
  const std::vector<Way> ways = {
      {"Blue", {Rgb(20, 40, 200, "Navy"), Rgb(250, 250, 240), Rgb(0, 0, 0), Rgb(200, 30, 30), Rgb(30, 160, 60)}},
      {"Ros\x8E", {Rgb(230, 120, 150), Rgb(10, 10, 10), Rgb(255, 255, 0), Rgb(90, 90, 90), Rgb(0, 128, 255)}},
      {"Green", {Rgb(0, 200, 0), Rgb(128, 0, 128), Rgb(0, 255, 255), Rgb(60, 30, 10), Rgb(240, 240, 240)}},
  };
  SetWays(ways);
  report::Prepare();
  auto& t = report::table;
  std::snprintf(t.header[0], 128, "Design:$n");
  std::snprintf(t.header[1], 128, "Centre");
  std::snprintf(t.header[2], 128, "Colours:$c");
  for (int k = 0; k < 6; ++k) std::snprintf(t.box[k], 128, "Box%d", k + 1);
  std::snprintf(t.cell[0][1], 40, "Ivory");
  // Row 5 has no colourway, so this checks a typed text in an empty cell, and "$$" becoming a
  // single dollar on the page.
  std::snprintf(t.cell[5][7], 40, "Empty$$");
  const double cw = 255.0 / 14;
  // Widths of the centred and right texts in Helvetica 9 pt (AFM widths),
  // whole millimetres.
  auto mm = [](int units) { return static_cast<int>(units * 9 / 1000.0 * 25.4 / 72); };
  const int centre = mm(722 + 556 + 556 + 278 + 333 + 556);           // Centre
  const int right = mm(722 + 556 + 222 + 556 + 556 + 333 + 500 + 278 + 556);  // Colours:5
  // Each text with its x and y in millimetres. Row r begins at y 19 + 15r and column j at x 25 +
  // 255j/14, so the empty cell's text lies at about 153.5, 103. For "Centre" the integer halving
  // of 9 gives 4, hence x 136.
  std::vector<std::tuple<std::string, double, double>> texts = {
      {"Design:my", 2, 0}, {"Centre", 140 - centre / 2, 0}, {"Colours:5", 278 - right, 0},
      {"Box1", 1, 7}, {"Box2", 64, 7}, {"Box3", 127, 7}, {"Box4", 191, 7}, {"Box5", 221, 7}, {"Box6", 251, 7},
      {"Blue", 0.5, 19.5}, {"Rosé", 0.5, 34.5}, {"Green", 0.5, 49.5},
      {"Navy", 25.5, 19.5}, {"Ivory", 25 + cw + 0.5, 29}, {"Empty$", 25 + 7 * cw + 1, 19 + 15 * 5 + 9},
  };
  for (int j = 0; j < 5; ++j) texts.push_back({"#" + std::to_string(j + 1), 25 + j * cw + 0.5, 14});
  std::vector<Way> utf8 = ways;
  utf8[1].name = "Rosé";

  const std::string folder = testsupport::NewFolder("report");
  const std::string pdf = folder + "/my.pdf", json = folder + "/expected.json";
  ASSERT_EQ(report::WritePdf(pdf.c_str()), 0);
  ASSERT_TRUE(testsupport::WriteFile(json, Json(texts, 14, 5, utf8)));
  const std::string script = std::string(CHARTS_TEST_SOURCES) + "/report_pdf_check.py";
  EXPECT_EQ(chartstest::RunPython({script, pdf, json, folder}), 0);

  // A write that fails keeps the earlier file and says so.
  const std::string before = testsupport::ReadFile(pdf);
  // The header is changed so that a write that got through would produce different bytes; only
  // then does an equal file prove that the earlier one was kept.
  std::snprintf(t.header[1], 128, "Changed");
  // The limit makes the write break off partway, a different failure from the missing folder
  // below, which stops it at the start.
  const int failed = testsupport::WithFileSizeLimit(1000, [&] { return report::WritePdf(pdf.c_str()); });
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(testsupport::ReadFile(pdf), before);
  EXPECT_EQ(report::WritePdf((folder + "/no/such/folder.pdf").c_str()), -1);
}

}  // namespace
