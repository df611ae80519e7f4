// The screen engine's random generator: the additive feedback generator
// r[i] = r[i-3] + r[i-31] with the C library's random() seeding, kept private
// so that per-pixel draws neither lock nor disturb other users of random().
// Owns EFX_rng, which starts seeded with 1 as random() does.
#include "screens/efx.h"

namespace {

constexpr EfxRandomState SeededState(uint32_t seed) {
  EfxRandomState s{};
  int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
  s.r[0] = static_cast<uint32_t>(word);
  for (int i = 1; i < 31; ++i) {
    // 16807 * word mod (2^31 - 1) without overflow (Schrage's method).
    int32_t hi = word / 127773;
    int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    s.r[i] = static_cast<uint32_t>(word);
  }
  s.front = 3;
  s.rear = 0;
  // The first 310 numbers are dropped, as random() does.
  for (int i = 0; i < 310; ++i) {
    s.r[s.front] += s.r[s.rear];
    if (++s.front == 31) s.front = 0;
    if (++s.rear == 31) s.rear = 0;
  }
  return s;
}

}  // namespace

constinit EfxRandomState EFX_rng = SeededState(1);

void EFX_srandom(uint32_t seed) { EFX_rng = SeededState(seed); }
