// Layered composition kernel: turns the single-ink files of ML_info into one
// layered image, one ink layer per file over the white paper layer. Every
// file is opened and checked before the edited image is freed, so a failure
// leaves the image as it was. Owns ML_info, ML_nfiles, the run settings and
// the kernel's random generator (seeded afresh for every run).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "design/base/folders.h"
#include "design/base/modelevents.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/ml_internal.h"
#include "design/separations/separations.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "screens/efx.h"
#include "zef/zef.h"

// Record 0 stands for the paper and the files start at 1, which is why the kernel's loops over
// files run from 1 and ML_nfiles is 1 when there are none.
MLFileRec ML_info[ML_RECORDS];
int ML_nfiles = 1;
int ML_do_scale = 1;
int ML_hq = 0;
char ML_errmsg[320];
// Zero means a random seed. Any other value makes one run repeatable and is cleared by that run.
uint32_t ML_next_seed = 0;

// The weights add up to 1.000003, so truncation keeps a grey's own value: 255, 255, 255 gives
// 255.0008 and thus 255. A sum just under 1 would give 254.
int ML_Luminance(int r, int g, int b) {
  return static_cast<int>(0.299001 * r + 0.586601 * g + 0.114401 * b);
}

// Overwrites the records without freeing their screens, so it belongs between runs, after
// ML_kernel has released them.
void ML_Clear() {
  for (MLFileRec& rec : ML_info) {
    rec = MLFileRec{};
  }
  ML_nfiles = 1;
}

namespace {

// A name of the screens folder may not leave it.
bool safe_leaf(const char* name) {
  return name && *name && !std::strchr(name, '/') && std::strcmp(name, "..") != 0 &&
         std::strcmp(name, ".") != 0;
}

EfxScreen* read_screen(const char* name) {
  if (!safe_leaf(name)) return nullptr;
  char path[1200];
  if (RASTERS_DIRECTORY[0])
    std::snprintf(path, sizeof path, "%s/%s", RASTERS_DIRECTORY, name);
  else
    std::snprintf(path, sizeof path, "%s/(Velmora)/Rasters/%s", OS_GetPathName(OS_PATH_DOCUMENTS), name);
  return EFX_Read(path);
}

struct FileCloser {
  void operator()(ZefFile* f) const { ZEF_Close(f); }
};
using FilePtr = std::unique_ptr<ZefFile, FileCloser>;

// What the kernel keeps per file while it runs.
struct Source {
  FilePtr file;
  int levels = 256;              // the layer's levels
  bool indexed = false;
  std::vector<uint8_t> tone_of;  // per colour index (indexed files)
  std::vector<uint8_t> row;      // tones of the current source row (file width)
  int cached_row = -1;           // the source row that row holds
  std::vector<uint32_t> indices;
  std::vector<uint8_t> rgb;
  // Kept per layer because a later layer's knockout clears pixels in the lines of the earlier
  // ones.
  std::vector<uint8_t> line;     // tones over the image's width
};

// text is the format itself and takes exactly one %s; messages without a name start with %s and
// pass an empty one.
void set_error(const char* text, const char* name) {
  std::snprintf(ML_errmsg, sizeof ML_errmsg, text, name ? name : "");
}

// Layer levels of a screen name: "#N" gives N (kept to 2..256); 0 for any
// other name.
int flat_levels(const char* name) {
  if (name[0] != '#') return 0;
  // atoi stops at the first character that is no digit, so the names GetFileInfo builds, a number
  // followed by a word, work here. A bare # gives 0 and is raised to the minimum, which keeps it
  // apart from the 0 of other names.
  const int n = std::atoi(name + 1);
  return std::clamp(n, ml::kMinLevels, ml::kMaxLevels);
}

// Frees records 1 to n - 1, the screener before its screen. The pointers are cleared, so a second
// call finds nothing to free.
void release_screens(int n) {
  for (int i = 1; i < n; ++i) {
    MLFileRec& rec = ML_info[i];
    if (rec.screener) EFX_Close(rec.screener);
    if (rec.screen) EFX_Free(rec.screen);
    rec.screener = nullptr;
    rec.screen = nullptr;
  }
}

// Reads the tones of source row sy of file i into s.row (once per row).
int read_source_row(const MLFileRec& rec, Source& s, int sy) {
  // Enlarged files ask for the same row several times running; at scale 2 about every second call
  // ends here.
  if (s.cached_row == sy) return 0;
  const size_t w = s.row.size();
  if (s.indexed) {
    if (ZEF_ReadIndexLine(s.file.get(), sy, s.indices.data()) != 0) return -1;
    const size_t colors = s.tone_of.size();
    for (size_t k = 0; k < w; ++k) {
      const uint32_t v = s.indices[k];
      s.row[k] = v < colors ? s.tone_of[v] : 0;
    }
  } else {
    if (ZEF_ReadRGBLine(s.file.get(), sy, s.rgb.data()) != 0) return -1;
    for (size_t k = 0; k < w; ++k) {
      const uint8_t* p = &s.rgb[k * 3];
      s.row[k] = rec.curve[std::clamp(ML_Luminance(p[0], p[1], p[2]), 0, 255)];
    }
  }
  s.cached_row = sy;
  return 0;
}

}  // namespace

int GetFileInfo(int index) {
  if (index < 0 || index >= ML_RECORDS) return 1;
  MLFileRec& rec = ML_info[index];
  if (index == 0) {
    rec.state = 1;
    return 0;
  }
  rec.state = 2;
  rec.screen_name[0] = 0;
  ZefFile* f = ZEF_Open(rec.path, "i");
  if (!f) return 1;
  const ZefImageInfo* info = f->info;
  rec.width = info->width;
  rec.height = info->height;
  rec.pivot_x = info->pivot_x;
  rec.pivot_y = info->pivot_y;
  // A zero, negative or non-finite resolution becomes 10, since the kernel divides by it.
  const double res = std::isfinite(info->resolution) && info->resolution > 0 ? info->resolution : 10.0;
  rec.res_x = rec.res_y = res;
  rec.levels = info->colors == 2 ? 2 : 256;
  std::snprintf(rec.screen_name, sizeof rec.screen_name, "#%d %s", rec.levels, MSX[203]);
  // Separate from the kernel's generator, so listing files does not disturb a seeded run.
  static std::mt19937 colours{std::random_device{}()};
  rec.red = static_cast<uint8_t>(colours());
  rec.green = static_cast<uint8_t>(colours());
  rec.blue = static_cast<uint8_t>(colours());
  rec.state = 1;
  rec.use_pivot = 1;
  ZEF_Close(f);
  return 0;
}

// Returns 0 when composed or stopped through Progress, 1 when nothing was composed, and 2 when a
// read or the colour reduction failed part way. The files are opened and checked, then the common
// resolution and the placement are worked out, and only then is the old image freed. Errors
// returned as 1 therefore leave it untouched, except a failed AllocImage, which comes after that
// point.
int ML_kernel() {
  ML_errmsg[0] = 0;
  const int n = ML_nfiles;
  if (n < 2) {
    set_error("%sno file to compose", "");
    return 1;
  }
  if (n > ML_RECORDS) {
    std::snprintf(ML_errmsg, sizeof ML_errmsg, "at most %d files can be composed", ML_MAX_FILES);
    return 1;
  }
  std::mt19937 rng(ML_next_seed ? ML_next_seed : std::random_device{}());
  ML_next_seed = 0;

  // Every file opened and described before anything changes.
  std::vector<Source> src(static_cast<size_t>(n));
  std::vector<int> levels(static_cast<size_t>(n), 2);
  for (int i = 1; i < n; ++i) {
    MLFileRec& rec = ML_info[i];
    Source& s = src[static_cast<size_t>(i)];
    rec.path[sizeof rec.path - 1] = 0;
    rec.screen_name[sizeof rec.screen_name - 1] = 0;
    rec.curve_path[sizeof rec.curve_path - 1] = 0;
    s.file.reset(ZEF_Open(rec.path, "r"));
    if (!s.file) {
      release_screens(i);
      set_error("The file %s cannot be opened", rec.path);
      return 1;
    }
    const ZefImageInfo* info = s.file->info;
    if (info->width <= 0 || info->height <= 0 || info->width > ml::kMaxSide || info->height > ml::kMaxSide) {
      release_screens(i);
      set_error("The file %s has no usable size", rec.path);
      return 1;
    }
    // The file as it is now (it may have changed since it was listed).
    rec.width = info->width;
    rec.height = info->height;
    if (!rec.use_pivot) rec.pivot_x = rec.pivot_y = 0;
    if (!(rec.res_x > 0) || !std::isfinite(rec.res_x)) rec.res_x = 10;
    if (!(rec.res_y > 0) || !std::isfinite(rec.res_y)) rec.res_y = rec.res_x;
    rec.noise = std::clamp(rec.noise, 0, ml::kMaxNoise);

    rec.screen = nullptr;
    rec.screener = nullptr;
    // Three cases: a # name gives the levels directly, a usable screen gives 2 because its
    // thresholds leave just 0 or 255, and anything else falls back to the file's own 2 or 256.
    const int flat = flat_levels(rec.screen_name);
    if (flat) {
      s.levels = flat;
    } else if ((rec.screen = read_screen(rec.screen_name)) != nullptr) {
      rec.screener = EFX_Open(rec.screen, nullptr, nullptr, 0);
      if (rec.screener) {
        s.levels = 2;
      } else {
        // Dropping the screen also keeps its resolution out of the common one below.
        EFX_Free(rec.screen);
        rec.screen = nullptr;
      }
    }
    if (!rec.screener && !flat) s.levels = rec.levels == 2 ? 2 : 256;

    // An unreadable curve is the identity.
    for (int t = 0; t < 256; ++t) rec.curve[t] = static_cast<uint8_t>(t);
    if (rec.curve_path[0]) {
      // Read into a copy, so that a failed read cannot spoil the identity already in rec.curve.
      uint8_t curve[256];
      if (CC_GetCurve(rec.curve_path, curve)) std::memcpy(rec.curve, curve, sizeof curve);
    }

    s.indexed = info->colors > 0;
    if (s.indexed) {
      s.tone_of.resize(static_cast<size_t>(info->colors));
      for (int k = 0; k < info->colors; ++k) {
        const uint8_t* c = info->color_table + static_cast<size_t>(k) * 4;
        const int g = std::clamp(ML_Luminance(c[1], c[2], c[3]), 0, 255);
        s.tone_of[static_cast<size_t>(k)] = rec.curve[255 - g];
      }
      s.indices.resize(static_cast<size_t>(info->width));
    } else {
      s.rgb.resize(static_cast<size_t>(info->width) * 3);
    }
    s.row.resize(static_cast<size_t>(info->width));
    levels[static_cast<size_t>(i)] = s.levels;
  }

  // The common resolution: the finest of every file and screen.
  double R = 0;
  for (int i = 1; i < n; ++i) {
    const MLFileRec& rec = ML_info[i];
    R = std::max({R, rec.res_x, rec.res_y});
    if (rec.screen && std::isfinite(rec.screen->resolution) && std::isfinite(rec.screen->resolution_y))
      R = std::max({R, rec.screen->resolution, rec.screen->resolution_y});
  }
  int64_t top = 0, bottom = 0, left = 0, right = 0;
  for (int i = 1; i < n; ++i) {
    MLFileRec& rec = ML_info[i];
    rec.scale_x = rec.scale_y = 1;
    rec.scaled = 0;
    // Resolutions are compared in whole hundredths, so 100.001 and 100.004 count as equal and are
    // not scaled. A file at 50 against R = 100 gets the scale 2.
    if (ML_do_scale && static_cast<int64_t>(100 * rec.res_x) != static_cast<int64_t>(100 * R)) {
      rec.scale_x = R / rec.res_x;
      rec.scale_y = R / rec.res_y;
      rec.scaled = 1;
    }
    const double limit = static_cast<double>(ml::kMaxSide);
    const double t = rec.pivot_y * rec.scale_y, b = (static_cast<double>(rec.height) - rec.pivot_y) * rec.scale_y;
    const double l = rec.pivot_x * rec.scale_x, r = (static_cast<double>(rec.width) - rec.pivot_x) * rec.scale_x;
    const double w = rec.width * rec.scale_x, h = rec.height * rec.scale_y;
    // The negated test also catches NaN. It has to come before the casts below, because converting
    // a double outside the range of int64_t is undefined.
    for (double v : {t, b, l, r, w, h}) {
      if (!(std::fabs(v) <= limit)) {
        release_screens(n);
        set_error("The file %s would make an image larger than the largest side", rec.path);
        return 1;
      }
    }
    // All pivots land on one image point, so the largest extent on each side of it counts. Height
    // 100 with pivot 20 and height 60 with pivot 50 give top 50 and bottom 80, an image of 130
    // rows; the files then start at rows 30 and 0. Starting from 0 ignores the negative extent of
    // a pivot outside its file.
    top = std::max(top, static_cast<int64_t>(t));
    bottom = std::max(bottom, static_cast<int64_t>(b));
    left = std::max(left, static_cast<int64_t>(l));
    right = std::max(right, static_cast<int64_t>(r));
  }
  const int64_t width = left + right, height = top + bottom;
  if (width <= 0 || height <= 0 || width > ml::kMaxSide || height > ml::kMaxSide) {
    release_screens(n);
    set_error("%sThe files make no image within the largest side", "");
    return 1;
  }

  for (int i = 1; i < n; ++i) {
    MLFileRec& rec = ML_info[i];
    if (rec.scaled) {
      rec.width = static_cast<int32_t>(rec.width * rec.scale_x);
      rec.pivot_x = static_cast<int32_t>(rec.pivot_x * rec.scale_x);
      rec.height = static_cast<int32_t>(rec.height * rec.scale_y);
      rec.pivot_y = static_cast<int32_t>(rec.pivot_y * rec.scale_y);
    }
    rec.x_pos = static_cast<int32_t>(left - rec.pivot_x);
    rec.y_pos = static_cast<int32_t>(top - rec.pivot_y);
    rec.last_col = rec.x_pos + rec.width - 1;
    rec.last_row = rec.y_pos + rec.height - 1;
    src[static_cast<size_t>(i)].line.assign(static_cast<size_t>(width), 0);
  }

  // From here on the edited image is replaced.
  NewFreeImage();
  Image.width = static_cast<int32_t>(width);
  Image.height = static_cast<int32_t>(height);
  Image.resolution = R;
  Image.pivot_x = static_cast<int32_t>(left);
  Image.pivot_y = static_cast<int32_t>(top);
  Image.ncolors = 0;
  Image.image_type = IMG_TYPE_LAYERED;
  NewAllocColormap(nullptr);
  Q_Alloc(n);
  for (int i = 1; i < n; ++i) {
    const MLFileRec& rec = ML_info[i];
    Q_SetColor(i, rec.red, rec.green, rec.blue);
    Q_SetLevels(i, levels[static_cast<size_t>(i)]);
  }
  if (AllocImage(nullptr, 0) != 0) {
    release_screens(n);
    set_error("%sNo memory for the composed image", "");
    return 1;
  }
  SetImageType(IMG_TYPE_LAYERED);
  Progress(reinterpret_cast<intptr_t>(MSX[404]), static_cast<intptr_t>(Image.height));

  uint8_t combination[imagestore::kLayerMax] = {};
  Q_AddColor(combination);  // colour 0: nothing inked

  // The table has one slot per ink combination: with 20 inks (n = 21) that is 2^20, just over a
  // million, and each further ink would double it.
  bool two_level = n < 22;
  for (int i = 1; i < n && two_level; ++i) two_level = Image.layers[i].levels == 2;
  std::vector<int32_t> two_table;
  if (two_level) two_table.assign(size_t{1} << (n - 1), -1);

  std::vector<uint32_t> out(static_cast<size_t>(width));
  std::vector<uint8_t> thresholds(static_cast<size_t>(width));
  std::vector<uint32_t> keys(two_level ? static_cast<size_t>(width) : 0);
  int reduce_from = 256;
  int result = 0;
  int y = 0;
  // y outlives the loop: afterwards it is the number of finished rows, and FillImage starts there.
  // Exits taken after ISL_store therefore add one first, while a failed read does not.
  for (; y < Image.height; ++y) {
    bool failed = false;
    for (int i = 1; i < n; ++i) {
      MLFileRec& rec = ML_info[i];
      Source& s = src[static_cast<size_t>(i)];
      uint8_t* line = s.line.data();
      if (y < rec.y_pos || y > rec.last_row) {
        std::fill(s.line.begin(), s.line.end(), 0);
      } else {
        int sy = y - rec.y_pos;
        // Maps back to the file by division: at scale 2, offsets 4 and 5 both read row 2. The min
        // below keeps rounding from passing the last row.
        if (rec.scaled) sy = static_cast<int>(sy / rec.scale_y);
        sy = std::min(sy, s.file->info->height - 1);
        if (read_source_row(rec, s, sy) != 0) {
          set_error("The file %s cannot be read", rec.path);
          failed = true;
          break;
        }
        const int file_w = static_cast<int>(s.row.size());
        std::fill(s.line.begin(), s.line.end(), 0);
        for (int k = 0; k < rec.width; ++k) {
          int sx = k;
          if (rec.scaled) sx = std::min(static_cast<int>(k / rec.scale_x), file_w - 1);
          line[rec.x_pos + k] = s.row[static_cast<size_t>(sx)];
        }
      }
      // Noise 2 gives a = 16 and shifts a tone by -8 to 7. Tone 0 is skipped, so bare paper gets
      // no specks and draws no random number. This comes before the threshold test, so the screen
      // works on the noisy tones.
      if (rec.noise > 0) {
        const int a = 8 * rec.noise;
        for (int x = 0; x < width; ++x) {
          if (!line[x]) continue;
          const int r = static_cast<int>(rng() & 0x7FFFFFFF);
          line[x] = static_cast<uint8_t>(std::clamp(line[x] + r % a - a / 2, 0, 255));
        }
      }
      // Uses this layer's tones before screening, so the layers below are cleared wherever it has
      // a tone, even where its screen then prints nothing. Only earlier layers can be cleared, and
      // their lines are complete by now.
      if (rec.knockout) {
        for (int x = 0; x < width; ++x)
          if (line[x])
            for (int j = 1; j < i; ++j) src[static_cast<size_t>(j)].line[static_cast<size_t>(x)] = 0;
      }
      if (rec.screener) {
        EFX_GetValueLine(rec.screener, y, thresholds.data(), static_cast<int>(width));
        const uint8_t* t = thresholds.data();
        for (int x = 0; x < width; ++x) line[x] = line[x] > t[x] ? 255 : 0;
      }
    }
    if (failed) {
      result = 2;
      break;
    }

    if (two_level) {
      // Every pixel's key (one bit a layer, the first layer highest), built
      // a layer at a time.
      std::fill(keys.begin(), keys.end(), 0u);
      for (int i = 1; i < n; ++i) {
        const uint8_t* tone = q_int_tone[i];
        const uint8_t* line = src[static_cast<size_t>(i)].line.data();
        uint32_t* k = keys.data();
        // Levels 1, 0, 1 of three layers become binary 101, key 5; the shift by n - 1 - i below
        // takes them apart in the same order.
        for (int x = 0; x < width; ++x) k[x] = (k[x] << 1) | tone[line[x]];
      }
      for (int x = 0; x < width; ++x) {
        const uint32_t key = keys[static_cast<size_t>(x)];
        int32_t& slot = two_table[key];
        if (slot < 0) {
          int c[3] = {Image.layers[0].r, Image.layers[0].g, Image.layers[0].b};
          combination[0] = 0;
          for (int i = 1; i < n; ++i) {
            const int level = (key >> (n - 1 - i)) & 1;
            combination[i] = static_cast<uint8_t>(level);
            if (level) {
              const LayerRec& l = Image.layers[i];
              // Inks multiply: 255 under an ink value of 200 gives 51000 >> 8 = 199.
              c[0] = (c[0] * l.r) >> 8;
              c[1] = (c[1] * l.g) >> 8;
              c[2] = (c[2] * l.b) >> 8;
            }
          }
          slot = static_cast<int32_t>(h_addcolor(combination, c[0], c[1], c[2]));
        }
        out[static_cast<size_t>(x)] = static_cast<uint32_t>(slot);
      }
    } else if (!ML_hq) {
      uint8_t previous[imagestore::kLayerMax] = {};
      uint32_t index = 0;
      for (int x = 0; x < width; ++x) {
        // Runs of equal pixels reuse the index without a lookup. The first pixel of a row is
        // always looked up, because previous starts as zeros that belong to no pixel.
        bool same = x > 0;
        for (int i = 1; i < n; ++i) {
          const uint8_t q = q_int_tone[i][src[static_cast<size_t>(i)].line[static_cast<size_t>(x)]];
          if (q != previous[i]) same = false;
          combination[i] = q;
        }
        if (!same) {
          combination[0] = 0;
          index = h_addcolor(combination, -1, 0, 0);
          std::memcpy(previous, combination, static_cast<size_t>(n));
        }
        out[static_cast<size_t>(x)] = index;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        const uint32_t r = rng() & 0x7FFF;
        combination[0] = 0;
        for (int i = 1; i < n; ++i) {
          const uint8_t t = src[static_cast<size_t>(i)].line[static_cast<size_t>(x)];
          if (Image.layers[i].levels < 3) {
            combination[i] = q_int_tone[i][t];
          } else {
            // The tone's base level is raised by one with the chance q_float_tone_rand / 32768: a
            // value of 8192 raises a quarter of the pixels. r is shared by all layers of the
            // pixel.
            const int q = static_cast<int>(q_float_tone[i][t]) + (r < q_float_tone_rand[i][t] ? 1 : 0);
            combination[i] = static_cast<uint8_t>(std::min(q, Image.layers[i].levels - 1));
          }
        }
        out[static_cast<size_t>(x)] = h_addcolor(combination, -1, 0, 0);
      }
    }

    ISL_store(y, -1, out.data());
    if (Progress(2, y)) {
      ++y;
      break;
    }
    DisplayLine(y, out.data());

    if (Image.ncolors > MAXCOLORSWARNING) {
      // Looks for the highest level count in use, halving from the last one reduced. With layers
      // at 256 and 64, 256 is found and becomes 128; the next time 128 is found. A count such as
      // 100 is never matched, and counts below 8 are not reduced.
      int L = reduce_from;
      bool found = false;
      for (; L >= 8 && !found; L /= 2)
        for (int i = 1; i < n && !found; ++i) found = Image.layers[i].levels == L;
      if (!found) {
        Error(MSX[247]);
        result = 2;
        ++y;
        break;
      }
      L *= 2;  // the loop halved once past the level count it found
      for (int i = 1; i < n; ++i)
        if (Image.layers[i].levels == L) Q_ChangeLevels(i, L / 2);
      reduce_from = L;
      // The colour table panel shows the layers' new level counts.
      ME_ColorTable(5);
      // y + 1 because row y has been stored too and has to be converted with the others.
      Q_Regen(y + 1);
      SetImageType(IMG_TYPE_LAYERED);
      if (two_level) std::fill(two_table.begin(), two_table.end(), -1);
    }
  }

  release_screens(n);
  src.clear();  // closes the files
  if (y < Image.height) FillImage(y, 1);
  Progress(0, 0);
  return result;
}
