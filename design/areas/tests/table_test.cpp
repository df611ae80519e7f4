// The area table: names, iconised queries, removal that keeps the others in
// order, release of temporary and user's files, duplication, icons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "design/areas/tests/area_fixture.h"
#include "msgcat/msgcat.h"

namespace {

using areatest::AreaSpec;

// Loads small areas into the table A, changes their records directly and checks what the table's
// functions leave behind in the records, in Next_area and Active_area, and on disk. Load appends a
// record and makes it the active one, which the name, duplicate and remove calls then work on. The
// user_file flag decides the fate of a file when its record goes: a temporary one is deleted, a
// user's stays. Tests that alter a path or flag therefore have to keep it true to the file on
// disk.
class Table : public areatest::AreaTest {
 protected:
  AreaSpec Spec() {
    AreaSpec s;
    s.w = 5;
    s.h = 3;
    s.colors = areatest::Grey(4);
    s.pixels.assign(15, 2);
    return s;
  }
};

TEST_F(Table, NamesAndQueries) {
  EXPECT_EQ(GetActiveArea(), &Image);
  Indexed(10, 10, 4);
  ASSERT_EQ(Load(Spec(), 0, 0), 0);
  struct Case {
    const char* path;
    int user;
    const char* want;
  } cases[] = {{"/a/b/motif.xpf", 1, "motif.xpf"}, {"C:\\x\\y.xpf", 1, "y.xpf"}, {"plain", 1, "plain"}, {"/t/.1.area", 0, ""}};
  // The real path is kept and put back after the loop, since the cases overwrite it with names of
  // files that do not exist.
  const std::string keep = A[0].path;
  for (const Case& c : cases) {
    std::snprintf(A[0].path, sizeof A[0].path, "%s", c.path);
    A[0].area.user_file = static_cast<uint8_t>(c.user);
    EXPECT_STREQ(GetAreaName(), c.want);
  }
  std::snprintf(A[0].path, sizeof A[0].path, "%s", keep.c_str());
  A[0].area.user_file = 1;
  // Both indices lie just outside the table, one before the first record and one past the last;
  // they count as not iconised.
  EXPECT_EQ(is_iconized(-1), 0);
  EXPECT_EQ(is_iconized(Next_area), 0);
}

TEST_F(Table, RemovalKeepsTheOthersAndReleasesFiles) {
  Indexed(10, 10, 4);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Load(Spec(), 10 * i, i), i);
  const std::string p1 = A[1].path, p2 = A[2].path;
  A[2].area.place_op = 4;
  // Area 0 lives in a temporary file: removing it deletes the file.
  const std::string temp = folder_ + "/.temp.area";
  // The file is really moved, so that the path in the record names an existing file whose deletion
  // can be seen.
  ASSERT_EQ(rename(A[0].path, temp.c_str()), 0);
  std::snprintf(A[0].path, sizeof A[0].path, "%s", temp.c_str());
  A[0].area.user_file = 0;
  // Remove_area(0) takes out the active area, not the one at index 0, so the choice is made here.
  // An argument of 1, used further down, empties the whole table.
  Active_area = 0;
  Remove_area(0);
  EXPECT_EQ(Next_area, 2);
  EXPECT_NE(access(temp.c_str(), F_OK), 0);
  EXPECT_EQ(std::string(A[0].path), p1);
  EXPECT_EQ(A[0].area.pos_x, 10);
  EXPECT_EQ(std::string(A[1].path), p2);
  EXPECT_EQ(A[1].area.pos_x, 20);
  // The setting given to record 2 before the removal has moved down with it to index 1.
  EXPECT_EQ(A[1].area.place_op, 4);
  // With the active area gone, the last of the two that remain becomes active.
  EXPECT_EQ(Active_area, 1);
  Remove_area(1);
  EXPECT_EQ(Next_area, 0);
  EXPECT_EQ(access(p1.c_str(), F_OK), 0);  // the user's files stay
  EXPECT_EQ(Active_area, -1);
}

TEST_F(Table, DuplicateIsAnIndependentCopy) {
  Indexed(10, 10, 4);
  ASSERT_EQ(Load(Spec(), 100, 50), 0);
  Gl.magnification = 2;
  A[0].area.transparent[1] = 1;
  ASSERT_EQ(SubstStore(&A[0], 1, 0, 3, 2), 0);
  Duplicate_area(1);
  ASSERT_EQ(Next_area, 2);
  EXPECT_EQ(Active_area, 1);
  EXPECT_EQ(A[1].area.pos_x, 160);
  EXPECT_EQ(A[1].area.pos_y, 110);
  EXPECT_EQ(A[1].area.user_file, 0);
  EXPECT_STRNE(A[1].path, A[0].path);
  // The pointers must differ while the contents agree: the copy has its own flag table and
  // substitution lists, so changing one record leaves the other alone.
  EXPECT_NE(A[1].area.transparent, A[0].area.transparent);
  EXPECT_EQ(A[1].area.transparent[1], 1);
  ASSERT_NE(A[1].area.subst_lists, nullptr);
  EXPECT_NE(A[1].area.subst_lists[1], A[0].area.subst_lists[1]);
  EXPECT_EQ(A[1].area.subst_lists[1]->pair[0][0], 3);
  const std::string copy = A[1].path;
  Remove_area(0);  // the active copy goes with its temporary file
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
}

TEST_F(Table, IconKeepsTransparentPixelsGrey) {
  Indexed(10, 10, 4);
  AreaSpec s = Spec();
  s.w = 176;
  s.h = 88;
  s.pixels.assign(176 * 88, 1);
  // Only the left half of the top row gets colour 2, which is made transparent below; the rest
  // stays colour 1.
  for (int x = 0; x < 88; ++x) s.pixels[x] = 2;
  ASSERT_EQ(Load(s, 0, 0), 0);
  A[0].area.transparent[2] = 1;
  Iconify_area(0);
  EXPECT_EQ(A[0].area.iconized, 1);
  EXPECT_EQ(Active_area, -1);
  EXPECT_EQ(is_iconized(0), 1);
  const uint32_t* t = A[0].area.thumbnail;
  ASSERT_NE(t, nullptr);
  // 176 x 88 becomes 88 x 44, centred at row 22.
  EXPECT_EQ(t[0], Q_RGB(128, 128, 128));
  EXPECT_EQ(t[22 * 88 + 0], Q_RGB(128, 128, 128));  // transparent
  // At half size, icon column 50 comes from source column 100, beyond the 88 transparent pixels;
  // icon row 23 comes from source row 2, which is wholly colour 1.
  EXPECT_EQ(t[22 * 88 + 50], A[0].display_map[1]);
  EXPECT_EQ(t[23 * 88 + 0], A[0].display_map[1]);
}

TEST_F(Table, StatusText) {
  // The status text is put together from these message slots, so fixed words make the result
  // independent of the loaded language.
  std::snprintf(MSX[240], sizeof MSX[240], "Place");
  std::snprintf(MSX[227], sizeof MSX[227], "Replace");
  std::snprintf(MSX[383], sizeof MSX[383], "Soft");
  std::snprintf(MSX[234], sizeof MSX[234], "Spray");
  std::snprintf(MSX[366], sizeof MSX[366], "Density");
  struct Case {
    uint8_t softness, spray, density;
    // Values out of 255 become rounded hundredths: 51 gives 20, 128 gives 50, 2 gives 0.78 and so
    // 1, 1 gives 0.39 and so 0. Softness 0 and spray or density 255 change nothing and are left
    // out.
    const char* want;
  } cases[] = {{51, 255, 128, "Place: Replace - Soft: 20 mm - Density: 50%"},
               {0, 255, 2, "Place: Replace - Density: 1%"},
               {0, 255, 1, "Place: Replace - Density: 0%"},
               {0, 128, 255, "Place: Replace - Spray: 50%"},
               {0, 255, 255, "Place: Replace"}};
  ImageRec a{};
  for (const Case& c : cases) {
    a.area.softness = c.softness;
    a.area.spray = c.spray;
    a.area.density = c.density;
    char text[100];
    AreaStatusText(&a, text, sizeof text);
    EXPECT_STREQ(text, c.want);
  }
  // Room for 11 characters and the closing zero: the text is cut, not written past the end.
  char small[12];
  AreaStatusText(&a, small, sizeof small);
  EXPECT_STREQ(small, "Place: Repl");
}

}  // namespace
