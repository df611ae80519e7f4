// Layered composition internals: limits applied to outside input, the
// kernel's random seed for tests, the composition window's rules and the
// order-file parser of the auto-mounter. Private to design/separations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ml {

// The largest image side the image store holds; every extent of the
// composition is computed in 64 bits and checked against it.
constexpr int64_t kMaxSide = int64_t{1} << 20;
// Levels of a flat "#N" entry.
constexpr int kMinLevels = 2;
constexpr int kMaxLevels = 256;
// Noise 0..8 (amplitude 8 x noise).
constexpr int kMaxNoise = 8;

}  // namespace ml

// Seed of the kernel's generator for the next run only (0: a fresh seed from
// the system, which every run takes otherwise). Tests fix it.
extern uint32_t ML_next_seed;

// The reading of one single-ink file's tone: an indexed file through its
// colour table (tone = curve[255 - luminance]), a direct-colour one through
// the curve (curve[luminance]). Luminance as the integer part of the weighted
// sum.
int ML_Luminance(int r, int g, int b);
