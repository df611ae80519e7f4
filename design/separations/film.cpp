// Film files of the film mode: a screened film (one bit a pixel at the
// screen's resolution), a grey film (the selected colours' tones) and a flat
// film (selected or not), and the tone linearisation through the current
// halftone screen. A film that fails or is stopped leaves no file behind and
// an earlier file of that name as it was.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/base/shellui.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "msgcat/msgcat.h"
#include "screens/efx.h"
#include "zef/zef.h"

// Writes the current separation as a film by reading the image row by row as palette indices,
// mapping each index through a per-colour table and handing the result to the file writer. The
// screened film takes its tones from Film.grey and passes them through the halftone screener, the
// grey film pairs DQ_input with DQ_output, and the flat film uses the selection flags. Tables are
// finished before the first row is written. Errors travel in errno and as the return value, 0
// meaning success; once rows are being written, Finish closes or discards the file.
FilmState Film{};

// ---------------------------------------------------------------------------
// Linearisation

int g_lin_defined(const EfxScreen* s) {
  if (!s) return 0;
  // The low 16 bits are taken as the number of levels; 0 or more than 256 count as 256, which
  // bounds the loops over the level tables.
  int n = static_cast<int>(s->levels & 0xFFFF);
  if (n == 0 || n > 256) n = 256;
  // One level has no ramp to differ from.
  if (n < 2) return 0;
  // The screen counts as linearised as soon as one level leaves the even ramp. For five levels
  // that ramp is 0, 63, 127, 191, 255.
  for (int k = 0; k < n; ++k)
    if (s->level_pos[k] != k * 255 / (n - 1)) return 1;
  return 0;
}

// Returns the index of the level whose density is nearest to t, not a tone. On a tie the lower
// index stays: with densities 90 at level 3 and 110 at level 4, t = 100 gives 3.
int best_tone_fm_grey(const EfxScreen* s, int t) {
  int n = static_cast<int>(s->levels & 0xFFFF);
  if (n == 0 || n > 256) n = 256;
  int best = 0;
  for (int k = 1; k < n; ++k)
    if (std::abs(t - s->level_dens[k]) < std::abs(t - s->level_dens[best])) best = k;
  return best;
}

void g_set_tones(const EfxScreen* s, uint8_t table[256]) {
  // At most 256 levels exist here, so a level index fits a byte.
  for (int t = 0; t < 256; ++t) table[t] = static_cast<uint8_t>(best_tone_fm_grey(s, t));
}

// Two steps: the table leads from tone to level, level_pos from level to the tone to send to the
// screen.
int g_to_glin(const EfxScreen* s, const uint8_t table[256], int t) { return s->level_pos[table[std::clamp(t, 0, 255)]]; }

void FL_LinTable(const EfxScreen* s, uint8_t lin[256]) {
  // Without a screen, or with an even ramp, tones pass unchanged, so callers can apply the table
  // without checking.
  if (!s || !g_lin_defined(s)) {
    for (int t = 0; t < 256; ++t) lin[t] = static_cast<uint8_t>(t);
    return;
  }
  uint8_t table[256];
  g_set_tones(s, table);
  for (int t = 0; t < 256; ++t) lin[t] = static_cast<uint8_t>(g_to_glin(s, table, t));
}

std::vector<uint8_t> FL_ColorTones(const EfxScreen* screen) {
  const uint32_t n = Image.ncolors;
  // Colours that Film.grey does not reach keep 255, which is no ink.
  std::vector<uint8_t> tones(std::max<uint32_t>(n, 1), 255);
  uint8_t lin[256];
  FL_LinTable(screen, lin);
  for (uint32_t c = 0; c < n && c < Film.grey.size(); ++c) {
    const uint8_t g = Film.grey[c];
    // Film.grey runs the other way from the table, 255 being no ink, so the value is turned over,
    // linearised and turned back: 200 is tone 55, and if lin[55] is 40 the result is 215.
    tones[c] = Film.linearize == 2 ? static_cast<uint8_t>(255 - lin[255 - g]) : g;
  }
  return tones;
}

void FL_ToneRow(const uint32_t* pixels, int count, const std::vector<uint8_t>& tones, uint32_t* out) {
  // Stored pixels may carry bits besides the index; without RLE_size all bits are index.
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFFFu;
  const uint32_t n = static_cast<uint32_t>(tones.size());
  for (int x = 0; x < count; ++x) {
    const uint32_t c = pixels[x] & mask;
    // An index outside the palette prints nothing.
    out[x] = c < n ? tones[c] : 255;
  }
}

// ---------------------------------------------------------------------------
// Writers

namespace {

constexpr uint8_t kWhiteBlack[8] = {255, 255, 255, 255, 0, 0, 0, 0};

// The end of a writer: a failed or stopped film is discarded (an earlier file
// stays), the error is reported once (a stop shows nothing). 0 when written.
int Finish(ZefFile* file, int result) {
  if (file) {
    // Closing can fail as well, and such a film is reported as an error too.
    if (result != 0) ZEF_Discard(file);
    else if (ZEF_Close(file) != 0) result = errno ? errno : ZEF_ERR_CODEC;
  }
  Progress(0, 0);
  if (result != 0) {
    // Set again just before reporting, since the calls above may have changed errno.
    errno = result;
    Error(nullptr);
  }
  return result;
}

int HeaderFailed(ZefFile* file) {
  // Saved first, because the message, the discard and the progress call may overwrite errno.
  const int e = errno ? errno : ZEF_ERR_CODEC;
  if (e == ZEF_ERR_LIMIT) Confirm("i", MSX[247], MSX[250], nullptr);
  ZEF_Discard(file);
  Progress(0, 0);
  errno = e;
  Error(nullptr);
  return e;
}

void PlainGeometry(ZefImageInfo& h, int colors, const uint8_t* table, int type) {
  h.width = Image.width;
  h.height = Image.height;
  h.resolution = h.resolution_y = Image.resolution;
  h.colors = colors;
  // The header keeps the pointer and makes no copy here, so the table has to live until the file
  // is finished. The cast is needed because the field is not const.
  h.color_table = const_cast<uint8_t*>(table);
  h.image_type = type;
  // Without repeat view the repeat fields are left untouched.
  if (Image.repeat_view) {
    h.repeat_view = 1;
    h.repeat_width = Image.repeat_width;
    h.repeat_height = Image.repeat_height;
    h.brick_shift = Image.brick_shift;
    h.drop_shift = Image.drop_shift;
  }
}

}  // namespace

namespace {

// Writes the image's rows through a table from colour index to output value
// (an index the table does not hold writes 0) and ends the file.
int WriteMappedRows(ZefFile* file, const std::vector<uint8_t>& table) {
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFFFu;
  const size_t n = table.size();
  std::vector<uint32_t> pixels(static_cast<size_t>(Image.width));
  std::vector<uint16_t> out(static_cast<size_t>(Image.width));
  int result = 0;
  for (int y = 0; y < Image.height; ++y) {
    EXP_LineRead(pixels.data(), y, 0, Image.width);
    for (int x = 0; x < Image.width; ++x) {
      const uint32_t c = pixels[x] & mask;
      out[x] = c < n ? table[c] : 0;
    }
    if (ZEF_WriteIndexLine(file, out.data()) != 0) {
      // A failure that left no code in errno still has to give a nonzero result, or Finish would
      // close the film as written.
      result = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    // A nonzero answer is the user's stop; the film is then discarded like a failed one.
    if (Progress(2, y + 1)) {
      result = ZEF_STOPPED;
      break;
    }
  }
  return Finish(file, result);
}

}  // namespace

int save_film_screened(const char* path, int format, int option) {
  const EfxScreen* screen = ScreenData;
  if (!path || !screen || !ImageHasRows(&Image) || Image.width < 1 || Image.height < 1) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return ZEF_ERR_USAGE;
  }
  // The screen's resolution over the image's scales the film: an image
  // without a resolution has no film size.
  if (!(Image.resolution > 0)) {
    errno = EINVAL;
    Error(nullptr);
    return EINVAL;
  }
  ZefFile* file = ZEF_Open(path, ZEF_WriteMode(format));
  if (!file) {
    Error(nullptr);
    return errno ? errno : ZEF_ERR_USAGE;
  }
  // The geometry starts out in the image's size and resolution. It goes to EFX_Open by pointer,
  // and afterwards the film's size and resolution are read from g and no longer from Image.
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = Image.resolution;
  g.width = Image.width;
  g.height = Image.height;
  g.brick_shift = Image.brick_shift;
  g.drop_shift = Image.drop_shift;
  g.repeat_width = Image.repeat_width;
  g.repeat_height = Image.repeat_height;
  g.index_bits = kFilmToneBits;
  const std::vector<uint8_t> tones = FL_ColorTones(screen);
  EfxScreener* sc = EFX_Open(screen, &g, nullptr, Image.repeat_view ? 1 : 0);
  if (!sc) {
    // From the opening of the file on, each early return has to discard it; once the screener
    // exists, that must be closed too.
    ZEF_Discard(file);
    errno = ZEF_ERR_LIMIT;
    Error(nullptr);
    return ZEF_ERR_LIMIT;
  }
  ZefImageInfo& h = *file->info;
  h.format = format;
  h.option = option;
  h.width = g.width;
  h.height = g.height;
  // Outside repeat view the header gets zeros, although the screener was given the image's repeat
  // values.
  h.brick_shift = Image.repeat_view ? g.brick_shift : 0;
  h.drop_shift = Image.repeat_view ? g.drop_shift : 0;
  h.repeat_width = Image.repeat_view ? g.repeat_width : 0;
  h.repeat_height = Image.repeat_view ? g.repeat_height : 0;
  h.resolution = g.x_resolution;
  h.resolution_y = g.y_resolution;
  h.colors = 2;
  h.color_table = const_cast<uint8_t*>(kWhiteBlack);
  h.repeat_view = Image.repeat_view;
  h.image_type = ZEF_TYPE_BILEVEL;  // one bit a pixel where the format has it
  // Cleared so that a code left by an earlier call is not taken for the failure of the header.
  errno = 0;
  if (ZEF_WriteInfo(file) != 0) {
    EFX_Close(sc);
    ZEF_Discard(file);
    Error(nullptr);
    return errno ? errno : ZEF_ERR_CODEC;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[563]), static_cast<intptr_t>(g.height));
  std::vector<uint32_t> pixels(static_cast<size_t>(Image.width));
  std::vector<uint32_t> row(static_cast<size_t>(Image.width));
  // An output row is as wide as the film, while pixels and row are as wide as the image.
  std::vector<uint16_t> out(static_cast<size_t>(g.width) + 8, 0);
  int result = 0;
  for (int y = 0; y < g.height; ++y) {
    int source = 0;
    // Film rows and image rows need not match one to one. When the answer is 0, row keeps the
    // tones of the image row read last, and these are screened again for the new film row.
    if (EFX_ValidLine(sc, y, &source)) {
      // Keeps the row number inside the image before it is read.
      source = std::clamp(source, 0, Image.height - 1);
      EXP_LineRead(pixels.data(), source, 0, Image.width);
      FL_ToneRow(pixels.data(), Image.width, tones, row.data());
    }
    EFX_RleApply(sc, y, row.data(), out.data(), Image.width);
    if (ZEF_WriteIndexLine(file, out.data()) != 0) {
      result = errno ? errno : ZEF_ERR_CODEC;
      break;
    }
    if (Progress(2, y + 1)) {
      result = ZEF_STOPPED;
      break;
    }
  }
  // Reached after success, failure and stop alike, so the screener is released in each case.
  EFX_Close(sc);
  return Finish(file, result);
}

int save_film_gray(const char* path, int format, int option) {
  if (!path || !ImageHasRows(&Image)) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return ZEF_ERR_USAGE;
  }
  const uint32_t n = Image.ncolors;
  // Colours that are not selected keep tone 0, which the grey table below shows as white.
  std::vector<uint8_t> tone(std::max<uint32_t>(n, 1), 0);
  uint8_t lin[256];
  FL_LinTable(ScreenData, lin);
  // Entry k of DQ_output is the tone of entry k of DQ_input; the shorter list ends the loop. An
  // entry naming a colour beyond the palette is skipped.
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k) {
    const uint32_t c = DQ_input[k].color;
    if (c >= n) continue;
    // DQ_output already has 255 as full tone, so the table applies directly, without the turning
    // over done in FL_ColorTones.
    tone[c] = Film.linearize == 2 ? lin[DQ_output[k]] : DQ_output[k];
  }
  ZefFile* file = ZEF_Open(path, ZEF_WriteMode(format));
  if (!file) {
    Error(nullptr);
    return errno ? errno : ZEF_ERR_USAGE;
  }
  uint8_t greys[256 * 4];
  for (int i = 0; i < 256; ++i) {
    greys[4 * i] = 0;
    // Pixels hold tones, so the table has to darken as the index rises: index 200 shows grey 55,
    // index 255 black.
    greys[4 * i + 1] = greys[4 * i + 2] = greys[4 * i + 3] = static_cast<uint8_t>(255 - i);
  }
  ZefImageInfo& h = *file->info;
  h.format = format;
  h.option = option;
  PlainGeometry(h, 256, greys, ZEF_TYPE_INDEXED);
  errno = 0;
  if (ZEF_WriteInfo(file) != 0) return HeaderFailed(file);
  Progress(reinterpret_cast<intptr_t>(MSX[563]), static_cast<intptr_t>(Image.height));
  return WriteMappedRows(file, tone);
}

int save_film_flat(const char* path, int format, int option) {
  if (!path || !ImageHasRows(&Image)) {
    errno = ZEF_ERR_USAGE;
    Error(nullptr);
    return ZEF_ERR_USAGE;
  }
  Progress(reinterpret_cast<intptr_t>(MSX[563]), static_cast<intptr_t>(Image.height));
  ZefFile* file = ZEF_Open(path, ZEF_WriteMode(format));
  if (!file) {
    // Progress was started before the file was opened, so this return has to end it.
    Progress(0, 0);
    Error(nullptr);
    return errno ? errno : ZEF_ERR_USAGE;
  }
  ZefImageInfo& h = *file->info;
  h.format = format;
  h.option = option;
  PlainGeometry(h, 2, kWhiteBlack, ZEF_TYPE_BILEVEL);
  errno = 0;
  if (ZEF_WriteInfo(file) != 0) return HeaderFailed(file);
  const uint8_t* flags = DQ_Flags();
  // The smaller count keeps both the flags and the palette in bounds. Without flags the table is
  // empty, and WriteMappedRows then writes 0 for each pixel.
  const uint32_t n = flags ? std::min(Image.ncolors, DQ_ColorCount()) : 0;
  std::vector<uint8_t> ink(n);
  // Any nonzero flag becomes index 1, the second entry of kWhiteBlack.
  for (uint32_t c = 0; c < n; ++c) ink[c] = flags[c] ? 1 : 0;
  return WriteMappedRows(file, ink);
}
