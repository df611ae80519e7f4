// The menu commands that act on the image's mask as a whole (show or hide,
// invert, clear, fill, its colour) and the resolution command.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/mask.h"
#include "design/shell/view.h"
#include "design/shell/shell.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"

// ---------------------------------------------------------------------------
// Mask

void ToggleMask() {
  Image.mask_mode = Image.mask_mode == 2 ? 1 : 2;
  if (Image.mask_mode == 1 && Dw.settings.func == DW_MODE_MASK) {
    SetGraphicContext(12);  // ends the mask-painting mode
    Image.mask_mode = 1;
    ToolBar(6);
    return;
  }
  SetColormap(CMAP_REBUILD);
  DisplayImage(0);
  SetGraphicContext(1);
  Area_refresh(1);
  ToolBar(6);
}

uint32_t MASK_Apply(uint32_t value, int mode, uint32_t mask_bit, uint32_t fill) {
  switch (mode) {
    case 0: return value ^ mask_bit;
    case 1: return value & ~mask_bit;
    case 2: return (value & mask_bit) ? fill : value;
    default: return value;
  }
}

int MASK_Modify(int mode, uint32_t fill) {
  if (mode < 0 || mode > 2 || !ImageHasRows(&Image)) return 0;
  EXP_Cache(9);  // every sub-line in its stored form
  // One undo step holds every sub-line as it was, so that undo never leaves a
  // half-masked image; when the step cannot record them all the history is
  // dropped instead.
  U_Start(U_LINES);
  int recorded = 1;
  std::vector<uint32_t> values(imagestore::kSubLineWidth);
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s) {
      if (!U_StoreImage(y, s, 0)) recorded = 0;
      ISL_convert(y, s);
      const int n = ISL_unpack(y, s, values.data());
      const uint32_t bit = RLE_size->mask_bit;
      const uint32_t f = fill & RLE_size->index_mask;
      for (int k = 0; k < n; ++k) values[static_cast<size_t>(k)] = MASK_Apply(values[static_cast<size_t>(k)], mode, bit, f);
      ISL_store(y, s, values.data());
    }
    Progress(2, y + 1);
    GetLine(y, 0, Image.width - 1);
  }
  U_Stop();
  if (!recorded) U_Reset();
  return 1;
}

void ModifyMask(int mode) {
  if (mode < 0 || mode > 2) return;
  // The catalogue holds the three questions as: 581 apply the mask (fill),
  // 582 remove it (clear), 583 invert it.
  const int question = mode == 0 ? 583 : mode == 1 ? 582 : 581;
  if (Confirm("?", MSX[question], nullptr) != 1) return;  // OK is the first of the two buttons
  Progress(reinterpret_cast<intptr_t>(MSX[question]), Image.height);
  uint32_t fill = 0;
  if (mode == 2) {
    if (Image.n_layers > 0) {
      fill = qcreate_currentcolor();
    } else {
      fill = ConditionalAddColor() ? Dw.color : 0;
    }
  }
  MASK_Modify(mode, fill);
  Progress(0, 0);
  Image.state = IMG_STATE_MODIFIED;
  if (Dw.settings.func == DW_MODE_MASK)
    Image.mask_mode = 2;
  else
    Image.mask_mode = mode == 0 ? 1 : 0;
  if (mode != 0 && Image.outline) {
    free_m(Image.outline);
    Image.outline = nullptr;
    Image.n_outline = 0;
  }
}

namespace {
uint32_t* MaskColor = nullptr;

void RecolorMaskFunc(ChartEntry* colour) {
  if (!MaskColor || !colour) return;
  *MaskColor = Q_RGB(colour->red, colour->green, colour->blue);
  SetColormap(CMAP_REBUILD | CMAP_REDRAW);
}
}  // namespace

void RecolorMask(uint32_t colour) {
  // The colour being edited is the preference the menu passed the value of.
  MaskColor = Dw.settings.func == DW_MODE_MASK ? &Cfg.mask_color_2 : &Cfg.mask_color_1;
  *MaskColor = colour;
  ChartEntry entry{};
  entry.red = static_cast<uint8_t>(colour & 0xFF);
  entry.green = static_cast<uint8_t>((colour >> 8) & 0xFF);
  entry.blue = static_cast<uint8_t>((colour >> 16) & 0xFF);
  ColorPanel(RecolorMaskFunc, &entry);
  if (SH_Inp) SH_Inp->type = 0;
  SetColormap(CMAP_REBUILD | CMAP_REDRAW);
  MaskColor = nullptr;
}

// ---------------------------------------------------------------------------
// Resolution

void RES_Init(ResolutionDialog* d) {
  *d = ResolutionDialog{};
  d->width = Image.width;
  d->height = Image.height;
  d->old_resolution = Image.resolution;
  d->new_resolution = Image.resolution;
  d->resample = 1;
  d->resolution_unit = Cfg.units_system ? UNIT_DPI : UNIT_PPM;
  d->length_unit = set_default_unit(0);
  d->ok_enabled = 0;
}

void RES_NewSize(const ResolutionDialog* d, int64_t* width, int64_t* height) {
  if (!d->resample || d->old_resolution <= 0) {
    *width = d->width;
    *height = d->height;
    return;
  }
  // Sizes beyond any image are held at a bound that every later check
  // refuses, so that a huge typed resolution converts without overflow.
  constexpr double kBound = 1e15;
  const double f = d->new_resolution / d->old_resolution;
  *width = static_cast<int64_t>(std::min(d->width * f, kBound));
  *height = static_cast<int64_t>(std::min(d->height * f, kBound));
}

void RES_Fields(const ResolutionDialog* d, ResolutionFields* out) {
  int64_t w = 0, h = 0;
  RES_NewSize(d, &w, &h);
  const int wi = w > INT32_MAX ? INT32_MAX : static_cast<int>(w);
  const int hi = h > INT32_MAX ? INT32_MAX : static_cast<int>(h);
  std::snprintf(out->width_px, sizeof out->width_px, "%d", wi);
  std::snprintf(out->height_px, sizeof out->height_px, "%d", hi);
  set_resolution_unit(d->new_resolution);
  strunit(out->width, wi, d->length_unit);
  strunit(out->height, hi, d->length_unit);
  strunit(out->resolution, static_cast<int>(d->new_resolution * 1000000.0), d->resolution_unit);
  set_resolution_unit(0);
}

int RES_Typed(ResolutionDialog* d, const char* text) {
  if (text) {
    set_resolution_unit(d->old_resolution);
    d->new_resolution = strtopixel(text, d->resolution_unit) / 1000000.0;
    set_resolution_unit(0);
  }
  int64_t w = 0, h = 0;
  RES_NewSize(d, &w, &h);
  d->ok_enabled = d->new_resolution >= 1.0 && d->new_resolution != d->old_resolution &&
                  (!d->resample || (w != 0 && h != 0)) && w <= INT32_MAX && h <= INT32_MAX;
  return d->ok_enabled;
}

int RES_Apply(const ResolutionDialog* d) {
  if (!d->ok_enabled) return -1;
  if (d->resample) {
    int64_t w = 0, h = 0;
    RES_NewSize(d, &w, &h);
    // The resize reloads the image; the new resolution is set afterwards,
    // and only when the pixels were resampled.
    const int32_t status = Resize_Image(static_cast<int32_t>(h), static_cast<int32_t>(w));
    if (status != 0) return status;
  }
  Image.resolution = d->new_resolution;
  Image.state = IMG_STATE_MODIFIED;
  return 0;
}

int (*SH_ResolutionDialogWindow)(ResolutionDialog* dialog) = nullptr;

void ChangeResolution() {
  if (!ImageHasRows(&Image)) return;
  ResolutionDialog d;
  RES_Init(&d);
  // The dialog's window keeps the current drawing window around itself.
  const int accepted = SH_ResolutionDialogWindow ? SH_ResolutionDialogWindow(&d) : 0;
  if (SH_Inp) SH_Inp->type = 0;
  if (!accepted) return;
  const int status = RES_Apply(&d);
  if (status > 0) {
    errno = status;
    Error(nullptr);
  }
  SetFunction(0, 1);
}
