// Counted and file-backed memory.
#include <gtest/gtest.h>

#include <filesystem>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "design/base/modelevents.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/storefile.h"
#include "platform/platform.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"

namespace {

TEST(CountedMemory, CountsAndPeak) {
  const MemoryCount before = A_Memory;
  void* p = malloc_i(100);
  EXPECT_EQ(A_Memory.used, before.used + 100);
  free_i(p, 100);
  EXPECT_EQ(A_Memory.used, before.used);
  EXPECT_GE(A_Memory.peak, before.used + 100);
}

TEST(CountedMemory, ShrinkMovesToExactBlock) {
  auto* p = static_cast<uint8_t*>(malloc_i(2048));
  for (int i = 0; i < 2048; ++i) p[i] = static_cast<uint8_t>(i * 7);
  const MemoryCount before = A_Memory;
  auto* q = static_cast<uint8_t*>(realloc_i(p, 2048, 12));
  EXPECT_NE(q, p);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(q[i], static_cast<uint8_t>(i * 7));
  EXPECT_EQ(A_Memory.used, before.used - 2036);
  q = static_cast<uint8_t*>(realloc_i(q, 12, 5000));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(q[i], static_cast<uint8_t>(i * 7));
  free_i(q, 5000);
  EXPECT_EQ(A_Memory.used, before.used - 2048);
}

TEST(CountedMemory, LineStoreIsReleasedWhole) {
  storetest::NewImage(3000, 50, 300);
  NewFreeImage();
  const uint64_t base = A_Memory.used;
  storetest::NewImage(5000, 70, 70000);  // raw 24-bit class
  EXPECT_GT(A_Memory.used, base);
  // A second build of a different size releases the first with its own sizes.
  storetest::NewImage(1500, 20, 40, 1);
  NewFreeImage();
  EXPECT_EQ(A_Memory.used, base);
}

// Expanded sub-lines take and give back blocks that are kept for reuse: the
// count is that of fresh blocks at every step and the values are the
// sub-line's, through the cache and without it.
TEST(CountedMemory, ReusedExpandedBlocksCountAsFreshOnes) {
  storetest::NewImage(2500, 40, 300);
  std::mt19937 rng(5);
  for (int y = 0; y < 40; ++y) {
    const auto row = storetest::RandomRuns(rng, 2500, 30);
    EXP_LineWrite(row.data(), y, 0, 2500);
  }
  EXP_Cache(9);
  const auto pixels = storetest::StoredPixels();
  const uint64_t start = A_Memory.used;
  for (int round = 0; round < 3; ++round) {
    for (int y = 0; y < 40; ++y) {
      for (int s = 0; s < Image.sublines; ++s) {
        const uint64_t before = A_Memory.used;
        const size_t i = static_cast<size_t>(y) * Image.sublines + static_cast<size_t>(s);
        const int stored = Image.lengths[i] & imagestore::kLengthMask;
        const uint32_t* values = EXP_load(y, s);
        const int w = Image.widths[s];
        ASSERT_EQ(A_Memory.used, before - stored + 4 * w);
        ASSERT_TRUE(std::equal(values, values + w, pixels.begin() + static_cast<long>(y * 2500 + s * 1024)));
        EXP_add(y, s);  // the cache is off: packed again at once
        ASSERT_EQ(Image.lengths[i] & imagestore::kLengthMask, stored);
      }
    }
    // Every sub-line expanded and packed back as it was: the count is where
    // it began.
    ASSERT_EQ(A_Memory.used, start) << "round " << round;
  }
  EXP_Cache(3);
  for (int y = 0; y < 40; ++y) EXP_load(y, 1);
  EXP_Cache(9);
  EXPECT_EQ(storetest::StoredPixels(), pixels);
  EXP_Cache(4);
}

size_t count_files(const std::string& folder) {
  size_t n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
    closedir(d);
  }
  return n;
}

TEST(MappedMemory, GrowShrinkAndZeroFill) {
  const std::string temp = OS_GetPathName(OS_PATH_TEMP);
  const size_t files = count_files(temp);
  auto* p = static_cast<uint8_t*>(malloc_m(1000));
  for (int i = 0; i < 1000; ++i) p[i] = static_cast<uint8_t>(i | 1);
  p = static_cast<uint8_t*>(realloc_m(p, 100000));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(i | 1));
  for (int i = 1000; i < 100000; ++i) ASSERT_EQ(p[i], 0) << i;
  p = static_cast<uint8_t*>(realloc_m(p, 10));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], static_cast<uint8_t>(i | 1));
  // Grown again: the bytes cut off before read as zeros.
  p = static_cast<uint8_t*>(realloc_m(p, 20));
  for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0);
  // No file of the table is visible while it lives.
  EXPECT_EQ(count_files(temp), files);
  free_m(p);
}

TEST(MappedMemory, EmptyAndZeroedBlocks) {
  void* empty = calloc_m(0, 16);
  ASSERT_NE(empty, nullptr);
  free_m(empty);
  auto* z = static_cast<uint32_t*>(calloc_m(4096, 4));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(z[i], 0u);
  free_m(z);
  void* null_grow = realloc_m(nullptr, 64);
  ASSERT_NE(null_grow, nullptr);
  free_m(null_grow);
}

TEST(MappedMemory, DescriptorIsClosedOnFree) {
  void* p = malloc_m(64);
  const int probe = dup(0);
  close(probe);
  free_m(p);
  // The descriptor number the block held is free again.
  const int again = dup(0);
  EXPECT_LE(again, probe);
  close(again);
}

using MemoryDeath = ::testing::Test;

TEST(MemoryDeath, FailedAllocationEndsTheProgramWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The program ends (by the orderly end of the shell) after telling the user.
  auto ended = [](int) { return true; };
  EXPECT_EXIT(malloc_i(static_cast<size_t>(LONG_MAX)), ended,
              "malloc_i failed \\(err=9223372036854775807\\)");
  EXPECT_EXIT(calloc_m(SIZE_MAX / 2, 4), ended, "calloc_m failed");
}

TEST(MemoryDeath, ImagePresentIsSavedFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto ended = [](int) { return true; };
  // The child runs the test again from its start, so the home folder has a
  // fixed name that parent and child agree on whatever ran before.
  const std::string home = testsupport::Root() + "/memory-error-home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  // The owner of the emergency save writes the design as a native file.
  ModelEvents.emergency_save = [](const char* path) { return SF_WriteDesign(path, "w", &Image); };
  storetest::NewImage(100, 2, 10);
  Image.state = IMG_STATE_SAVED;  // unchanged since saved: still saved
  EXPECT_EXIT(malloc_i(static_cast<size_t>(LONG_MAX)), ended, "malloc_i failed");
  NewFreeImage();
  // The design was written out as a native file before the program ended.
  const std::string saved = testsupport::ReadFile(home + "/LastSaveOnMemoryError.xpf");
  EXPECT_GT(saved.size(), 64u);
  ME_Reset();
}

}  // namespace
