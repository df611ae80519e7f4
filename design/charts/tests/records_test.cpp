// The colourway and colour-group tables travel through native image files as
// whole tables of the image-file library's records; these tests write them
// with the program's own records and read them back, so that a record whose
// layout drifts from the library's loses names, counts or colour data here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "design/charts/charts.h"
#include "design/separations/separations.h"
#include "testsupport/testsupport.h"
#include "zef/zef.h"

namespace {

ChartEntry LabEntry(const char* name, float L, float a, float b) {
  ChartEntry e{};
  e.flags = CHART_KIND_LAB | CHART_IN_USE | CHART_OUT_OF_GAMUT;
  std::strncpy(e.name, name, sizeof(e.name) - 1);
  e.data.lab[0] = L;
  e.data.lab[1] = a;
  e.data.lab[2] = b;
  e.red = 10;
  e.green = 20;
  e.blue = 30;
  return e;
}

// Writes a one-row native file with the given colour groups and colourways.
void WriteDesign(const std::string& path, const ColorGroupRec* groups, int n_groups,
                 const ColorwayRec* ways, int n_ways) {
  XpfFile* f = XPFOpen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  XpfImageHeader h{};
  h.width = 4;
  h.height = 1;
  h.colors = 4;
  h.size_class = 6;
  h.image_type = 3;
  uint8_t colors[4 * 4] = {};
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_HEADER, &h, 1), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_COLORS, colors, 4), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUPS, groups, n_groups), 0);
  ASSERT_EQ(XPFSetField(f, XPF_FIELD_GROUP_COLORWAYS, ways, n_ways), 0);
  const uint32_t row[4] = {0, 1, 2, 3};
  ASSERT_EQ(XPFWriteLine(f, row), 0);
  ASSERT_EQ(XPFClose(f), 0);
}

TEST(ChartRecords, ColourwaysAndGroupsRoundTripThroughANativeFile) {
  const std::string path = testsupport::NewFolder("charts") + "/ways.xpf";

  ChartEntry spring[2] = {LabEntry("Leaf|green", 55.5f, -40.25f, 30.0f),
                          LabEntry("Sky", 80.0f, -5.5f, -25.75f)};
  ChartEntry autumn[2] = {LabEntry("Rust", 40.0f, 35.0f, 45.0f), {}};
  autumn[1].red = 200;
  autumn[1].flags = CHART_KIND_RGB | CHART_IN_USE;
  ColorwayRec ways[2] = {};
  std::strcpy(ways[0].name, "Spring");
  ways[0].count = 2;
  ways[0].colors = spring;
  std::memset(ways[1].name, 'x', sizeof(ways[1].name) - 1);  // the longest name
  ways[1].count = 2;
  ways[1].colors = autumn;

  uint32_t first[3] = {0, 2, 3};
  uint32_t second[1] = {1};
  ColorGroupRec groups[2] = {{1, 2, 3, 0, 3, first}, {250, 128, 7, 0, 1, second}};

  WriteDesign(path, groups, 2, ways, 2);

  XpfFile* f = XPFOpen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ColorwayRec* read_ways = nullptr;
  ColorGroupRec* read_groups = nullptr;
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_GROUP_COLORWAYS, &read_ways), 2);
  ASSERT_EQ(XPFGetField(f, XPF_FIELD_GROUPS, &read_groups), 2);
  XPFClose(f);

  EXPECT_STREQ(read_ways[0].name, "Spring");
  EXPECT_EQ(std::strlen(read_ways[1].name), sizeof(ways[1].name) - 1);
  ASSERT_EQ(read_ways[0].count, 2);
  ASSERT_EQ(read_ways[1].count, 2);
  ASSERT_NE(read_ways[0].colors, nullptr);
  ASSERT_NE(read_ways[1].colors, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(&read_ways[0].colors[i], &spring[i], sizeof(ChartEntry)), 0) << i;
    EXPECT_EQ(std::memcmp(&read_ways[1].colors[i], &autumn[i], sizeof(ChartEntry)), 0) << i;
  }
  EXPECT_STREQ(read_ways[0].colors[0].name, "Leaf|green");
  EXPECT_EQ(read_ways[0].colors[1].data.lab[2], -25.75f);
  EXPECT_EQ(read_ways[0].colors[0].flags & CHART_KIND_MASK, CHART_KIND_LAB);
  EXPECT_EQ(read_ways[1].colors[1].red, 200);

  EXPECT_EQ(read_groups[0].red, 1);
  EXPECT_EQ(read_groups[0].green, 2);
  EXPECT_EQ(read_groups[0].blue, 3);
  ASSERT_EQ(read_groups[0].count, 3);
  EXPECT_EQ(read_groups[0].members[0], 0u);
  EXPECT_EQ(read_groups[0].members[2], 3u);
  EXPECT_EQ(read_groups[1].red, 250);
  EXPECT_EQ(read_groups[1].blue, 7);
  ASSERT_EQ(read_groups[1].count, 1);
  EXPECT_EQ(read_groups[1].members[0], 1u);

  XPFFree(&read_ways, XPF_FIELD_GROUP_COLORWAYS, 2);
  XPFFree(&read_groups, XPF_FIELD_GROUPS, 2);
}

// A chart entry is stored byte for byte: the kind's values lie at its data
// bytes, L*a*b* as three floats from byte 36 of the record.
TEST(ChartRecords, EntryBytesAreTheStoredForm) {
  ChartEntry e = LabEntry("Lab", 50.0f, -12.5f, 99.0f);
  uint8_t bytes[sizeof(ChartEntry)];
  std::memcpy(bytes, &e, sizeof bytes);
  float L, a, b;
  std::memcpy(&L, bytes + 36, 4);
  std::memcpy(&a, bytes + 40, 4);
  std::memcpy(&b, bytes + 44, 4);
  EXPECT_EQ(L, 50.0f);
  EXPECT_EQ(a, -12.5f);
  EXPECT_EQ(b, 99.0f);
  EXPECT_EQ(bytes[3], CHART_KIND_LAB | CHART_IN_USE | CHART_OUT_OF_GAMUT);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "Lab");

  // A chart block: header, entries from byte 32, one spare entry.
  EXPECT_EQ(ChartBytes(3), 32u + 4u * 100u);
  alignas(ChartRec) uint8_t block[ChartBytes(1)] = {};
  ChartRec* chart = reinterpret_cast<ChartRec*>(block);
  chart->count = 1;
  ChartEntries(chart)[0] = e;
  EXPECT_EQ(std::memcmp(block + 32, bytes, sizeof bytes), 0);
}

}  // namespace
