// Characterisation handles: the gamut table (50 records) and the start-up,
// loading, creating, describing and unloading of descriptions. Owns the gamut
// records (unique_ptr per slot) and log_level; the profile table lives in
// ccs_icc.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "colorlib/ccs_internal.h"
#include "platform/platform.h"

namespace {

// A null slot is free. A handle is the slot index plus one, so slot 0 is handle 1 and 0 is left to
// mean failure. CCS_Load and CCS_Create move a record in only after their checks have passed, so a
// failed call leaves the table as it was.
std::unique_ptr<GamutRecord> s_gamuts[CCS_GAMUT_SLOTS];
int s_log_level = 0;
bool s_started = false;

int free_gamut_slot() {
  for (int i = 0; i < CCS_GAMUT_SLOTS; ++i)
    if (!s_gamuts[i]) return i;
  return -1;
}

bool contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

// Cuts text that does not fit and still ends it with a zero: with size 8, a 10-character text
// keeps its first 7. The size must be at least 1, because size - 1 would wrap at 0.
void copy_text(char* out, size_t size, const char* text) {
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
}

// Lower grid index of the cell holding value v on an axis (first k with
// v <= axis[k] gives k-1; none gives the last cell).
int cell_of(double v, const std::vector<double>& axis) {
  int n = static_cast<int>(axis.size());
  for (int k = 1; k < n; ++k)
    if (v <= axis[k]) return k - 1;
  // Values above the last axis point fall into the last cell, so the result plus one is still a
  // valid grid index when the axis has two or more points.
  return n - 2;
}

}  // namespace

// Does its work only on the first call. CCS_Load and CCS_Create both start with it, so a later
// load does not wipe the handles already given out.
void ccs_init() {
  if (s_started) return;
  for (auto& g : s_gamuts) g.reset();
  ccs_icc_init();
  s_log_level = 0;
  s_started = true;
}

// Returns a borrowed pointer, or null for a free slot or a handle outside the gamut range. The
// record stays owned by its slot, so the pointer dies when CCS_Unload resets that slot.
GamutRecord* ccs_gamut(CcsHandle h) {
  if (h < 1 || h > CCS_GAMUT_SLOTS) return nullptr;
  return s_gamuts[h - 1].get();
}

int ccs_log_level() { return s_log_level; }

// Builds what a lookup in the optional L*a*b* table needs: the integer bounds, evenly spaced axes,
// a cell index per integer step and a float copy of the device values. A record without a table is
// valid and returns CCS_OK with the rest untouched.
int ccs_derive_table(GamutRecord* g) {
  g->table_rgb.clear();
  if (g->table.empty()) return CCS_OK;
  // Two points per axis are the least that form a cell, and the axis step below divides by the
  // size minus one.
  if (g->nL < 2 || g->na < 2 || g->nb < 2) return CCS_E_COUNT;
  int mn[3] = {200, 200, 200}, mx[3] = {-200, -200, -200};
  bool first = true;
  for (const GamutSample& e : g->table) {
    // The casts drop the fraction towards zero, so -3.7 counts as -3 in the bounds.
    int v[3] = {static_cast<int>(e.L), static_cast<int>(e.a), static_cast<int>(e.b)};
    for (int c = 0; c < 3; ++c) {
      if (first || v[c] < mn[c]) mn[c] = v[c];
      if (first || v[c] > mx[c]) mx[c] = v[c];
    }
    first = false;
  }
  // The index holds one entry per integer step; a flat axis has no cells.
  for (int c = 0; c < 3; ++c)
    if (mx[c] - mn[c] < 1 || mx[c] - mn[c] >= CCS_TABLE_SPAN) return CCS_E_SPAN;
  g->tmin_L = mn[0], g->tmax_L = mx[0];
  g->tmin_a = mn[1], g->tmax_a = mx[1];
  g->tmin_b = mn[2], g->tmax_b = mx[2];
  const int sizes[3] = {g->nL, g->na, g->nb};
  for (int c = 0; c < 3; ++c) {
    std::vector<double>& ax = g->taxis[c];
    ax.assign(sizes[c], 0.0);
    // Spreads the points evenly between the bounds: from 0 to 100 with 5 points gives 0, 25, 50,
    // 75 and 100.
    for (int i = 0; i < sizes[c]; ++i)
      ax[i] = mn[c] + i * static_cast<double>(mx[c] - mn[c]) / (sizes[c] - 1);
    for (int i = 0; i < CCS_TABLE_SPAN; ++i) {
      // Starts from the last cell, which serves the upper bound itself and the unused steps past
      // it. On the axis 0, 25, 50, 75, 100, step 24 gives cell 0, step 25 gives cell 1 because the
      // comparison is strict, and step 100 keeps cell 3.
      int value = sizes[c] - 2;
      if (i <= mx[c] - mn[c]) {
        for (int k = 1; k < sizes[c]; ++k)
          if (mn[c] + i < ax[k]) {
            value = k - 1;
            break;
          }
      }
      g->tindex[c][i] = value;
    }
  }
  // The lookup's copy of the device values, only for a whole grid.
  if (g->version == 2 && g->table.size() == static_cast<size_t>(g->nL) * g->na * g->nb) {
    g->table_rgb.resize(g->table.size());
    for (size_t i = 0; i < g->table.size(); ++i) {
      const GamutSample& e = g->table[i];
      for (int32_t v : {e.R, e.G, e.B})
        if (v < 0 || v > 255) {
          // Drops the partly filled copy, so table_rgb is either complete or empty.
          g->table_rgb.clear();
          return CCS_E_VALUE;
        }
      g->table_rgb[i] = {static_cast<float>(e.R), static_cast<float>(e.G),
                         static_cast<float>(e.B), 0};
    }
  }
  return CCS_OK;
}

// Computes the fields that follow from the samples: the L*a*b* bounds, the normalised device axis
// and the cell of each 8-bit level. The side is checked first because the axis divides by n - 1.
// Records of version 2 and up go on to their table, whose error becomes the result.
int ccs_derive(GamutRecord* g) {
  if (g->n < CCS_MIN_SIDE || g->n > CCS_MAX_SIDE) return CCS_E_COUNT;
  g->min_L = g->min_a = g->min_b = 1e300;
  g->max_L = g->max_a = g->max_b = -1e300;
  for (const GamutSample& s : g->samples) {
    g->min_L = std::min(g->min_L, s.L), g->max_L = std::max(g->max_L, s.L);
    g->min_a = std::min(g->min_a, s.a), g->max_a = std::max(g->max_a, s.a);
    g->min_b = std::min(g->min_b, s.b), g->max_b = std::max(g->max_b, s.b);
  }
  g->axis.assign(g->n, 0.0);
  for (int i = 0; i < g->n; ++i) g->axis[i] = static_cast<double>(i) / (g->n - 1);
  // Precomputes the search for all 256 levels. With n = 5 the axis is 0, 0.25, 0.5, 0.75, 1, so
  // level 63 (0.247) gives cell 0, level 64 (0.251) gives cell 1 and level 255 gives cell 3.
  for (int v = 0; v < 256; ++v) g->cell[v] = cell_of(v / 255.0, g->axis);
  if (g->version >= 2) return ccs_derive_table(g);
  return CCS_OK;
}

CcsHandle CCS_Load(const char* path) {
  ccs_init();
  if (!path) return 0;
  // Only a path without a dot can select the built-in profile, and it is then never opened as a
  // file.
  if (!std::strchr(path, '.') && contains(path, "Generic sRGB")) return ccs_icc_load(path, true);

  char head[8] = {};
  {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    // Reads at most 7 of the 8 bytes, which leaves room for the terminator. A shorter or empty
    // file ends earlier and matches none of the gamut signatures unless its few bytes do.
    size_t got = std::fread(head, 1, 7, f);
    std::fclose(f);
    head[got] = 0;
  }
  if (std::strncmp(head, "Kal", 3) == 0 || std::strncmp(head, "QRN ", 4) == 0 || head[0] == '!') {
    int slot = free_gamut_slot();
    if (slot < 0) return 0;
    auto g = std::make_unique<GamutRecord>();
    if (!ccs_read_gamut(path, g.get())) return 0;
    s_gamuts[slot] = std::move(g);
    return slot + 1;
  }
  // Whatever lacks a gamut signature is tried as an ICC profile, and lcms2 decides whether it is
  // one.
  return ccs_icc_load(path, false);
}

// Builds a record from measured samples, which must be in the order CCS_InitSamples lays out.
// Below 1 channel it is a plain RGB cube of n³ samples; otherwise it holds channels - 1 cubes, so
// n = 5 with 7 channels needs 6 * 125 = 750 samples. The caller's array must hold that many, as no
// length is passed.
CcsHandle CCS_Create(int n, int channels, const CalibrationSample* samples) {
  ccs_init();
  if (!samples || n < CCS_MIN_SIDE || n > CCS_MAX_SIDE) return 0;
  if (channels >= 1 && (channels < CCS_MIN_CHANNELS || channels > CCS_MAX_CHANNELS)) return 0;
  int slot = free_gamut_slot();
  if (slot < 0) return 0;
  auto g = std::make_unique<GamutRecord>();
  g->n = n, g->n2 = n * n, g->n3 = n * n * n;
  g->time = static_cast<uint32_t>(std::time(nullptr));
  if (channels < 1) {
    g->version = 1, g->channels = 1, g->sample_count = g->n3;
  } else {
    g->version = 3, g->channels = channels, g->sample_count = (channels - 1) * g->n3;
  }
  g->samples.assign(g->sample_count, GamutSample{});
  for (int i = 0; i < g->sample_count; ++i) {
    const CalibrationSample& c = samples[i];
    // One NaN or infinity would spoil the bounds, so the whole set is refused; the unique_ptr
    // frees the unfinished record.
    if (!std::isfinite(c.L) || !std::isfinite(c.a) || !std::isfinite(c.b)) return 0;
    GamutSample& s = g->samples[i];
    s.L = c.L, s.a = c.a, s.b = c.b;
    if (g->version == 1) {
      s.R = c.R, s.G = c.G, s.B = c.B;
    } else {
      std::memcpy(s.cube, c.cube, 3);
      std::memcpy(s.channel, c.channel, 8);
    }
  }
  if (ccs_derive(g.get()) != CCS_OK) return 0;
  s_gamuts[slot] = std::move(g);
  return slot + 1;
}

void CCS_InitSamples(int n, int channels, CalibrationSample* samples) {
  if (!samples || n < CCS_MIN_SIDE) return;
  // Integer division rounds down but still reaches both ends: n = 5 gives 0, 63, 127, 191 and 255.
  auto level = [n](int i) { return static_cast<uint8_t>(i * 255 / (n - 1)); };
  if (channels <= 0) {
    for (int r = 0, idx = 0; r < n; ++r)
      for (int gg = 0; gg < n; ++gg)
        for (int b = 0; b < n; ++b, ++idx) {
          samples[idx].R = level(r), samples[idx].G = level(gg), samples[idx].B = level(b);
        }
    return;
  }
  if (channels > CCS_MAX_CHANNELS) return;
  int idx = 0;
  for (int k = 1; k <= channels - 1; ++k) {
    // Each cube pairs channel k with its neighbour, and the last one wraps to channel 1, since
    // channel 0 takes part in every cube. With 7 channels the pairs run 1-2, 2-3 up to 5-6, then
    // 6-1.
    int next = (k + 1 == channels) ? 1 : k + 1;
    for (int i0 = 0; i0 < n; ++i0)
      for (int i1 = 0; i1 < n; ++i1)
        for (int i2 = 0; i2 < n; ++i2, ++idx) {
          CalibrationSample& s = samples[idx];
          s.cube[0] = 0, s.cube[1] = static_cast<uint8_t>(k), s.cube[2] = static_cast<uint8_t>(next);
          std::memset(s.channel, 0, sizeof s.channel);
          s.channel[0] = level(i0);
          s.channel[k] = level(i1);
          s.channel[next] = level(i2);
        }
  }
}

// Each output pointer may be null. The description buffer must hold CCS_DESCRIPTION_SIZE bytes.
// For a profile, channels is not written.
int CCS_GetInfo(CcsHandle h, char* description, uint32_t* time, int* samples_per_side,
                int* channels, int* has_table) {
  if (GamutRecord* g = ccs_gamut(h)) {
    if (description) copy_text(description, CCS_DESCRIPTION_SIZE, g->description);
    if (time) *time = g->time;
    if (samples_per_side) *samples_per_side = g->n;
    if (channels) *channels = g->channels;
    if (has_table) *has_table = g->version > 1;
    return 1;
  }
  if (ccs_is_profile(h)) {
    if (has_table) *has_table = 1;
    return ccs_icc_get_info(h, description, time, samples_per_side);
  }
  return 0;
}

int CCS_SetInfo(CcsHandle h, const char* text) {
  if (!text) return 0;
  if (GamutRecord* g = ccs_gamut(h)) {
    copy_text(g->description, sizeof g->description, text);
    return 1;
  }
  if (ccs_is_profile(h)) return ccs_icc_set_info(h, text);
  return 0;
}

const char* CCS_GetDefaultExtension(CcsHandle h) {
  if (ccs_is_profile(h)) return ".icc";
  if (GamutRecord* g = ccs_gamut(h)) return g->version >= 2 ? ".dcc" : ".gamut";
  return "";
}

int CCS_Unload(CcsHandle h) {
  // Handle -1 empties both tables and is the one case that returns 1; a single unload returns 0
  // whether or not the handle was live.
  if (h == -1) {
    for (auto& g : s_gamuts) g.reset();
    for (int i = 0; i < CCS_ICC_SLOTS; ++i) ccs_icc_unload(CCS_ICC_BASE + i);
    return 1;
  }
  if (h >= 1 && h <= CCS_GAMUT_SLOTS) s_gamuts[h - 1].reset();
  else ccs_icc_unload(h);
  return 0;
}

int CCS_GetSampleCount(CcsHandle h) {
  if (GamutRecord* g = ccs_gamut(h)) return g->sample_count;
  return ccs_icc_sample_count(h);
}

int CCS_GetData(CcsHandle h, std::span<CalibrationSample> out) {
  // A profile keeps no samples in memory, so its table is read again from the file.
  if (ccs_is_profile(h)) return CCS_icc_read_table(h, out);
  GamutRecord* g = ccs_gamut(h);
  if (!g || out.size() < static_cast<size_t>(g->sample_count)) return 0;
  for (int i = 0; i < g->sample_count; ++i) {
    const GamutSample& s = g->samples[i];
    CalibrationSample& c = out[i];
    c.L = static_cast<float>(s.L), c.a = static_cast<float>(s.a), c.b = static_cast<float>(s.b);
    if (g->version == 3) {
      c.R = c.G = c.B = 0;
    } else {
      c.R = static_cast<uint8_t>(s.R), c.G = static_cast<uint8_t>(s.G),
      c.B = static_cast<uint8_t>(s.B);
    }
  }
  return 1;
}

// The caller must provide room for CCS_GetSampleCount(h) entries, because the span is built from
// that count and not from the real buffer. A live gamut with no samples succeeds without writing.
int CCS_GetData(CcsHandle h, CalibrationSample* samples) {
  if (!samples) return 0;
  int count = CCS_GetSampleCount(h);
  if (count <= 0) return ccs_gamut(h) ? 1 : 0;
  return CCS_GetData(h, std::span<CalibrationSample>(samples, static_cast<size_t>(count)));
}

void CCS_GetBound(CcsHandle h, float* min_L, float* max_L, float* min_a, float* max_a,
                  float* min_b, float* max_b) {
  GamutRecord* g = ccs_gamut(h);
  if (!g) return;
  if (min_L) *min_L = static_cast<float>(g->min_L);
  if (max_L) *max_L = static_cast<float>(g->max_L);
  if (min_a) *min_a = static_cast<float>(g->min_a);
  if (max_a) *max_a = static_cast<float>(g->max_a);
  if (min_b) *min_b = static_cast<float>(g->min_b);
  if (max_b) *max_b = static_cast<float>(g->max_b);
}

void CCS_SetOOGSearchMode(CcsHandle h, int mode) {
  if (GamutRecord* g = ccs_gamut(h)) g->search_mode = static_cast<uint8_t>(mode);
}

void CCS_EnableOutOfGamutCheck(CcsHandle h, int flag) {
  if (GamutRecord* g = ccs_gamut(h)) g->gamut_check = static_cast<uint8_t>(flag);
}

// The first ccs_init sets the level to 0, so a level lasts only when set after it.
void CCS_SetLogLevel(int level) { s_log_level = level; }

int CCS_SaveSmallGamut(CcsHandle h, int count) {
  GamutRecord* g = ccs_gamut(h);
  if (!g || count < 2) return 0;  // the step divides by count-1
  // A diagnostic of the gamuts, kept beside them in the shared gamut folder
  // (not the process's current folder, which may be any folder, or one that
  // others write), and replacing an earlier dump only when written whole.
  const std::string path = std::string(OS_GetPathName(OS_PATH_SHARED)) + "/Velmora/gamut/SmallGamut.txt";
  std::string text;
  const int n = g->n;
  const float x = static_cast<float>(n - 1) / static_cast<float>(count - 1);
  for (int i = 0; i < count && i < n; ++i)
    for (int j = 0; j < count && j < n; ++j)
      for (int k = 0; k < count && k < n; ++k) {
        // Turns the three steps into a sample index with the first axis slowest. With n = 9 and
        // count = 5, x is 2, so i = 1, j = 0, k = 1 gives 2 + 0 + 162 = 164.
        int idx = static_cast<int>(k * x + j * x * n + i * x * n * n);
        if (idx < 0 || idx >= g->sample_count) continue;
        const GamutSample& s = g->samples[idx];
        OS_AppendFormat(text, "%3d %3d %3d %8.3f%8.3f%8.3f\n", s.R, s.G, s.B, s.L, s.a, s.b);
      }
  return OS_ReplaceFile(path.c_str(), text.data(), text.size(), 0666, OS_SAFE_UMASK);
}
