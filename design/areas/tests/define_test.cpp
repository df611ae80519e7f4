// Copying and cutting a selection into a new area: the rectangle, polygon and
// contour shapes from the shape menus, the cut filled as one undo step, the
// pixels outside a polygon transparent, the work file becoming the area's
// own file; a cancelled selection and a full table add nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "design/areas/tests/area_fixture.h"
#include "design/base/folders.h"
#include "design/base/shellinput.h"
#include "design/drawing/drawing.h"
#include "design/shell/menus.h"
#include "platform/platform.h"

namespace {

VertexRec rect_answer[2];
int rect_calls = 0;
int WindowAnswer(VertexRec* r) {
  ++rect_calls;
  if (rect_answer[1].x < rect_answer[0].x) return 0;  // cancelled
  r[0] = rect_answer[0];
  r[1] = rect_answer[1];
  return 1;
}
std::vector<VertexRec> region_answer;
int RegionAnswer(VertexRec* v, int* count, int, int capacity) {
  const int n = std::min<int>(capacity, static_cast<int>(region_answer.size()));
  for (int k = 0; k < n; ++k) v[k] = region_answer[static_cast<size_t>(k)];
  *count = n;
  return n;
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

class DefineArea : public areatest::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    saved_ = ShellInput;
    ShellInput.get_window = WindowAnswer;
    ShellInput.get_region = RegionAnswer;
    rect_calls = 0;
    std::snprintf(FT_AREA, SHELL_FOLDER_SIZE, "%s", OS_TempFile("area"));  // as at start-up
    Indexed(40, 30, 8);
    std::vector<uint32_t> row(40);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) row[static_cast<size_t>(x)] = static_cast<uint32_t>(1 + (x + y) % 7);
      EXP_LineWrite(row.data(), y, 0, 40);
    }
    before_ = storetest::StoredPixels();
  }
  void TearDown() override {
    ShellInput = saved_;
    SetFunction(0, 0);
    AreaTest::TearDown();
  }
  static void Shape(XwMenuItem* table, int id) {
    for (int p = 0; table[p].text; ++p)
      table[p].flags = (table[p].flags & ~XM_CHECKED) | (table[p].id == id ? XM_CHECKED : 0);
  }
  // Area row y as stored values.
  static std::vector<uint32_t> AreaRow(int n, int y) {
    std::vector<uint32_t> out(static_cast<size_t>(A[n].width));
    XpfFile* f = XPFOpen(A[n].path, "r");
    EXPECT_NE(f, nullptr);
    if (!f) return out;
    XPFStripMask(f, 0);
    EXPECT_GE(XPFReadLine(f, y, out.data()), 0);
    XPFClose(f);
    return out;
  }
  ShellInputOps saved_{};
  std::vector<uint32_t> before_;
};

TEST_F(DefineArea, CopyOfARectangleLeavesTheImage) {
  Shape(M_Area_def_mode, 67);
  rect_answer[0] = {5, 4, 0, 0};
  rect_answer[1] = {14, 9, 0, 0};
  Define_area(0);
  ASSERT_EQ(Next_area, 1);
  const ImageRec* a = &A[0];
  EXPECT_EQ(Active_area, 0);
  EXPECT_EQ(GetFunction(), 181);
  EXPECT_EQ(a->width, 10);
  EXPECT_EQ(a->height, 6);
  EXPECT_EQ(a->area.pos_x, 5);
  EXPECT_EQ(a->area.pos_y, 4);
  EXPECT_EQ(a->area.user_file, 0);
  EXPECT_STRNE(a->path, FT_AREA);
  EXPECT_FALSE(Exists(FT_AREA));
  EXPECT_EQ(storetest::StoredPixels(), before_);
  for (int y = 0; y < 6; ++y) {
    const auto r = AreaRow(0, y);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(r[static_cast<size_t>(x)] & 7u, 1u + (x + 5 + y + 4) % 7) << x << "," << y;
  }
  // The temporary file goes with the area.
  const std::string path = a->path;
  Remove_area(1);
  EXPECT_FALSE(Exists(path.c_str()));
}

TEST_F(DefineArea, CutOfAPolygonFillsItAsOneUndoStep) {
  Shape(M_Area_cut_mode, 71);
  region_answer = {{10, 5, 0, 0}, {30, 5, 0, 0}, {10, 25, 0, 0}};
  const uint8_t undo = UndoCount;
  Define_area(1);
  ASSERT_EQ(Next_area, 1);
  EXPECT_EQ(UndoCount, undo + 1);
  const auto after = storetest::StoredPixels();
  EXPECT_EQ(after[static_cast<size_t>(6) * 40 + 11], 0u);   // inside: the fill colour
  EXPECT_EQ(after[static_cast<size_t>(24) * 40 + 29], before_[static_cast<size_t>(24) * 40 + 29]);  // outside
  // Outside the triangle the area is transparent, inside it holds the image.
  const ImageRec* a = &A[0];
  const auto top = AreaRow(0, 1);
  const auto bottom = AreaRow(0, a->height - 2);
  EXPECT_FALSE(a->area.transparent[top[1]]);
  EXPECT_TRUE(a->area.transparent[bottom[static_cast<size_t>(a->width - 2)]]);
  EXPECT_EQ(top[1] & 7u, before_[static_cast<size_t>(6) * 40 + 11]);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before_);
}

TEST_F(DefineArea, CancelAndAFullTableAddNothing) {
  Shape(M_Area_def_mode, 67);
  rect_answer[0] = {5, 4, 0, 0};
  rect_answer[1] = {1, 1, 0, 0};  // cancelled
  Define_area(0);
  EXPECT_EQ(Next_area, 0);
  EXPECT_EQ(rect_calls, 1);
  EXPECT_FALSE(Exists(FT_AREA));
  // A full table refuses before the selection is asked for.
  rect_answer[1] = {14, 9, 0, 0};
  for (int k = 0; k < areas::kAreas; ++k) {
    Define_area(0);
    SetFunction(177, 0);
  }
  ASSERT_EQ(Next_area, areas::kAreas);
  Define_area(0);
  EXPECT_EQ(Next_area, areas::kAreas);
  EXPECT_EQ(rect_calls, 1 + areas::kAreas);
}

}  // namespace
