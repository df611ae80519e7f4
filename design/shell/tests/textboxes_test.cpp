// Text boxes: macro expansion (every macro, longest match first, unknown and
// trailing dollars, old codes, bounded output, dates in the C library's
// locale), and the editor's rules (counts clamped, empty boxes dropped,
// defaults taken by an image without boxes, keys, drags, the 100-box limit).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "testsupport/store_fixture.h"
#include "design/shell/shell.h"
#include "design/shell/textboxes.h"
#include "msgcat/macroman.h"

namespace {

constexpr long long kWhen = 1700000000;  // a fixed moment

std::string Expand(const char* text) {
  char out[TB_EXPANDED];
  return TB_ExpandText(text, out, sizeof out, kWhen);
}

std::string Strftime(const char* format) {
  const std::time_t t = kWhen;
  std::tm tm{};
  localtime_r(&t, &tm);
  char local[256];
  std::strftime(local, sizeof local, format, &tm);
  char out[256];
  XwUtf8ToMacRoman(local, out, sizeof out);
  return out;
}

std::string Unit(int value, int unit) {
  char out[64];
  return strunit(out, value, unit);
}

class TextBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    Prefs_Reset();
    storetest::NewImage(1000, 500, 12);
    Image.resolution = 10.0;
    Image.repeat_width = 200;
    Image.repeat_height = 100;
    Image.brick_shift = 50;
    Image.drop_shift = 0;
    Image.pivot_x = 3;
    Image.pivot_y = 4;
    Image.n_colorways = 7;
    std::snprintf(Gl.image_path, sizeof Gl.image_path, "/x/y.z/Flowers.v2.xpf");
    TB_Reset();
  }
  void TearDown() override {
    TB_Reset();
    std::free(Image.text_boxes);
    Image.text_boxes = nullptr;
    Image.n_text_boxes = 0;
    GL_Reset();
    Prefs_Reset();
  }
};

TEST_F(TextBoxes, EveryMacroLongestFirst) {
  const std::string size_mm = Unit(1000, 2) + "," + Unit(500, 2);
  const std::string size_in = Unit(1000, 3) + "," + Unit(500, 3);
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"$colorways", "7"},
      {"$colors", "12"},
      {"$c", "12"},
      {"$layers", "0"},
      {"$name", "Flowers.v2"},
      {"$n!", "Flowers.v2!"},
      {"$size_mm", size_mm},
      {"$s_mm", size_mm},
      {"$size_in", size_in},
      {"$size_px", "1000,500"},
      {"$size", "1000,500"},
      {"$s", "1000,500"},
      {"$repeat_px", "200,100"},
      {"$rep", "200,100"},
      {"$step_px", "50,0"},
      {"$pivot", "3,4"},
      {"$res_ppm", Unit(10000000, 4)},
      {"$r_dpi", Unit(10000000, 5)},
      {"$res", Unit(10000000, 4)},
      {"$date", Strftime("%c")},
      {"$d", Strftime("%d")},
      {"$m", Strftime("%m")},
      {"$t", Strftime("%H:%M")},
      {"$y", Strftime("%Y")},
      {"a $q b", "a  b"},       // unknown: the dollar and the next character go
      {"end$", "end"},          // a trailing dollar alone goes
      {"$l", ""},               // old code 3 has no macro
      {"$num_cways", "Flowers.v2um_cways"},
      {"$$c", "c"},
      {"size: $s_px ($c colours)", "size: 1000,500 (12 colours)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(TextBoxes, DatesFollowTheLocaleInTheSuitesCharacterSet) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
  const std::string old = std::setlocale(LC_TIME, nullptr);
  bool tried = false;
  for (const char* l : locales) {
    if (!std::setlocale(LC_TIME, l)) continue;
    tried = true;
    EXPECT_EQ(Expand("$date"), Strftime("%c")) << l;
    // No byte of a UTF-8 sequence is left in the suite's text.
    const std::string d = Expand("$date");
    char back[512];
    XwMacRomanToUtf8(d.c_str(), back, sizeof back);
    char local[256];
    const std::time_t t = kWhen;
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(local, sizeof local, "%c", &tm);
    EXPECT_STREQ(back, local) << l;
  }
  std::setlocale(LC_TIME, old.c_str());
  if (!tried) GTEST_SKIP() << "no UTF-8 locale installed";
}

TEST_F(TextBoxes, ExpansionIsBoundedWithManyDates) {
  std::string text;
  while (text.size() + 5 <= TB_STRING_MAX) text += "$date";
  char out[TB_EXPANDED + 16];
  std::memset(out, 'X', sizeof out);
  TB_ExpandText(text.c_str(), out, TB_EXPANDED, kWhen);
  EXPECT_EQ(std::strlen(out), TB_EXPANDED - 1);
  EXPECT_EQ(out[TB_EXPANDED], 'X');  // nothing written past the room
  char tiny[4];
  TB_ExpandText("$colorways", tiny, sizeof tiny, kWhen);
  EXPECT_STREQ(tiny, "7");
}

TEST_F(TextBoxes, OldCodesConverted) {
  TextBoxData part{};
  std::strcpy(part.text, "old");
  part.old_macro = 5;
  ConvertOldMacro(&part);
  EXPECT_STREQ(part.text, "$r_dpi");
  EXPECT_EQ(part.old_macro, 0);
  part.old_macro = 19;
  ConvertOldMacro(&part);
  EXPECT_STREQ(part.text, "$r_dpi");
  EXPECT_EQ(part.old_macro, 0);
  part.old_macro = -3;
  ConvertOldMacro(&part);
  EXPECT_EQ(part.old_macro, 0);
}

TEST_F(TextBoxes, RawTextWhileEditingOrForDefaults) {
  TextBoxRec box{};
  std::strcpy(box.part.text, "$c");
  char out[TB_EXPANDED];
  EXPECT_STREQ(ExpandMacro(&box, out, sizeof out), "$c");  // defaults do not expand
  box.expand = 1;
  EXPECT_STREQ(ExpandMacro(&box, out, sizeof out), "12");
  box.edit = TB_EDIT_TEXT;
  EXPECT_STREQ(ExpandMacro(&box, out, sizeof out), "$c");
}

TEST_F(TextBoxes, ImageWithoutBoxesTakesTheDefaults) {
  std::memset(Cfg.text_boxes, 0, sizeof Cfg.text_boxes);
  std::strcpy(Cfg.text_boxes[0].label, "Name");
  std::strcpy(Cfg.text_boxes[0].text, "$n");
  Cfg.text_boxes[1].old_macro = 2;
  Cfg.text_box_count = -2;  // a negative count is read as its magnitude
  ViewTextData(3, 1);
  ASSERT_EQ(Image.n_text_boxes, 2);
  const auto* parts = reinterpret_cast<const TextBoxData*>(Image.text_boxes);
  EXPECT_STREQ(parts[0].label, "Name");
  EXPECT_STREQ(parts[1].text, "$c");
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
}

TEST_F(TextBoxes, CountsClampedAndEmptyBoxesDropped) {
  // A design claiming more boxes than the editor holds: only 100 are read.
  auto* block = static_cast<TextBoxData*>(std::calloc(120, sizeof(TextBoxData)));
  for (int i = 0; i < 120; ++i) std::snprintf(block[i].text, sizeof block[i].text, "box %d", i);
  std::memset(block[3].text, 0, sizeof block[3].text);  // emptied: dropped
  block[5].column = 200;                                // off the sheet: kept on it
  Image.text_boxes = reinterpret_cast<TextBoxRec*>(block);
  Image.n_text_boxes = 120;
  EXPECT_EQ(TB_Open(1), TB_MAX);
  EXPECT_EQ(TextBox[5].part.column, TB_COLUMNS - 1);
  EXPECT_EQ(TB_Store(1), TB_MAX - 1);
  EXPECT_EQ(Image.n_text_boxes, TB_MAX - 1);
  EXPECT_STREQ(reinterpret_cast<const TextBoxData*>(Image.text_boxes)[3].text, "box 4");
  // Preferences with a damaged count.
  Cfg.text_box_count = 30000;
  EXPECT_EQ(TB_Open(2), TB_MAX);
  TB_Close();
}

TEST_F(TextBoxes, AllEmptiedLeavesCountZero) {
  auto* block = static_cast<TextBoxData*>(std::calloc(2, sizeof(TextBoxData)));
  std::strcpy(block[0].text, "a");
  Image.text_boxes = reinterpret_cast<TextBoxRec*>(block);
  Image.n_text_boxes = 2;
  TB_Open(1);
  TB_StartEdit(0);
  EXPECT_EQ(TB_Key(512), 1);
  EXPECT_EQ(TB_Store(1), 0);
  EXPECT_EQ(Image.n_text_boxes, 0);
}

TEST_F(TextBoxes, EditingKeysAndNewBoxes) {
  std::memset(Cfg.text_boxes, 0, sizeof Cfg.text_boxes);
  Cfg.text_box_count = 0;
  TB_Open(2);  // default boxes: a click edits the label first
  CH_W = 10;
  CH_H = 16;
  const int b = TB_NewBox(7 + 10 * 12 + 3, 7 + 16 * 2 + 1);
  ASSERT_EQ(b, 0);
  EXPECT_EQ(TextBox[b].part.column, 12);
  EXPECT_EQ(TextBox[b].part.row, 2);
  for (char c : std::string("Ab")) TB_Key(c);
  TB_Key(527);        // left
  TB_Key('x');        // inserted before the b
  TB_Key(514);        // on to the text
  EXPECT_STREQ(TextBox[b].part.label, "Axb");
  EXPECT_EQ(TextBox[b].edit, TB_EDIT_TEXT);
  for (int k = 0; k < 70; ++k) TB_Key('z');
  EXPECT_EQ(std::strlen(TextBox[b].part.text), static_cast<size_t>(TB_STRING_MAX));
  TB_Key(527);
  TB_Key(521);  // forward delete at the cursor
  EXPECT_EQ(std::strlen(TextBox[b].part.text), static_cast<size_t>(TB_STRING_MAX - 1));
  TB_Key(10);   // not a character
  TB_Key(513);  // tab ends the text
  EXPECT_EQ(CurrentEdit, -1);
  EXPECT_EQ(TB_Key('q'), 0);  // no box being edited
  // Dragging past the right edge stops at column 79.
  EXPECT_EQ(TB_Drag(b, 12, 2, 5000, 0), 1);
  EXPECT_EQ(TextBox[b].part.column, TB_COLUMNS - 1);
  EXPECT_EQ(TB_Drag(b, 12, 2, -5000, -5000), 1);
  EXPECT_EQ(TextBox[b].part.column, 0);
  EXPECT_EQ(TextBox[b].part.row, 0);
  // The hundredth box is the last.
  for (int k = 1; k < TB_MAX; ++k) ASSERT_EQ(TB_NewBox(7, 7), k);
  EXPECT_EQ(TB_NewBox(7, 7), -1);
}

}  // namespace
