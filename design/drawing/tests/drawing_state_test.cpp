// The drawing state at start and the settings record as the preferences
// store it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/drawing/drawing_internal.h"

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::vector<uint8_t> DwBytes() {
  const auto* p = reinterpret_cast<const uint8_t*>(&Dw);
  return {p, p + sizeof Dw};
}

// The state as the program started with it, copied before main.
const std::vector<uint8_t> kStartDw = DwBytes();

void AnyLine(int, int, int) {}
void AnyDab(int, int) {}

double F64(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// Dw starts with the default settings and everything after them zero.
TEST(DrawState, StartsWithDefaults) {
  const DrawSettings& s = Dw.settings;
  EXPECT_EQ(s.aspect, 1.0);
  EXPECT_EQ(s.angle, 0.0);
  EXPECT_EQ(s.size, 1);
  EXPECT_EQ(s.spacing, 20);
  EXPECT_EQ(s.func, DW_MODE_NORMAL);
  EXPECT_EQ(s.density, 255);
  EXPECT_EQ(s.opacity, 255);
  EXPECT_EQ(s.softness, 0);
  EXPECT_EQ(s.spray, DW_SPRAY_OFF);
  EXPECT_EQ(s.spray_size, 1);
  EXPECT_EQ(s.pattern, DW_PATTERN_OFF);
  EXPECT_EQ(s.pressure_target, DW_PRESSURE_NONE);
  EXPECT_EQ(s.pressure_min, 1);
  EXPECT_EQ(s.pressure_max, 100);
  EXPECT_EQ(s.radius, 1);
  EXPECT_EQ(s.used, 0);
  for (uint16_t d : s.dash) EXPECT_EQ(d, 0);

  // Everything past the settings head is zero.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&Dw);
  size_t nonzero = 0;
  for (size_t i = sizeof(DrawSettings); i < sizeof(DrawState); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u);

  EXPECT_EQ(Draw.line, nullptr);
  EXPECT_EQ(Draw.write, nullptr);
  EXPECT_EQ(PenDraw, nullptr);
}

// The settings head is the first 116 bytes of Dw, byte for byte: copying a
// memory into it changes exactly the settings.
TEST(DrawState, SettingsHeadIsTheFirstBytes) {
  DrawSettings memory = DW_DefaultSettings();
  memory.size = 37;
  memory.func = DW_MODE_TEXTURE;
  memory.used = 1;
  std::memcpy(&Dw, &memory, sizeof memory);
  EXPECT_EQ(Dw.settings.size, 37);
  EXPECT_EQ(Dw.settings.func, DW_MODE_TEXTURE);
  EXPECT_EQ(Dw.poly, nullptr);
  EXPECT_EQ(Dw.color, 0u);
  DW_Reset();
}

// The reset frees what the state owns and gives back the start-up state,
// settings head and tail, with nothing installed.
TEST(DrawState, ResetGivesBackTheStartUpState) {
  ASSERT_EQ(DwBytes(), kStartDw);
  Dw.settings.size = 44;
  Dw.settings.func = DW_MODE_TEXTURE;
  Dw.color = 9;
  Dw.selected[3] = 1;
  Dw.poly = static_cast<VertexRec*>(std::malloc(sizeof(VertexRec) * 4));
  Dw.poly_count = 4;
  Dw.dash_mask = static_cast<uint8_t*>(std::malloc(16));
  Dw.dash_period = 16;
  Draw.line = AnyLine;
  PenDraw = AnyDab;
  DW_Reset();
  EXPECT_EQ(DwBytes(), kStartDw);
  EXPECT_EQ(Draw.line, nullptr);
  EXPECT_EQ(PenDraw, nullptr);
}

// Sixteen memories back to back in the preferences record: every field lands
// at its file offset, little-endian, with no gap between records.
TEST(DrawSettings, MemoriesLayout) {
  std::vector<uint8_t> prefs(DW_MEMORIES_OFFSET + DW_MEMORIES * sizeof(DrawSettings) + 64, 0xEE);
  DrawSettings memories[DW_MEMORIES];
  static_assert(sizeof memories == 16 * 116);
  for (int m = 0; m < DW_MEMORIES; ++m) {
    DrawSettings s = DW_DefaultSettings();
    s.aspect = 0.5 + m / 40.0;
    s.angle = -0.25 * m;
    s.size = static_cast<uint16_t>(100 + m);
    s.spacing = static_cast<uint16_t>(1000 - m);
    s.dash[0] = 10;
    s.dash[29] = static_cast<uint16_t>(0x0102 + m);
    s.func = static_cast<uint8_t>(m);
    s.density = static_cast<uint8_t>(200 + m);
    s.softness = static_cast<uint8_t>(m * 3);
    s.spray_size = 4;
    s.pressure_target = DW_PRESSURE_SOFTNESS;
    s.radius = 7;
    s.masks = 2;
    s.used = 1;
    memories[m] = s;
  }
  std::memcpy(prefs.data() + DW_MEMORIES_OFFSET, memories, sizeof memories);

  for (int m = 0; m < DW_MEMORIES; ++m) {
    const uint8_t* r = prefs.data() + DW_MEMORIES_OFFSET + 116 * m;
    EXPECT_EQ(F64(r + 0), 0.5 + m / 40.0) << m;
    EXPECT_EQ(F64(r + 8), -0.25 * m) << m;
    EXPECT_EQ(U16(r + 16), 100 + m) << m;
    EXPECT_EQ(U16(r + 18), 1000 - m) << m;
    EXPECT_EQ(U16(r + 20), 10) << m;
    EXPECT_EQ(U16(r + 78), 0x0102 + m) << m;
    EXPECT_EQ(r[80], m) << m;
    EXPECT_EQ(r[81], 200 + m) << m;
    EXPECT_EQ(r[82], 255) << m;  // opacity
    EXPECT_EQ(r[83], m * 3) << m;
    EXPECT_EQ(r[86], 255) << m;  // spray off
    EXPECT_EQ(r[87], 4) << m;
    EXPECT_EQ(r[88], 255) << m;  // pattern off
    EXPECT_EQ(r[89], 8) << m;
    EXPECT_EQ(r[90], 1) << m;
    EXPECT_EQ(r[91], 100) << m;
    EXPECT_EQ(r[92], 7) << m;
    EXPECT_EQ(r[96], 2) << m;
    EXPECT_EQ(r[97], 1) << m;
    for (int k = 98; k < 116; ++k) EXPECT_EQ(r[k], 0) << m << " byte " << k;
  }
  EXPECT_EQ(prefs[DW_MEMORIES_OFFSET - 1], 0xEE);
  EXPECT_EQ(prefs[DW_MEMORIES_OFFSET + 16 * 116], 0xEE);

  // And back: a memory read from its bytes is the memory written.
  DrawSettings back;
  std::memcpy(&back, prefs.data() + DW_MEMORIES_OFFSET + 116 * 5, sizeof back);
  EXPECT_EQ(std::memcmp(&back, &memories[5], sizeof back), 0);
}

}  // namespace
