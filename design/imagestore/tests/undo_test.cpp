// Undo and redo: steps of changed sub-lines against a flat model of the
// image (every pixel before and after), the history bounds, colour-table
// steps, a full disk while a step is written, and damaged step files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "design/base/base.h"
#include "design/imagestore/imagestore.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include "design/imagestore/undo.h"

namespace {

using imagestore::kSubLineWidth;

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// One stroke: a span of one value written inside an open sub-line step.
void Stroke(int y, int x, int n, uint32_t value) {
  U_Start(U_LINES);
  std::vector<uint32_t> v(static_cast<size_t>(n), value);
  EXP_LineWrite(v.data(), y, x, n);
  U_Stop();
}

class UndoTest : public ::testing::Test {
 protected:
  // These cases look at the steps' files: every sub-line step gets one.
  void SetUp() override {
    U_MemoryBound = 0;
    U_Init();
    storetest::NewImage(2500, 40, 200);
  }
  void TearDown() override {
    U_Reset();
    EXP_Cache(4);
    U_MemoryBound = imagestore::kUndoMemoryStep;
  }
};

TEST_F(UndoTest, TwentyOneStrokesKeepTwenty) {
  Stroke(0, 0, 10, 1);
  const std::string first = L_Undo[0].path;
  ASSERT_TRUE(Exists(first.c_str()));
  for (int k = 1; k < 21; ++k) Stroke(k, 0, 10, static_cast<uint32_t>(k + 1));
  EXPECT_EQ(UndoCount, 20);
  EXPECT_FALSE(Exists(first.c_str()));
  // Twenty undos go back to the state after the first stroke, and no further.
  for (int k = 0; k < 25; ++k) Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(RedoCount, 20);
  EXPECT_EQ(RLE_GetPixel(&Image, 0, 5), 1u);
  EXPECT_EQ(RLE_GetPixel(&Image, 1, 5), 0u);
}

TEST_F(UndoTest, StepThatSavesNothingIsNotCounted) {
  Stroke(0, 0, 5, 3);
  U_Start(U_LINES);
  const std::string path = L_Undo[1].path;
  U_Stop();
  EXPECT_EQ(UndoCount, 1);
  EXPECT_FALSE(Exists(path.c_str()));
  // A write that lies wholly outside the image saves nothing either.
  U_Start(U_LINES);
  const uint32_t v[4] = {9, 9, 9, 9};
  EXP_LineWrite(v, 0, -10, 4);
  U_Stop();
  EXPECT_EQ(UndoCount, 1);
}

TEST_F(UndoTest, SubLinePaintedTwiceIsSavedOnce) {
  for (int cached : {0, 1}) {
    SCOPED_TRACE(cached);
    U_Reset();
    if (cached) EXP_Cache(3);
    const auto before = storetest::StoredPixels();
    U_Start(U_LINES);
    const std::vector<uint32_t> a(100, 7), b(50, 8);
    EXP_LineWrite(a.data(), 3, 10, 100);
    EXP_LineWrite(b.data(), 3, 40, 50);
    EXP_LineWrite(b.data(), 3, 1100, 50);  // the row's second sub-line
    EXPECT_EQ(L_Undo[0].saved, 2);
    U_Stop();
    ASSERT_EQ(UndoCount, 1);
    EXPECT_EQ(L_Undo[0].saved, 2);
    for (int i = 0; i < 40 * Image.sublines; ++i)
      ASSERT_EQ(Image.lengths[i] & imagestore::kLengthSaved, 0) << i;
    Undo();
    EXPECT_EQ(storetest::StoredPixels(), before);
    EXP_Cache(4);
  }
}

// Each step clears the marks of the sub-lines it saved, wherever they lie,
// so that the next step saves them again: strokes far apart, then one over
// both, undone one by one.
TEST_F(UndoTest, EveryStepSavesItsSubLinesAfresh) {
  const auto s0 = storetest::StoredPixels();
  Stroke(39, 2400, 50, 5);
  const auto s1 = storetest::StoredPixels();
  Stroke(0, 0, 20, 6);
  const auto s2 = storetest::StoredPixels();
  U_Start(U_LINES);
  const std::vector<uint32_t> v(2500, 7);
  for (int y : {0, 39}) EXP_LineWrite(v.data(), y, 0, 2500);
  EXPECT_EQ(L_Undo[2].saved, 2 * Image.sublines);
  U_Stop();
  for (int i = 0; i < 40 * Image.sublines; ++i) ASSERT_EQ(Image.lengths[i] & imagestore::kLengthSaved, 0) << i;
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), s2);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), s1);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), s0);
}

// Undo and redo of random strokes over many sub-lines give back every pixel,
// in every stored form, masked or not, through the cached and uncached writers.
TEST_F(UndoTest, UndoThenRedoRestoresEveryPixel) {
  struct Case { uint32_t colors; int mask; bool cached; };
  const Case cases[] = {{200, 0, false}, {200, 2, true}, {40000, 0, true},
                        {40000, 2, false}, {300000, 2, true}, {300000, 0, false}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " mask " << c.mask << " cached " << c.cached);
    U_Reset();
    storetest::NewImage(2500, 30, c.colors, c.mask);
    for (int y = 0; y < 30; ++y) {
      const auto row = storetest::RandomRuns(rng, 2500);
      EXP_LineWrite(row.data(), y, 0, 2500);
    }
    if (c.cached) EXP_Cache(3);
    std::vector<std::vector<uint32_t>> states{storetest::StoredPixels()};
    for (int stroke = 0; stroke < 3; ++stroke) {
      U_Start(U_LINES);
      for (int k = 0; k < 12; ++k) {
        const int y = static_cast<int>(rng() % 30), x = static_cast<int>(rng() % 2400) - 50;
        const auto span = storetest::RandomRuns(rng, 1 + static_cast<int>(rng() % 1500), 40);
        EXP_LineWrite(span.data(), y, x, static_cast<int>(span.size()));
      }
      U_Stop();
      states.push_back(storetest::StoredPixels());
    }
    ASSERT_EQ(UndoCount, 3);
    for (int k = 3; k > 0; --k) {
      Undo();
      ASSERT_EQ(storetest::StoredPixels(), states[k - 1]) << "undo to " << k - 1;
    }
    for (int k = 1; k <= 3; ++k) {
      Redo();
      ASSERT_EQ(storetest::StoredPixels(), states[k]) << "redo to " << k;
    }
    EXPECT_EQ(UndoCount, 3);
    EXPECT_EQ(RedoCount, 0);
    // A new stroke after an undo empties the redo stack.
    Undo();
    EXPECT_EQ(RedoCount, 1);
    const std::string redo_path = L_Redo[0].path;
    Stroke(0, 0, 3, 1);
    EXPECT_EQ(RedoCount, 0);
    EXPECT_FALSE(Exists(redo_path.c_str()));
    EXP_Cache(4);
  }
}

TEST_F(UndoTest, ColourTableUndoRestoresAndClearsRedo) {
  for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k] = {0, uint8_t(k), 1, 2};
  Stroke(0, 0, 5, 4);
  Undo();
  ASSERT_EQ(RedoCount, 1);
  U_Start(U_COLORS);
  EXPECT_EQ(UndoCount, 1);
  EXPECT_EQ(RedoCount, 0);
  Stroke(1, 0, 5, 4);
  Undo();  // the stroke
  ASSERT_EQ(RedoCount, 1);
  for (uint32_t k = 0; k < Image.ncolors; ++k) Image.colors[k] = {0, 9, 9, 9};
  Undo();  // the colour table
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(RedoCount, 0);
  for (uint32_t k = 0; k < Image.ncolors; ++k) ASSERT_EQ(Image.colors[k].r, uint8_t(k)) << k;
}

// Colours added after the step: the copy is shorter than the table and only
// its own entries come back; the new entries stay as they are.
TEST_F(UndoTest, ColourTableUndoCopiesNoMoreThanTheCopyHolds) {
  Image.ncolors = 10;
  for (uint32_t k = 0; k < 20; ++k) Image.colors[k] = {0, 1, 1, 1};
  U_Start(U_COLORS);
  Image.ncolors = 20;
  for (uint32_t k = 0; k < 20; ++k) Image.colors[k] = {0, 5, 5, 5};
  Undo();
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(Image.colors[k].r, 1) << k;
  for (uint32_t k = 10; k < 20; ++k) EXPECT_EQ(Image.colors[k].r, 5) << k;
}

// The file-size limit stands for a full disk: no sub-line record fits, so the
// older steps are dropped one by one and then the stroke goes on without undo.
TEST_F(UndoTest, DiskFullDropsOldestStepsThenEditsWithoutUndo) {
  for (int k = 0; k < 3; ++k) Stroke(k, 0, 100, 5);
  ASSERT_EQ(UndoCount, 3);
  std::vector<std::string> paths;
  for (int k = 0; k < 3; ++k) paths.emplace_back(L_Undo[k].path);

  testsupport::WithFileSizeLimit(4, [] {  // not even a record header
    U_Start(U_LINES);
    const std::vector<uint32_t> v(300, 9);
    EXP_LineWrite(v.data(), 10, 0, 300);
    EXP_LineWrite(v.data(), 11, 0, 300);
    U_Stop();
    return 0;
  });

  EXPECT_EQ(UndoCount, 0);
  for (const auto& p : paths) EXPECT_FALSE(Exists(p.c_str())) << p;
  EXPECT_EQ(RLE_GetPixel(&Image, 10, 299), 9u);  // the edit went on
  EXPECT_EQ(RLE_GetPixel(&Image, 11, 0), 9u);
  // Once there is room again, steps are recorded as before.
  Stroke(12, 0, 10, 2);
  EXPECT_EQ(UndoCount, 1);
}

// A record that fits when one older step is gone: the limit lets the first
// records of the open step in, the oldest steps are dropped as it grows.
TEST_F(UndoTest, DiskFullWithRoomForPartOfTheStep) {
  Stroke(0, 0, 100, 5);
  ASSERT_EQ(UndoCount, 1);
  // One record of a plain sub-line (24 bytes) fits, not two.
  const int kept = testsupport::WithFileSizeLimit(40, [] {
    U_Start(U_LINES);
    const std::vector<uint32_t> v(20, 9);
    EXP_LineWrite(v.data(), 10, 0, 20);
    const int first = UndoCount;
    EXP_LineWrite(v.data(), 11, 0, 20);
    U_Stop();
    return first;
  });
  EXPECT_EQ(kept, 1);       // the first record fitted beside the old step
  EXPECT_EQ(UndoCount, 0);  // the second did not: old step dropped, then the open one
  EXPECT_EQ(RLE_GetPixel(&Image, 11, 3), 9u);
}

// Damaged step files: each is refused before anything is installed; the image
// keeps every pixel and the step is dropped without a redo step.
TEST_F(UndoTest, DamagedStepFileIsRefused) {
  struct Damage {
    const char* what;
    void (*apply)(std::string& bytes);
  };
  auto set32 = [](std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  (void)set32;
  const Damage damages[] = {
      {"cut in a record", [](std::string& b) { b.resize(b.size() - 3); }},
      {"cut in a header", [](std::string& b) { b.resize(b.size() + 5, '\0'); }},
      {"row beyond the image",
       [](std::string& b) {
         uint32_t w;
         std::memcpy(&w, &b[0], 4);
         w = (w & ~0x3FFFFu) | 40u;
         std::memcpy(&b[0], &w, 4);
       }},
      {"sub-line beyond the row",
       [](std::string& b) {
         uint32_t w;
         std::memcpy(&w, &b[4], 4);
         w = (w & ~0xFFu) | 7u;
         std::memcpy(&b[4], &w, 4);
       }},
      {"unknown class",
       [](std::string& b) {
         uint32_t w;
         std::memcpy(&w, &b[4], 4);
         w = (w & ~(0x3Fu << 8)) | (3u << 8);
         std::memcpy(&b[4], &w, 4);
       }},
      {"high bits set",
       [](std::string& b) {
         uint32_t w;
         std::memcpy(&w, &b[4], 4);
         w |= 1u << 20;
         std::memcpy(&b[4], &w, 4);
       }},
      {"runs short of the width", [](std::string& b) { b[8] = 0; b[9] = 0; }},
      {"raw values in a run-length class",  // twice the width in bytes, runs of two
       [](std::string& b) {
         const uint32_t head[2] = {2u | (904u << 18), 2u | (9u << 8)};
         b.assign(reinterpret_cast<const char*>(head), 8);
         for (int k = 0; k < 452; ++k) b.append("\x01\x02", 2);
       }},
      {"index beyond the colours", [](std::string& b) { b[8] = static_cast<char>(0xF0); }},
      {"length beyond the file",
       [](std::string& b) {
         uint32_t w;
         std::memcpy(&w, &b[0], 4);
         w = (w & 0x3FFFFu) | (4000u << 18);
         std::memcpy(&b[0], &w, 4);
       }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    U_Reset();
    storetest::NewImage(2500, 40, 200);
    Stroke(2, 0, 2000, 3);  // sub-lines 0 and 1 of row 2
    const auto after = storetest::StoredPixels();
    ASSERT_EQ(UndoCount, 1);
    std::string bytes = testsupport::ReadFile(L_Undo[0].path);
    ASSERT_GT(bytes.size(), 16u);
    d.apply(bytes);
    ASSERT_TRUE(testsupport::WriteFile(L_Undo[0].path, bytes));
    const std::string path = L_Undo[0].path;
    Undo();
    EXPECT_EQ(storetest::StoredPixels(), after);
    EXPECT_EQ(UndoCount, 0);
    EXPECT_EQ(RedoCount, 0);
    EXPECT_FALSE(Exists(path.c_str()));
  }
}

// The pen's own copy of a sub-line (8-byte cells, value first) recorded
// into the step comes back on undo, in place of what the sub-line held.
TEST_F(UndoTest, PenCopyOfASubLineIsRestored) {
  std::vector<uint32_t> pen(kSubLineWidth);
  for (int x = 0; x < kSubLineWidth; ++x) pen[x] = static_cast<uint32_t>(x / 100 + 1);
  std::vector<uint8_t> cells(8 * kSubLineWidth, 0xAB);
  for (int x = 0; x < kSubLineWidth; ++x) std::memcpy(&cells[8 * x], &pen[x], 4);
  U_Start(U_LINES);
  ASSERT_EQ(U_StoreACB(4, 0, cells.data()), 1);
  U_Stop();
  ASSERT_EQ(UndoCount, 1);
  Undo();
  std::vector<uint32_t> row(kSubLineWidth);
  ISL_unpack(4, 0, row.data());
  EXPECT_EQ(row, pen);
  Redo();
  EXPECT_EQ(RLE_GetPixel(&Image, 4, 500), 0u);
}

// Stored bytes copied before an edit and recorded in one batch bring the
// sub-lines back; a batch that no longer fits on the disk drops the older
// steps and then gives the step up, and says so.
TEST_F(UndoTest, PackedRecordsWrittenInABatch) {
  const auto before = storetest::StoredPixels();
  std::vector<uint8_t> a(imagestore::kRaw24Buffer), b(imagestore::kRaw24Buffer);
  uint8_t fa = 0, fb = 0;
  const int la = U_CopyPacked(4, 0, a.data(), &fa);
  const int lb = U_CopyPacked(5, 0, b.data(), &fb);
  ASSERT_GE(la, 0);
  ASSERT_GE(lb, 0);
  const std::vector<uint32_t> v(30, 6);
  EXP_LineWrite(v.data(), 4, 0, 30);  // no step open: nothing recorded
  EXP_LineWrite(v.data(), 5, 0, 30);
  U_Start(U_LINES);
  U_BatchBegin();
  ASSERT_EQ(U_StorePacked(4, 0, a.data(), la, fa), 1);
  ASSERT_EQ(U_StorePacked(5, 0, b.data(), lb, fb), 1);
  ASSERT_EQ(U_BatchEnd(), 1);
  U_Stop();
  ASSERT_EQ(UndoCount, 1);
  EXPECT_EQ(L_Undo[0].saved, 2);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);

  Stroke(0, 0, 100, 5);
  ASSERT_EQ(UndoCount, 1);
  const int result = testsupport::WithFileSizeLimit(4, [&] {
    U_Start(U_LINES);
    U_BatchBegin();
    U_StorePacked(4, 0, a.data(), la, fa);
    const int r = U_BatchEnd();
    U_Stop();
    return r;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(UndoCount, 0);
}

// A sub-line recorded twice in one step comes back as its first record (the
// state before the step changed it), and redo gives the state after.
TEST_F(UndoTest, SubLineRecordedTwiceTakesItsFirstRecord) {
  const auto before = storetest::StoredPixels();
  U_Start(U_LINES);
  const std::vector<uint32_t> v(30, 6);
  EXP_LineWrite(v.data(), 4, 0, 30);
  std::vector<uint8_t> cells(8 * kSubLineWidth, 0);
  for (int x = 0; x < kSubLineWidth; ++x) cells[8 * x] = 9;
  ASSERT_EQ(U_StoreACB(4, 0, cells.data()), 1);
  U_Stop();
  const auto after = storetest::StoredPixels();
  ASSERT_EQ(L_Undo[0].saved, 2);
  Undo();
  EXPECT_EQ(storetest::StoredPixels(), before);
  Redo();
  EXPECT_EQ(storetest::StoredPixels(), after);
}

// Rows beyond what a record can name are edited without undo: the step is
// given up rather than written with a wrong row.
TEST_F(UndoTest, RowsBeyondTheRecordAreEditedWithoutUndo) {
  storetest::NewImage(8, imagestore::kUndoMaxRow + 2, 10);
  Stroke(5, 0, 4, 3);
  ASSERT_EQ(UndoCount, 1);
  U_Start(U_LINES);
  const uint32_t v[2] = {4, 4};
  EXP_LineWrite(v, 7, 0, 2);
  EXP_LineWrite(v, imagestore::kUndoMaxRow + 1, 0, 2);
  U_Stop();
  EXPECT_EQ(UndoCount, 1);  // the earlier step stays
  EXPECT_EQ(RLE_GetPixel(&Image, imagestore::kUndoMaxRow + 1, 1), 4u);
  EXPECT_EQ(RLE_GetPixel(&Image, 7, 1), 4u);
  // Row 7 was saved before the step was given up: the next step saves it
  // again and its undo gives the state before that step.
  Stroke(7, 0, 2, 9);
  ASSERT_EQ(UndoCount, 2);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 7, 1), 4u);
  Undo();
  EXPECT_EQ(RLE_GetPixel(&Image, 5, 1), 0u);
}

// Every step file goes when its step goes: none is left behind by dropping,
// undoing, redoing or resetting the history.
TEST_F(UndoTest, NoStepFileOutlivesItsStep) {
  auto step_files = [] {
    int n = 0;
    if (DIR* d = opendir(OS_GetPathName(OS_PATH_TEMP))) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.ends_with(".undo") || name.ends_with(".redo")) ++n;
      }
      closedir(d);
    }
    return n;
  };
  for (int k = 0; k < 23; ++k) Stroke(k % 40, 0, 30, static_cast<uint32_t>(k % 9 + 1));
  U_Start(U_COLORS);
  Undo();
  for (int k = 0; k < 5; ++k) Undo();
  Redo();
  EXPECT_EQ(step_files(), UndoCount + RedoCount);
  U_Start(U_LINES);  // opened and left empty
  U_Stop();
  EXPECT_EQ(step_files(), UndoCount + RedoCount);
  U_Reset();
  EXPECT_EQ(step_files(), 0);
}

// The counts the toolbar's Undo and Redo buttons and the status bar read
// follow the stacks through every kind of change.
TEST_F(UndoTest, ShownCountsFollowTheStacks) {
  struct Step {
    const char* what;
    void (*run)();
    int undo, redo;
  };
  const Step steps[] = {
      {"stroke", [] { Stroke(0, 0, 10, 1); }, 1, 0},
      {"stroke", [] { Stroke(1, 0, 10, 2); }, 2, 0},
      {"empty step", [] { U_Start(U_LINES); U_Stop(); }, 2, 0},
      {"undo", [] { Undo(); }, 1, 1},
      {"undo", [] { Undo(); }, 0, 2},
      {"undo of nothing", [] { Undo(); }, 0, 2},
      {"redo", [] { Redo(); }, 1, 1},
      {"colour table", [] { U_Start(U_COLORS); }, 2, 0},
      {"twenty-one strokes", [] { for (int k = 0; k < 21; ++k) Stroke(k, 0, 5, 3); }, 20, 0},
      {"reset", [] { U_Reset(); }, 0, 0},
      {"stroke then init",
       [] {
         Stroke(2, 0, 5, 1);
         // The start of the history forgets the step; its file is the test's
         // to remove, so that no later test finds it.
         const std::string path = L_Undo[0].path;
         U_Init();
         unlink(path.c_str());
       },
       0, 0},
  };
  Gl.undo_steps = Gl.redo_steps = 99;
  U_Init();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    ASSERT_EQ(UndoCount, s.undo);
    ASSERT_EQ(RedoCount, s.redo);
    EXPECT_EQ(Gl.undo_steps, s.undo);
    EXPECT_EQ(Gl.redo_steps, s.redo);
  }
}

TEST_F(UndoTest, StepFilesAreCreatedPrivate) {
  U_Start(U_LINES);
  struct stat st;
  ASSERT_EQ(stat(L_Undo[0].path, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  U_Stop();
}

TEST_F(UndoTest, WholeImageSnapshotStaysPrivate) {
  // The shared temporary folder with the usual umask: the snapshot is a copy
  // of the whole design and must stay readable by its owner alone.
  const mode_t saved = umask(022);
  UndoWholeImage = 1;
  U_Start(U_IMAGE);
  umask(saved);
  ASSERT_EQ(UndoCount, 1);
  ASSERT_EQ(L_Undo[0].kind, U_IMAGE);
  struct stat st;
  ASSERT_EQ(stat(L_Undo[0].path, &st), 0);
  EXPECT_GT(st.st_size, 64);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
}

// A design with runs of random values and a colour table of its own.
std::vector<uint32_t> RandomDesign(int width, int height, uint32_t colors, unsigned seed) {
  storetest::NewImage(width, height, colors);
  std::mt19937 rng(seed);
  for (uint32_t c = 0; c < colors; ++c)
    Image.colors[c] = {0, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  for (int y = 0; y < height; ++y) {
    const std::vector<uint32_t> row = storetest::RandomRuns(rng, width);
    EXP_LineWrite(row.data(), y, 0, width);
  }
  return storetest::StoredPixels();
}

TEST_F(UndoTest, WholeImageStepBringsTheDesignBack) {
  UndoWholeImage = 1;
  const std::vector<uint32_t> before = RandomDesign(2500, 40, 200, 7);
  const std::vector<ColorEntry> colors(Image.colors, Image.colors + Image.ncolors);
  U_Start(U_IMAGE);
  ASSERT_EQ(UndoCount, 1);
  const std::string path = L_Undo[0].path;

  // A whole-image command replaces the design by one of another size and
  // colour table.
  RandomDesign(700, 13, 9000, 8);
  Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_FALSE(Exists(path.c_str()));
  ASSERT_EQ(Image.width, 2500);
  ASSERT_EQ(Image.height, 40);
  ASSERT_EQ(Image.ncolors, 200u);
  for (uint32_t c = 0; c < Image.ncolors; ++c) {
    EXPECT_EQ(Image.colors[c].r, colors[c].r) << c;
    EXPECT_EQ(Image.colors[c].b, colors[c].b) << c;
  }
  EXPECT_EQ(storetest::StoredPixels(), before);
  EXPECT_EQ(storetest::SpanPixels(), before);
}

TEST_F(UndoTest, WholeImageStepsLeaveTheDesignModified) {
  // Neither the snapshot nor its return is a save of the design: a design
  // with unsaved changes must not count as saved afterwards, or the end of
  // the program would not ask to save it.
  UndoWholeImage = 1;
  RandomDesign(300, 5, 20, 3);
  Image.state = IMG_STATE_MODIFIED;
  U_Start(U_IMAGE);
  ASSERT_EQ(UndoCount, 1);
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);
  Undo();
  EXPECT_EQ(Image.state, IMG_STATE_MODIFIED);

  // A saved design stays saved while its snapshot is taken.
  Image.state = IMG_STATE_SAVED;
  U_Start(U_IMAGE);
  EXPECT_EQ(Image.state, IMG_STATE_SAVED);
}

TEST_F(UndoTest, DamagedWholeImageStepLeavesTheDesignAsItIs) {
  UndoWholeImage = 1;
  RandomDesign(300, 5, 20, 4);
  U_Start(U_IMAGE);
  ASSERT_EQ(UndoCount, 1);
  const std::vector<uint32_t> now = RandomDesign(200, 7, 30, 5);
  ASSERT_TRUE(testsupport::WriteFile(L_Undo[0].path, "not a design"));
  Undo();
  EXPECT_EQ(UndoCount, 0);
  EXPECT_EQ(Image.width, 200);
  EXPECT_EQ(Image.ncolors, 30u);
  EXPECT_EQ(storetest::StoredPixels(), now);
}

TEST_F(UndoTest, WholeImageStepThatCannotBeSavedIsNotCounted) {
  // A plain file in place of the temporary folder: no snapshot can be written.
  const std::string temp = OS_GetPathName(OS_PATH_TEMP);
  ASSERT_EQ(rename(temp.c_str(), (temp + ".away").c_str()), 0);
  ASSERT_TRUE(testsupport::WriteFile(temp, "not a folder"));
  for (uint8_t on : {uint8_t{0}, uint8_t{1}}) {
    UndoWholeImage = on;
    U_Start(U_IMAGE);
    EXPECT_EQ(UndoCount, 0);
  }
  unlink(temp.c_str());
  ASSERT_EQ(rename((temp + ".away").c_str(), temp.c_str()), 0);

  // With the folder back the snapshot is written and counted, unless whole
  // image steps are off.
  UndoWholeImage = 0;
  U_Start(U_IMAGE);
  EXPECT_EQ(UndoCount, 0);
  UndoWholeImage = 1;
  U_Start(U_IMAGE);
  EXPECT_EQ(UndoCount, 1);
  EXPECT_EQ(L_Undo[0].kind, U_IMAGE);
  struct stat st;
  ASSERT_EQ(stat(L_Undo[0].path, &st), 0);
  EXPECT_GT(st.st_size, 64);
}

}  // namespace

namespace {

// Every sub-line's stored bytes with its format byte, as the line store holds them.
std::string StoredBytes() {
  EXP_Cache(9);
  std::string out;
  const size_t cells = static_cast<size_t>(Image.height) * Image.sublines;
  for (size_t i = 0; i < cells; ++i) {
    out.push_back(static_cast<char>(SubFormat(&Image, i)));
    const int n = SubData(&Image, i) ? imagestore::SubLength(&Image, i) : 0;
    out.append(std::to_string(n)).push_back(':');
    if (n) out.append(reinterpret_cast<const char*>(SubData(&Image, i)), static_cast<size_t>(n));
  }
  return out;
}

// The step files of the temporary folder.
int StepFiles() {
  int n = 0;
  DIR* d = opendir(OS_GetPathName(OS_PATH_TEMP));
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && (name.ends_with(".undo") || name.ends_with(".redo"))) ++n;
  }
  closedir(d);
  return n;
}

}  // namespace

class UndoMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { U_Init(); }
  void TearDown() override {
    U_Reset();
    EXP_Cache(4);
    U_MemoryBound = imagestore::kUndoMemoryStep;
  }
};

// Steps kept in memory, steps that outgrow their bound half-way and steps
// written to files give back the same pixels and the same stored bytes, in
// run-length, raw 16-bit and raw 24-bit classes, masked or not, cached or not.
TEST_F(UndoMemoryTest, MemoryAndFileStepsRestoreTheSameBytes) {
  struct Case { uint32_t colors; int mask; bool cached; };
  const Case cases[] = {{200, 0, false}, {200, 2, true}, {40000, 0, true},
                        {40000, 2, false}, {300000, 2, true}, {300000, 0, false}};
  const size_t bounds[] = {imagestore::kUndoMemoryStep, 64, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " mask " << c.mask << " cached " << c.cached);
    std::vector<std::string> results;
    for (size_t bound : bounds) {
      SCOPED_TRACE(testing::Message() << "bound " << bound);
      U_MemoryBound = bound;
      U_Reset();
      std::mt19937 rng(29);
      storetest::NewImage(2500, 30, c.colors, c.mask);
      for (int y = 0; y < 30; ++y) {
        const auto row = storetest::RandomRuns(rng, 2500);
        EXP_LineWrite(row.data(), y, 0, 2500);
      }
      if (c.cached) EXP_Cache(3);
      std::vector<std::string> states{StoredBytes()};
      for (int stroke = 0; stroke < 3; ++stroke) {
        U_Start(U_LINES);
        for (int k = 0; k < 12; ++k) {
          const int y = static_cast<int>(rng() % 30), x = static_cast<int>(rng() % 2400) - 50;
          const auto span = storetest::RandomRuns(rng, 1 + static_cast<int>(rng() % 1500), 40);
          EXP_LineWrite(span.data(), y, x, static_cast<int>(span.size()));
        }
        U_Stop();
        states.push_back(StoredBytes());
      }
      ASSERT_EQ(UndoCount, 3);
      if (bound == imagestore::kUndoMemoryStep) {
        EXPECT_EQ(StepFiles(), 0);
        EXPECT_EQ(L_Undo[0].path[0], 0);
      } else {
        EXPECT_EQ(StepFiles(), 3);
      }
      std::string trail;
      for (int k = 3; k > 0; --k) {
        Undo();
        ASSERT_EQ(StoredBytes(), states[k - 1]) << "undo to " << k - 1;
        trail += StoredBytes();
      }
      for (int k = 1; k <= 3; ++k) {
        Redo();
        ASSERT_EQ(StoredBytes(), states[k]) << "redo to " << k;
        trail += StoredBytes();
      }
      results.push_back(trail);
      U_Reset();
      EXPECT_EQ(StepFiles(), 0);
      EXP_Cache(4);
    }
    EXPECT_TRUE(results[0] == results[1]);
    EXPECT_TRUE(results[0] == results[2]);
  }
}

// Steps in memory together stay below the overall bound: the steps after it
// go to files, and every one still undoes.
TEST_F(UndoMemoryTest, StepsBeyondTheOverallBoundGoToFiles) {
  U_MemoryBound = size_t{16} << 20;  // each step below it
  storetest::NewImage(4 * kSubLineWidth, 3000, 40000);
  std::mt19937 rng(5);
  std::vector<std::string> states{StoredBytes()};
  // Each step changes every sub-line of its 1,000 rows: about 8 MB of
  // records in raw 16-bit form, so that the 48 MB bound is passed.
  const int steps = 7;
  for (int s = 0; s < steps; ++s) {
    U_Start(U_LINES);
    const int y0 = (s % 3) * 1000;
    for (int y = y0; y < y0 + 1000; ++y) {
      const auto row = storetest::RandomRuns(rng, 4 * kSubLineWidth, 3);
      EXP_LineWrite(row.data(), y, 0, 4 * kSubLineWidth);
    }
    U_Stop();
    states.push_back(StoredBytes());
  }
  ASSERT_EQ(UndoCount, steps);
  int files = 0;
  for (int s = 0; s < steps; ++s) files += L_Undo[s].path[0] != 0;
  EXPECT_GT(files, 0);
  EXPECT_LT(files, steps);
  for (int s = steps; s > 0; --s) {
    Undo();
    ASSERT_TRUE(StoredBytes() == states[s - 1]) << "undo to " << s - 1;
  }
}
