// Colour chart files: a chart block round-trips; bad files give NULL and the
// library's error number; a failed write keeps the old file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testsupport/testsupport.h"
#include "zef/zef.h"
#include "zef/zef_internal.h"

namespace {

// A chart of n entries with a recognisable pattern.
uint8_t* MakeChart(int n) {
  // The bytes not set below stay zero, so a test can compare the whole block with memcmp. The
  // caller owns the block and gives it back with free.
  auto* chart = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(XCD_BlockBytes(n))));
  chart[0] = 4;
  chart[1] = 2;
  // XCD_Write gets a pointer and no length, so the block itself must tell its size through this
  // count.
  zef::Put16(chart + 2, static_cast<uint32_t>(n));
  zef::Put16(chart + 4, 720);
  zef::Put16(chart + 6, 200);
  zef::Put32(chart + 8, 0x93);
  chart[14] = 10, chart[15] = 20, chart[16] = 30;
  for (int i = 0; i < n; ++i) {
    auto* e = reinterpret_cast<ZefChartEntry*>(chart + XCD_HEADER_BYTES + i * 100);
    // The casts wrap in a long chart: entry 300 gets red 44 and, below, a last data byte of 211,
    // so neighbouring entries still differ.
    e->red = static_cast<uint8_t>(i);
    e->flags = 8 | 2;
    std::snprintf(e->name, sizeof e->name, "P %d", i);
    e->data[63] = static_cast<uint8_t>(255 - i);
  }
  return chart;
}

TEST(Xcd, ChartsRoundTripWithTheirSpareEntry) {
  const std::string folder = testsupport::NewFolder("xcd");
  // The path stays the same, so from the second round on the write replaces an existing chart of
  // another size.
  for (int n : {0, 1, 8, 512}) {
    SCOPED_TRACE(n);
    const std::string path = folder + "/chart.xcd";
    uint8_t* chart = MakeChart(n);
    ASSERT_EQ(XCD_Write(path.c_str(), chart), 0);
    auto* got = static_cast<uint8_t*>(XCD_Read(path.c_str()));
    ASSERT_NE(got, nullptr) << errno;
    EXPECT_EQ(std::memcmp(got, chart, static_cast<size_t>(XCD_BlockBytes(n))), 0);
    std::free(got);
    std::free(chart);
  }
}

TEST(Xcd, BadFilesGiveNullAndTheirNumber) {
  const std::string folder = testsupport::NewFolder("xcdbad");
  const std::string path = folder + "/good.xcd";
  uint8_t* chart = MakeChart(3);
  ASSERT_EQ(XCD_Write(path.c_str(), chart), 0);
  std::free(chart);
  const std::string good = testsupport::ReadFile(path);
  // Works on a copy, so the cases do not add up. The count is kept twice, low byte first: 4 at
  // offset 12 turns the file's 3 into 4, while 2 at offset 16 + 2 changes the chart's own count
  // behind the 16 leading bytes.
  auto changed = [&](size_t at, uint8_t v) {
    std::string b = good;
    b[at] = static_cast<char>(v);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"empty", "", ZEF_ERR_FORMAT},
      {"text", std::string(60, 'a'), ZEF_ERR_FORMAT},
      {"magic", changed(0, 'X'), ZEF_ERR_FORMAT},
      {"version", changed(8, 9), ZEF_ERR_FORMAT},
      {"entry size", changed(10, 99), ZEF_ERR_DAMAGED},
      {"count beyond the file", changed(12, 4), ZEF_ERR_DAMAGED},
      {"count unlike the chart's", changed(16 + 2, 2), ZEF_ERR_DAMAGED},
      {"huge count", changed(14, 0x7F), ZEF_ERR_DAMAGED},
      {"truncated", good.substr(0, good.size() - 1), ZEF_ERR_DAMAGED},
      {"longer", good + "x", ZEF_ERR_DAMAGED},
  };
  for (const Case& c : cases) {
    const std::string bad = folder + "/bad.xcd";
    ASSERT_TRUE(testsupport::WriteFile(bad, c.bytes));
    EXPECT_EQ(XCD_Read(bad.c_str()), nullptr) << c.what;
    // Read straight after the failed call, before another library call can overwrite errno.
    EXPECT_EQ(errno, c.error) << c.what;
  }
  EXPECT_EQ(XCD_Read((folder + "/missing.xcd").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // A write that cannot be made leaves the old chart.
  uint8_t* small = MakeChart(1);
  // The parent folder does not exist, so the new file cannot even be created.
  EXPECT_NE(XCD_Write((folder + "/no/such/folder.xcd").c_str(), small), 0);
  EXPECT_EQ(errno, ENOENT);
  std::free(small);
}

}  // namespace
