// A new empty design: the dialog's rules over a small state record (kinds
// with their default backgrounds, the OK rule, the size in pixels) and the
// building of the image of each kind. The dialog itself is the interface
// part's (NewImage_Dialog); without one, NewImage changes nothing.
#include <algorithm>
#include <cstring>

#include "design/areas/areas.h"
#include "design/colors/colors.h"
#include "design/files/files_services.h"
#include "design/files/import_internal.h"
#include "design/files/newimage.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"

// Builds an empty design from a state record that a dialog fills in. NewImage stops if Proceed
// declines for a modified image, sets the defaults, runs this hook and passes the accepted state
// to NI_Build. That function checks everything first, then drops the old image and sets up size,
// layers, palette and pixels. Gl.dodazuvezoz_mode fixes the kind, resolution and height
// throughout.
int (*NewImage_Dialog)(NewImageState* state) = nullptr;

namespace {

// This is 600 / 25.4, because the state keeps pixels per millimetre whatever unit is shown.
constexpr double kDodaResolution = 23.62204724409449;  // 600 dots per inch
constexpr int kDodaHeight = 2558;

struct KindRow {
  uint8_t image_type;
  uint32_t colors;
  uint8_t r, g, b;  // default background when the kind is chosen
};
// Indexed by kind, so the rows must stay in the order of the NI_ enumeration.
constexpr KindRow kKinds[NI_KINDS] = {
    {IMG_TYPE_BILEVEL, 2, 255, 255, 255},  {IMG_TYPE_GREYS, 256, 255, 255, 255},
    {IMG_TYPE_INDEXED, 1, 176, 176, 176},  {IMG_TYPE_FULLCOLOR, 1, 255, 255, 255},
    {IMG_TYPE_CMYK, 1, 255, 255, 255},     {IMG_TYPE_LAYERED, 1, 255, 0, 0},
};

void SetLayer(int L, int r, int g, int b, int levels) {
  Q_SetColor(L, r, g, b);
  Q_SetLevels(L, levels);
}

}  // namespace

void NI_Defaults(NewImageState* s) {
  *s = NewImageState{};
  s->width = 1000 * 10000;
  s->height = 640 * 10000;
  s->size_unit = set_default_unit(0);
  s->resolution = 10.0;
  // Only the unit of display depends on the preference; the 10.0 above stays in pixels per
  // millimetre.
  s->resolution_unit = Cfg.units_system ? 5 : 4;
  s->kind = NI_FULLCOLOR;
  s->r = s->g = s->b = 255;
  if (Gl.dodazuvezoz_mode) {
    s->kind = NI_ONE_INK;
    s->resolution = kDodaResolution;
    s->resolution_unit = 5;
    s->size_unit = 1;
    s->height = static_cast<int64_t>(kDodaHeight) * 10000;
  }
}

void NI_SetKind(NewImageState* s, int kind) {
  if (kind < 0 || kind >= NI_KINDS) return;
  s->kind = kind;
  if (!s->color_chosen) {
    s->r = kKinds[kind].r;
    s->g = kKinds[kind].g;
    s->b = kKinds[kind].b;
  }
}

void NI_ColorPicked(NewImageState* s, int accepted, int r, int g, int b) {
  // Cancelling keeps the present colour but lets the next change of kind replace it with that
  // kind's default.
  s->color_chosen = accepted != 0;
  if (!accepted) return;
  s->r = static_cast<uint8_t>(r);
  s->g = static_cast<uint8_t>(g);
  s->b = static_cast<uint8_t>(b);
}

uint32_t NI_ColorWord(const NewImageState& s) {
  return static_cast<uint32_t>(s.r) | static_cast<uint32_t>(s.g) << 8 | static_cast<uint32_t>(s.b) << 16;
}

int NI_OkEnabled(const NewImageState* s) {
  // The comparison is strict: 10000, exactly one unit, is refused and 10001 passes.
  return s->resolution >= 1.0 && s->width > 10000 && s->height > 10000;
}

void NI_PixelSize(const NewImageState* s, int* width, int* height) {
  // At 10 pixels per millimetre, 50 mm is stored as 500000 and gives 500 pixels; 2 inches give 2 *
  // 25.4 * 10 = 508. Fractions are cut off, and the clamp comes before the narrowing to int.
  auto pixels = [&](int64_t v) -> int64_t {
    switch (s->size_unit) {
      case 2: return static_cast<int64_t>(static_cast<double>(v) * s->resolution / 10000);
      case 3: return static_cast<int64_t>(static_cast<double>(v) * 25.4 * s->resolution / 10000);
      default: return v / 10000;
    }
  };
  *width = static_cast<int>(std::clamp<int64_t>(pixels(s->width), 0, imagestore::kMaxImageSide));
  *height = static_cast<int>(std::clamp<int64_t>(pixels(s->height), 0, imagestore::kMaxImageSide));
  if (Gl.dodazuvezoz_mode) *height = kDodaHeight;
}

int NI_Build(const NewImageState* state) {
  // The forced values go into a copy, so the caller's record stays as it was.
  NewImageState s = *state;
  if (Gl.dodazuvezoz_mode) {
    s.kind = NI_ONE_INK;
    s.resolution = kDodaResolution;
    s.r = s.g = s.b = 0;
  }
  int width, height;
  NI_PixelSize(&s, &width, &height);
  if (!NI_OkEnabled(&s) || width < 1 || height < 1) return 0;
  // The last refusal, which also guards the index into kKinds. Below this point the old image is
  // given up, so new checks belong above it.
  if (s.kind < 0 || s.kind >= NI_KINDS) return 0;
  Area_End();
  NewFreeImage();
  U_Reset();
  ImageRec& im = Image;
  const KindRow& k = kKinds[s.kind];
  im.width = width;
  im.height = height;
  im.resolution = s.resolution;
  im.ncolors = k.colors;
  im.image_type = k.image_type;
  ColorEntry palette[256] = {};
  switch (s.kind) {
    case NI_BILEVEL:
      palette[0] = {0, 255, 255, 255};
      palette[1] = {0, 0, 0, 0};
      break;
    case NI_GREYS:
      for (int i = 0; i < 256; ++i) {
        // The greys run downwards, index 0 white and 255 black, so that index 0 is the white
        // background.
        const auto v = static_cast<uint8_t>(255 - i);
        palette[i] = {0, v, v, v};
      }
      break;
    case NI_ONE_INK: palette[0] = {0, 255, 255, 255}; break;
    default: palette[0] = {0, s.r, s.g, s.b}; break;
  }
  // The amount of each layer in the background colour, with slot 0 left at 0. For full colour
  // these are complements: red 200 gives 55 in slot 1.
  uint8_t combination[5] = {};
  int layers = 0;
  if (s.kind == NI_FULLCOLOR) {
    layers = 4;
    combination[1] = static_cast<uint8_t>(255 - s.r);
    combination[2] = static_cast<uint8_t>(255 - s.g);
    combination[3] = static_cast<uint8_t>(255 - s.b);
  } else if (s.kind == NI_CMYK) {
    layers = 5;
    COL_BlackGeneration(Cfg.tone_curve, s.r, s.g, s.b, combination + 1);
  } else if (s.kind == NI_ONE_INK) {
    layers = 2;
  }
  if (layers) {
    // The count includes slot 0, so 4 means the layers 1 to 3 set below, and 5 adds black as layer
    // 4. Bilevel, grey and indexed images have no layers and skip this block.
    Q_Alloc(layers);
    if (s.kind == NI_ONE_INK) {
      SetLayer(1, s.r, s.g, s.b, Gl.dodazuvezoz_mode ? 4 : 256);
    } else {
      SetLayer(1, 0, 255, 255, 256);
      SetLayer(2, 255, 0, 255, 256);
      SetLayer(3, 255, 255, 0, 256);
      if (layers == 5) SetLayer(4, 0, 0, 0, 256);
    }
    im.combinations = static_cast<uint8_t*>(malloc_m(static_cast<size_t>(layers)));
    std::memcpy(im.combinations, combination, static_cast<size_t>(layers));
  }
  NewAllocColormap(palette);
  AllocImage(nullptr, 1);
  // The new design starts without a name, so the old image's path and imported name must not
  // linger.
  Gl.image_path[0] = 0;
  ZK_ImportedName[0] = 0;
  Image.path[0] = 0;
  UpdateDisplay(1);
  FillImage(0, 0);
  return 1;
}

void NewImage() {
  if (Image.state >= IMG_STATE_MODIFIED && !Proceed()) return;
  NewImageState s;
  NI_Defaults(&s);
  if (!NewImage_Dialog || !NewImage_Dialog(&s)) return;
  NI_Build(&s);
}
