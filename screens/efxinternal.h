// Inner pieces of the generators, visible to the engine's own tests.
#pragma once

#include <cstdint>
#include <vector>

// Point tables of the dot generators (kind 0 circle, 1 square, 2 diamond):
// the first n points as column and row offsets from the dot's centre.
void EFX_PointTable(int kind, int n, std::vector<int16_t>& x, std::vector<int16_t>& y);
