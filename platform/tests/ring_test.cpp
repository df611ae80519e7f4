// Rings of memory: both copies are the same bytes, a run from near the end
// reads on into the start, and offsets go round the ring either way.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/osring.h"

TEST(Ring, BothCopiesAreTheSameBytesAndOffsetsGoRound) {
  size_t bytes = 0;
  uint8_t* map = OS_RingMap(10000, &bytes);
  ASSERT_NE(map, nullptr);
  EXPECT_GE(bytes, 10000u);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[bytes - 1], 0);
  const char text[] = "wraps";
  std::memcpy(map + bytes - 2, text, sizeof text);  // on past the first copy's end
  EXPECT_EQ(std::memcmp(map, text + 2, sizeof text - 2), 0);
  map[bytes + 10] = 7;
  EXPECT_EQ(map[10], 7);
  const struct {
    size_t start;
    int64_t delta;
    size_t want;
  } cases[] = {{0, 0, 0}, {0, -4, bytes - 4}, {bytes - 4, 8, 4}, {100, -3 * static_cast<int64_t>(bytes) - 1, 99},
               {5, 2 * static_cast<int64_t>(bytes), 5}, {bytes + 3, 0, 3}};
  for (const auto& c : cases) EXPECT_EQ(OS_RingOffset(c.start, c.delta, bytes), c.want) << c.start << " " << c.delta;
  OS_RingFree(map, bytes);
  EXPECT_EQ(OS_RingMap(0, &bytes), nullptr);
}
