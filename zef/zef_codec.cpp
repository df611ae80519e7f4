// Stored sub-line forms as the native file keeps them: packing 32-bit pixel
// values, decoding, and cutting a whole packed row at sub-line boundaries.
// No state.
#include <algorithm>

#include "zef/zef_internal.h"

namespace zef {

int PackSubLine(const uint32_t* pixels, int w, int size_class, Storage storage, uint8_t* out) {
  if (storage == Storage::kRaw16) {
    for (int i = 0; i < w; ++i) Put16(out + 2 * i, pixels[i]);
    return 2 * w;
  }
  if (storage == Storage::kRaw24) {
    for (int i = 0; i < w; ++i) {
      out[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
      out[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    return 3 * w;
  }
  const uint32_t value_mask = (1u << size_class) - 1;
  const int max_run = 1 << (16 - size_class);
  int bytes = 0;
  int i = 0;
  while (i < w) {
    const uint32_t v = pixels[i] & value_mask;
    int run = 1;
    while (i + run < w && run < max_run && (pixels[i + run] & value_mask) == v) ++run;
    Put16(out + bytes, static_cast<uint32_t>(run - 1) << size_class | v);
    bytes += 2;
    i += run;
  }
  return bytes;
}

int UnpackSubLine(const uint8_t* data, int bytes, int w, int size_class, Storage storage,
                  uint32_t* out) {
  if (storage == Storage::kRaw16) {
    const int n = std::min(w, bytes / 2);
    for (int i = 0; i < n; ++i) out[i] = Get16(data + 2 * i);
    std::fill(out + n, out + w, 0u);
    return n == w && bytes == 2 * w ? 0 : -1;
  }
  if (storage == Storage::kRaw24) {
    const int n = std::min(w, bytes / 3);
    for (int i = 0; i < n; ++i) {
      out[i] = static_cast<uint32_t>(data[3 * i]) << 16 | data[3 * i + 1] << 8 | data[3 * i + 2];
    }
    std::fill(out + n, out + w, 0u);
    return n == w && bytes == 3 * w ? 0 : -1;
  }
  const uint32_t value_mask = (1u << size_class) - 1;
  int p = 0;
  bool sound = bytes % 2 == 0;
  for (int k = 0; k + 1 < bytes && p < w; k += 2) {
    const uint32_t word = Get16(data + k);
    int run = static_cast<int>(word >> size_class) + 1;
    if (run > w - p) {
      run = w - p;
      sound = false;
    }
    std::fill(out + p, out + p + run, word & value_mask);
    p += run;
    if (p == w && k + 2 < bytes) sound = false;  // words past the width
  }
  if (p < w) {
    std::fill(out + p, out + w, 0u);
    sound = false;
  }
  return sound ? 0 : -1;
}

int SplitPackedRow(const uint8_t* data, int64_t bytes, int width, int size_class, Storage storage,
                   uint8_t* out, uint16_t* lengths) {
  const int sublines = SubLines(width);
  if (storage != Storage::kRuns) {
    const int unit = storage == Storage::kRaw16 ? 2 : 3;
    if (bytes != static_cast<int64_t>(width) * unit) return -1;
    std::memcpy(out, data, static_cast<size_t>(bytes));
    for (int s = 0; s < sublines; ++s) lengths[s] = static_cast<uint16_t>(SubLineWidth(width, s) * unit);
    return 0;
  }
  if (bytes % 2 != 0) return -1;
  const uint32_t value_mask = (1u << size_class) - 1;
  int s = 0;
  int room = SubLineWidth(width, 0);  // pixels left in sub-line s
  uint8_t* at = out;
  uint8_t* start = out;
  for (int64_t k = 0; k < bytes; k += 2) {
    const uint32_t word = Get16(data + k);
    const uint32_t value = word & value_mask;
    int run = static_cast<int>(word >> size_class) + 1;
    while (run > 0) {
      if (s >= sublines) return -1;  // more pixels than the width
      const int take = std::min(run, room);
      Put16(at, static_cast<uint32_t>(take - 1) << size_class | value);
      at += 2;
      run -= take;
      room -= take;
      if (room == 0) {
        lengths[s] = static_cast<uint16_t>(at - start);
        start = at;
        if (++s < sublines) room = SubLineWidth(width, s);
      }
    }
  }
  return s == sublines ? 0 : -1;
}

}  // namespace zef
