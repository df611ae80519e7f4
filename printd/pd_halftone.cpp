// Halftoners: one per colour plane of a page. Kinds 0 (16 x 16 ordered
// matrix), 2 (256 x 256 matrix of the threshold file), 1 (serpentine error
// diffusion with level-dependent noise) and 3 (plain serpentine diffusion).
// Kind 1 takes one random number per pixel of a line, the same for all planes:
// a hash of line and column, so that planes may be dithered side by side.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "printd/printd.h"

const uint8_t SquareMatrix[16][16] = {
    {97, 113, 128, 144, 108, 124, 139, 155, 98, 114, 129, 145, 111, 127, 142, 158},
    {81, 1, 17, 160, 92, 12, 28, 171, 82, 2, 18, 161, 95, 15, 31, 174},
    {65, 49, 33, 176, 76, 60, 44, 187, 66, 50, 34, 177, 79, 63, 47, 190},
    {240, 224, 208, 192, 251, 235, 219, 203, 241, 225, 209, 193, 254, 238, 222, 206},
    {102, 118, 133, 149, 107, 123, 138, 154, 101, 117, 132, 148, 104, 120, 135, 151},
    {86, 6, 22, 165, 91, 11, 27, 170, 85, 5, 21, 164, 88, 8, 24, 167},
    {70, 54, 38, 181, 75, 59, 43, 186, 69, 53, 37, 180, 72, 56, 40, 183},
    {245, 229, 213, 197, 250, 234, 218, 202, 244, 228, 212, 196, 247, 231, 215, 199},
    {109, 125, 140, 156, 96, 112, 127, 143, 110, 126, 141, 157, 99, 115, 130, 146},
    {93, 13, 29, 172, 80, 0, 16, 159, 94, 14, 30, 173, 83, 3, 19, 162},
    {77, 61, 45, 188, 64, 48, 32, 175, 78, 62, 46, 189, 67, 51, 35, 178},
    {252, 236, 220, 204, 239, 223, 207, 191, 253, 237, 221, 205, 242, 226, 210, 194},
    {106, 122, 137, 153, 103, 119, 134, 150, 105, 121, 136, 152, 100, 116, 131, 147},
    {90, 10, 26, 169, 87, 7, 23, 166, 89, 9, 25, 168, 84, 4, 20, 163},
    {74, 58, 42, 185, 71, 55, 39, 182, 73, 57, 41, 184, 68, 52, 36, 179},
    {249, 233, 217, 201, 246, 230, 214, 198, 248, 232, 216, 200, 243, 227, 211, 195},
};

const uint8_t RTL_Noise[11][2] = {{6, 3},   {31, 1},   {42, 2},  {45, 3},   {47, 2},  {79, 4},
                                  {95, 3},  {115, 2},  {135, 5}, {176, 2},  {255, 1}};

struct HalftoneState {
  int kind;
  int mw, mh;  // matrix size (powers of two)
  std::vector<uint8_t> matrix;
  int length;
  std::vector<int16_t> err[2];  // length + 10 entries, addressed from entry 1
  int cur;
  struct {
    int r, bl, b, off, mask;
  } level[256];  // kind 1: filter weights and noise of each input level
};

namespace {

// The random number of pixel x of a line: entry (x + 997 line) mod 8192 of a
// table of hashed numbers, so that each line reads its own window of it.
struct NoiseTable {
  uint32_t t[8192];
  NoiseTable() {
    for (uint32_t i = 0; i < 8192; ++i) {
      uint32_t h = i * 0x9E3779B9u;
      h ^= h >> 16;
      h *= 0x7FEB352Du;
      h ^= h >> 15;
      h *= 0x846CA68Bu;
      h ^= h >> 16;
      t[i] = h;
    }
  }
};
const NoiseTable kNoise;
inline uint32_t Noise(int line, int x) {
  return kNoise.t[(static_cast<uint32_t>(x) + static_cast<uint32_t>(line) * 997u) & 8191u];
}

// Kind-1 filter of level v: right 12 - s, below-left 3, below s, below-right 1 (sixteenths).
int BelowWeight(int v) { return v <= 20 ? 3 : v <= 33 ? 4 : v <= 41 ? 5 : v <= 65 ? 6 : 5; }

inline void PutBit(uint8_t* out, int x, bool dot) {
  if (dot) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

int OrBytes(const uint8_t* out, int n) {
  int acc = 0;
  for (int i = 0; i < (n + 7) / 8; ++i) acc |= out[i];
  return acc;
}
}  // namespace


// One serpentine line of error diffusion. The next line's entries are summed
// in registers as the three pixels that feed each of them pass, and written
// once; output bits are gathered a byte at a time.
template <bool kNoise, bool kOdd>
void Diffuse(const HalftoneState* h, int line, const uint8_t* in, int n, int stride,
             const int16_t* now, int16_t* next, uint8_t* out) {
  constexpr int d = kOdd ? -1 : 1;
  int carry = 0;
  int acc_a = 0;  // next[x - d] so far (from pixels x - 2d and x - d)
  int acc_b = 0;  // next[x] so far (from pixel x - d)
  unsigned bits = 0;
  for (int i = 0; i < n; ++i) {
    const int x = kOdd ? n - 1 - i : i;
    const int v = in[x * stride];
    int sum, r, bl, b;
    bool dot;
    if constexpr (kNoise) {
      sum = v + carry + now[x];
      const auto& f = h->level[v];
      dot = f.off + static_cast<int>(static_cast<uint32_t>(f.mask) & Noise(line, x)) + 128 < sum;
      if (dot) sum -= 255;
      r = f.r, bl = f.bl, b = f.b;
    } else {
      sum = v * 4 + carry + now[x];
      dot = sum > 512;
      if (dot) sum -= 1020;
      r = 7, bl = 3, b = 5;
    }
    carry = sum * r / 16;
    // Pixel x completes next[x - d]; next[x] and next[x + d] go on.
    const int done = acc_a + sum * bl / 16;
    if (i > 0) next[x - d] = static_cast<int16_t>(done);
    else next[x - d] = static_cast<int16_t>(next[x - d] + done);
    acc_a = acc_b + sum * b / 16;
    acc_b = sum / 16;
    if constexpr (kOdd) {
      bits = bits >> 1 | (dot ? 0x80u : 0u);
      if ((x & 7) == 0) {
        out[x >> 3] = static_cast<uint8_t>(bits | out[x >> 3]);
        bits = 0;
      }
    } else {
      bits = bits << 1 | (dot ? 1u : 0u);
      if ((x & 7) == 7) {
        out[x >> 3] = static_cast<uint8_t>(bits);
        bits = 0;
      }
    }
  }
  if (n > 0) {
    const int last = kOdd ? 0 : n - 1;
    next[last] = static_cast<int16_t>(acc_a);
    next[last + d] = static_cast<int16_t>(acc_b);
    // Odd lines met the partial last byte first and flushed it at its pixel
    // 0 with its pixels already at the top; even lines end on it.
    if constexpr (!kOdd) {
      if (n & 7) out[(n - 1) >> 3] = static_cast<uint8_t>(bits << (8 - (n & 7)));
    }
  }
}

HalftoneState* DT_CreateSquareMatrix() {
  auto* h = new HalftoneState{};
  h->kind = 0;
  h->mw = h->mh = 16;
  h->matrix.assign(&SquareMatrix[0][0], &SquareMatrix[0][0] + 256);
  return h;
}

int DT_ParseThresholdFile(std::span<const uint8_t> bytes, uint8_t matrix[65536]) {
  if (bytes.size() != 131072) return 0;
  std::memset(matrix, 255, 65536);
  for (int n = 0; n < 65536; ++n) {
    int t = n / 257;
    if (t > 254) t = 254;
    matrix[bytes[n] * 256 + bytes[65536 + n]] = static_cast<uint8_t>(t);
  }
  return 1;
}

HalftoneState* DT_CreateDitherMatrix() {
  std::string path = std::string(OS_GetPathName(OS_PATH_RESOURCES)) + "/zk-printd.mtx";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> bytes(131073);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bytes.resize(n);
  auto* h = new HalftoneState{};
  h->kind = 2;
  h->mw = h->mh = 256;
  h->matrix.resize(65536);
  if (!DT_ParseThresholdFile(bytes, h->matrix.data())) {
    delete h;
    return nullptr;
  }
  return h;
}

HalftoneState* DT_CreateErrorDiffusion(int length, const uint8_t (*noise)[2], int pairs) {
  if (length <= 0 || length > PD_LINE_MAX * 2) return nullptr;
  auto* h = new HalftoneState{};
  h->kind = noise ? 1 : 3;
  h->length = length;
  h->err[0].assign(length + 10, 0);
  h->err[1].assign(length + 10, 0);
  h->cur = 0;
  if (noise) {
    int level = 0;
    for (int p = 0; p < pairs && level < 256; ++p) {
      int m = (1 << (noise[p][1] + 1)) - 1;
      for (; level <= noise[p][0] && level < 256; ++level) {
        const int s = BelowWeight(level);
        h->level[level] = {12 - s, 3, s, -(m / 2), m};
      }
    }
  }
  return h;
}

void DT_FreeMatrix(HalftoneState* h) {
  if (!h) return;
  delete h;
}

int DT_DitherLine(HalftoneState* h, int line, const uint8_t* in, int n, int stride,
                  uint8_t* out) {
  const int bytes = (n + 7) / 8;
  std::memset(out, 0, bytes);
  if (!h || n <= 0) return 0;
  if (h->kind == 0 || h->kind == 2) {
    const uint8_t* row = &h->matrix[(line & (h->mh - 1)) * h->mw];
    const int wm = h->mw - 1;
    for (int x = 0; x < n; ++x) PutBit(out, x, row[x & wm] < in[x * stride]);
    return OrBytes(out, n);
  }
  if (n > h->length) n = h->length;
  h->cur ^= 1;
  const int16_t* now = h->err[h->cur ^ 1].data() + 1;  // the line filled last time
  int16_t* next = h->err[h->cur].data() + 1;
  std::memset(next - 1, 0, (h->length + 10) * sizeof(int16_t));
  const bool odd = line & 1;
  if (h->kind == 1) {
    if (odd)
      Diffuse<true, true>(h, line, in, n, stride, now, next, out);
    else
      Diffuse<true, false>(h, line, in, n, stride, now, next, out);
  } else {
    if (odd)
      Diffuse<false, true>(h, line, in, n, stride, now, next, out);
    else
      Diffuse<false, false>(h, line, in, n, stride, now, next, out);
  }
  return OrBytes(out, n);
}
