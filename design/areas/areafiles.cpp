// Area files: importing any image as an area (a foreign file converted into
// a temporary native file through the import colour hash), loading an area
// file into the next record of A with its colours brought into the edited
// image's model, the display colours and transparency of layered areas,
// saving an area, and replacing the active area's file after a transform.
// Every file is read and written through the image-file library.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

namespace {

// Colour count beyond which an indexed image takes no more colours from an
// area that adds its own.
constexpr uint64_t kIndexedAddLimit = 2465792;

// Builds a closed outline of five points, the last repeating the first: w 99 and h 49 give (0,0),
// (99,0), (99,49), (0,49), (0,0). If memory runs out the record is left as it was, so callers must
// have cleared its outline beforehand.
void RectOutline(ImageRec* a, int w, int h) {
  auto* pts = static_cast<OutlinePoint*>(std::malloc(sizeof(OutlinePoint) * 5));
  if (!pts) return;
  pts[0] = {0, 0};
  pts[1] = {w, 0};
  pts[2] = {w, h};
  pts[3] = {0, h};
  pts[4] = {0, 0};
  a->outline = pts;
  a->n_outline = 5;
}

uint32_t GreyWord(int r) { return Q_RGB(r, r, r); }

// Frees what a record being loaded took, keeping the file.
void Abandon(ImageRec* a) {
  // A file whose user_file is 0 counts as a temporary that may be deleted, so the flag is raised
  // while the record is removed.
  const uint8_t user = a->area.user_file;
  a->area.user_file = 1;
  // The subtraction yields the record's index, so a must point into the array A.
  _Remove_area(static_cast<int>(a - A));
  a->area.user_file = user;
  std::memset(static_cast<void*>(a), 0, sizeof(ImageRec));
}

// Ends a load that found damaged data: the file closed, the record freed.
int Damaged(XpfFile* f, ImageRec* a, int result) {
  XPFClose(f);
  // Set after XPFClose, so that closing the file cannot replace the code that Error(nullptr)
  // reports.
  errno = ZEF_ERR_DAMAGED;
  Error(nullptr);
  Abandon(a);
  return result;
}

// Colours of the area converted to the edited image's model (step 11 of the
// loader); 0, or -1 refused.
int ConvertColors(ImageRec* a, int flags) {
  // Whatever is allocated from here on hangs on the record, so a return of -1 needs no freeing
  // here: Load_area answers it with Abandon. The map gets at least one entry even for an empty
  // table.
  const uint32_t n = a->ncolors;
  a->display_map = static_cast<uint32_t*>(std::calloc(std::max<uint32_t>(n, 1), sizeof(uint32_t)));
  if (!a->display_map) return -1;
  switch (Image.image_type) {
    case IMG_TYPE_BILEVEL:
    case IMG_TYPE_GREYS:
      for (uint32_t i = 0; i < n; ++i) {
        ColorEntry& e = a->colors[i];
        // A grey of 100 has luma 100. In a bilevel image that is below 128, so work is 1 and the
        // colour turns black; in a grey image work is 255 - 100 = 155 and the colour stays 100.
        const int l = AreaLuma(e.r, e.g, e.b);
        if (Image.image_type == IMG_TYPE_BILEVEL) {
          e.work = l < 128 ? 1 : 0;
          e.r = e.g = e.b = e.work ? 0 : 255;
        } else {
          e.work = static_cast<uint8_t>(255 - l);
          e.r = e.g = e.b = static_cast<uint8_t>(l);
        }
        a->display_map[i] = GreyWord(e.r);
      }
      a->area.mixable = 1;
      return 0;
    case IMG_TYPE_FULLCOLOR:
    case IMG_TYPE_CMYK: {
      const int L = Image.image_type == IMG_TYPE_FULLCOLOR ? 4 : 5;
      if (Image.n_layers < L || !Image.layers) return -1;
      // The layers and combinations read from the file give way to the edited image's own first L
      // layers, against which every colour is separated anew below.
      XPFFree(&a->layers, XPF_FIELD_LAYERS, a->n_layers);
      if (a->combinations) free_m(a->combinations);
      a->layers = static_cast<LayerRec*>(std::malloc(sizeof(LayerRec) * L));
      a->combinations = static_cast<uint8_t*>(calloc_m(std::max<uint32_t>(n, 1), L));
      if (!a->layers || !a->combinations) return -1;
      std::memcpy(a->layers, Image.layers, sizeof(LayerRec) * L);
      a->n_layers = static_cast<int16_t>(L);
      for (uint32_t i = 0; i < n; ++i) {
        const ColorEntry& e = a->colors[i];
        uint8_t* q = a->combinations + static_cast<size_t>(i) * L;
        if (L == 4) {
          // Each ink is the complement of its primary, passed through that layer's tone table: a
          // red of 200 looks up entry 55 of layer 1. Layer 0 is not written here.
          q[1] = q_int_tone[1][255 - e.r];
          q[2] = q_int_tone[2][255 - e.g];
          q[3] = q_int_tone[3][255 - e.b];
        } else {
          int k[4] = {};
          rgb_to_cmyk(e.r, e.g, e.b, &k[0], &k[1], &k[2], &k[3]);
          // The clamp keeps the separation inside the 256 entries of the tone table.
          for (int j = 0; j < 4; ++j) q[j + 1] = q_int_tone[j + 1][std::clamp(k[j], 0, 255)];
        }
      }
      // Must be set before the call below, which reads the flag to choose between the image's inks
      // and the area's.
      a->area.mixable = 1;
      Compute_area_colors(a);
      return 0;
    }
    case IMG_TYPE_LAYERED:
      if (a->n_layers <= 0 || !a->combinations) {
        Error(MSX[631]);
        return -1;
      }
      // With layer 0 marked as ignored, is_transp takes a colour that has no value in its other
      // active layers as transparent.
      a->area.layer_ignored[0] = 1;
      if (flags & areas::LOAD_ADD) {
        // Both counts are checked before anything is appended, so a refusal leaves the image's
        // layers untouched.
        if (Image.n_layers + a->n_layers > imagestore::kLayerMax) {
          Error(MSX[679]);
          return -1;
        }
        // Taken before the area's layers are appended, so it is the number of the first of them:
        // with 6 layers in the image and 3 in the area it is 6.
        a->area.first_layer = Image.n_layers;
        Q_Add(a->n_layers, a->layers);
        for (uint32_t i = 0; i < n; ++i) a->display_map[i] = Q_RGB(a->colors[i].r, a->colors[i].g, a->colors[i].b);
        a->area.mixable = 0;
      } else {
        // The area shares the image's layers by number, and only those beyond the image's count
        // are new: with 8 in the area and 5 in the image, 3 are appended, starting at the area's
        // layer 5.
        if (a->n_layers > Image.n_layers) {
          // The surplus layers are appended, within the image's layer limit.
          if (a->n_layers > imagestore::kLayerMax) {
            Error(MSX[679]);
            return -1;
          }
          Q_Add(a->n_layers - Image.n_layers, a->layers + Image.n_layers);
        }
        a->area.first_layer = 0;
        a->area.mixable = 1;
        // With its own colours the area shows the RGB values stored in its file; otherwise they
        // are worked out from the image's inks at the same layer numbers.
        if (flags & areas::LOAD_OWN_COLORS)
          for (uint32_t i = 0; i < n; ++i) a->display_map[i] = Q_RGB(a->colors[i].r, a->colors[i].g, a->colors[i].b);
        else
          Compute_area_colors(a);
      }
      return 0;
    default:  // indexed
      if (flags & areas::LOAD_ADD) {
        // The sum is made in 64 bits so that two large 32-bit counts cannot wrap round and slip
        // under the limits.
        if (static_cast<uint64_t>(Image.ncolors) + n >= kIndexedAddLimit ||
            static_cast<uint64_t>(Image.ncolors) + n >= MAXCOLORSLIMIT) {
          Error(MSX[679]);
          return -1;
        }
        // The place of the area's first colour in the image's table, read before the table grows:
        // with 200 colours in the image the offset is 200.
        a->area.index_offset = static_cast<int32_t>(Image.ncolors);
        AddColors(static_cast<int>(n), a->colors);
        for (uint32_t i = 0; i < n; ++i) a->display_map[i] = Q_RGB(a->colors[i].r, a->colors[i].g, a->colors[i].b);
        a->area.mixable = 0;
      } else {
        a->area.index_offset = 0;
        // Indices are shared with the image here, so the area's colours replace none of the
        // existing ones. An area of 300 colours in an image of 256 appends 44, starting at its
        // colour 256.
        if (n > Image.ncolors) {
          // The surplus colours are appended, within the image's colour limit.
          if (static_cast<uint64_t>(n) >= kIndexedAddLimit || n >= MAXCOLORSLIMIT) {
            Error(MSX[679]);
            return -1;
          }
          AddColors(static_cast<int>(n - Image.ncolors), a->colors + Image.ncolors);
        }
        // Shows the image's colour at each index, not the area's. An index still beyond the
        // image's table, should it not have grown, shows as 0 and is not read.
        for (uint32_t i = 0; i < n; ++i)
          a->display_map[i] = i < Image.ncolors ? Q_RGB(Image.colors[i].r, Image.colors[i].g, Image.colors[i].b) : 0;
        a->area.mixable = 1;
      }
      return 0;
  }
}

}  // namespace

// The weights add up to 1.000003, so a neutral grey survives the truncation: 255 gives about
// 255.0008 and thus 255. The result stays within 0 to 255 for byte input.
int AreaLuma(int r, int g, int b) { return static_cast<int>(0.299001 * r + 0.586601 * g + 0.114401 * b); }

// Tells whether a colour of a layered area lets the image show through. Any value in layer 0 makes
// it transparent at once; after that, a value in any layer not ignored makes it opaque. With four
// layers, {0, 0, 90, 0} is opaque, but once layer 2 is ignored the answer is that of
// layer_ignored[0]. An area without layers or a colour beyond the table gives 0.
int is_transp(const ImageRec* area, uint32_t color) {
  const int n = area->n_layers;
  if (n <= 0 || !area->combinations || color >= area->ncolors) return 0;
  const uint8_t* L = area->combinations + static_cast<size_t>(color) * n;
  if (L[0] != 0) return 1;
  for (int l = 1; l < n && l < imagestore::kLayerMax; ++l)
    if (!area->area.layer_ignored[l] && L[l] != 0) return 0;
  return area->area.layer_ignored[0] ? 1 : 0;
}

// Fills the display colours of a layered area in two steps: a table of every layer's ink thinned
// towards white for each level, then, per colour, the product of the table entries its combination
// selects. Nothing happens until layers, combinations and display_map are all in place, so it has
// to run after they are allocated.
void Compute_area_colors(ImageRec* area) {
  const int an = area->n_layers;
  if (an <= 0 || !area->combinations || !area->layers || !area->display_map) return;
  // A mixable area is shown with the inks of the image's layers of the same number; one that added
  // its own layers keeps its own inks. The levels and densities come from the area in both cases.
  const bool mix = area->area.mixable && Image.layers;
  // Layers beyond the image's are left out of the mix, but the combinations are still stepped
  // through by the area's full count an.
  const int built = std::min<int>(mix ? std::min<int>(Image.n_layers, an) : an, imagestore::kLayerMax);
  // One table shared by all calls, so two calls must not run at the same time.
  static uint8_t tab[imagestore::kLayerMax][256][3];
  for (int l = 0; l < built; ++l) {
    const LayerRec& ink = mix ? Image.layers[l] : area->layers[l];
    const int levels = std::clamp<int>(area->layers[l].levels, 1, 256);
    for (int v = 0; v < levels; ++v) {
      const double d = area->layers[l].density[v] / 255.0;
      // At density 255 the ink itself results, at density 0 plain white.
      tab[l][v][0] = static_cast<uint8_t>(ink.r * d + (1.0 - d) * 255);
      tab[l][v][1] = static_cast<uint8_t>(ink.g * d + (1.0 - d) * 255);
      tab[l][v][2] = static_cast<uint8_t>(ink.b * d + (1.0 - d) * 255);
    }
  }
  for (uint32_t i = 0; i < area->ncolors; ++i) {
    const uint8_t* q = area->combinations + static_cast<size_t>(i) * an;
    int R = tab[0][q[0]][0], G = tab[0][q[0]][1], B = tab[0][q[0]][2];
    for (int l = 1; l < built; ++l) {
      // The shift divides by 256, so multiplying by white is not neutral: 255 * 255 >> 8 is 254.
      // Skipping layers without a value keeps them from darkening the colour.
      if (q[l] == 0 || area->area.layer_ignored[l]) continue;
      R = (R * tab[l][q[l]][0]) >> 8;
      G = (G * tab[l][q[l]][1]) >> 8;
      B = (B * tab[l][q[l]][2]) >> 8;
    }
    // Only the colour bytes are renewed; what the top byte held is carried over.
    area->display_map[i] = (area->display_map[i] & 0xFF000000u) | Q_RGB(R, G, B);
  }
}

// Builds the new area in the record A[Next_area] and counts it only near the end, so a failure
// before that leaves the areas in use as they were. A result of 0 does not prove that an area was
// loaded: a file that cannot be opened, a bad header, damaged layers or a cancelled question
// return 0 too. Next_area tells the difference.
int Load_area(const char* path_in, int x, int y, int flags, int colorway) {
  if (!path_in || !AreaRoomLeft()) return -1;
  char path[imagestore::kPathBytes];
  std::snprintf(path, sizeof path, "%s", path_in);
  ImageRec* a = &A[Next_area];
  // Clearing the record first lets Abandon work on a half-loaded one, since whatever has not been
  // read yet is a null pointer.
  std::memset(static_cast<void*>(a), 0, sizeof(ImageRec));
  a->area.user_file = (flags & areas::LOAD_USER_FILE) ? 1 : 0;
  GetRepeatXY(&x, &y);
  a->area.pos_x = x;
  a->area.pos_y = y;
  a->area.spray = a->area.pattern = a->area.density = 255;
  // Stays -1 unless the edited image is indexed, where ConvertColors sets the real offset.
  a->area.index_offset = -1;
  XpfFile* f = XPFOpen(path, "r");
  if (!f) {
    Error(nullptr);
    return 0;
  }
  // A size class of 8 admits at most 1 << 7 = 128 colours. The upper half of the 256 values stays
  // free for the mask, and the transparency table below depends on that.
  const XpfImageHeader* h = f->header;
  // The header: a size class, sizes and a colour count the rest can trust.
  if (!h || !ZEF_ValidClass(h->size_class) || h->width <= 0 || h->height <= 0 ||
      h->width > imagestore::kMaxImageSide || h->height > imagestore::kMaxImageSide || h->colors == 0 ||
      h->colors > (1u << (h->size_class - 1))) {
    XPFClose(f);
    errno = ZEF_ERR_DAMAGED;
    Error(nullptr);
    return 0;
  }
  // The record begins with the same layout as the file header, so one copy sets its sizes, colour
  // count and bit depth. _Save_area copies it back the same way.
  std::memcpy(a, h, sizeof(XpfImageHeader));
  std::snprintf(a->path, sizeof a->path, "%s", path);
  a->area.user_file = (flags & areas::LOAD_USER_FILE) ? 1 : 0;
  if (Image.n_colorways > 0) {
    const int cw = XPFInquire(f, XPF_FIELD_COLORWAYS);
    // When the image has colorways a negative choice is refused, and so is one beyond the file's
    // own count if the file has any. Nothing has been allocated yet, so closing the file is
    // enough.
    if (colorway < 0 || (cw > 0 && colorway >= cw)) {
      XPFClose(f);
      errno = ZEF_ERR_USAGE;
      Error(nullptr);
      return -1;
    }
  }
  // Colour table: exactly the header's colours.
  ColorEntry* colors = nullptr;
  const int nc = XPFGetField(f, XPF_FIELD_COLORS, &colors);
  if (nc <= 0 || static_cast<uint32_t>(nc) != a->ncolors) {
    // The table does not belong to the record yet, so Abandon would miss it and it is freed here.
    if (nc > 0) XPFFree(&colors, XPF_FIELD_COLORS, nc);
    return Damaged(f, a, -1);
  }
  a->colors = colors;
  if (Image.image_type == IMG_TYPE_LAYERED || Image.n_layers > 0) {
    LayerRec* layers = nullptr;
    const int nl = XPFGetField(f, XPF_FIELD_LAYERS, &layers);
    if (nl < 0 || nl > imagestore::kLayerMax) {
      if (nl > 0) XPFFree(&layers, XPF_FIELD_LAYERS, nl);
      return Damaged(f, a, 0);
    }
    a->layers = layers;
    a->n_layers = static_cast<int16_t>(std::max(nl, 0));
    if (a->n_layers > 0) {
      // One byte per colour and layer, multiplied in 64 bits: 1000 colours in 6 layers need
      // exactly 6000 bytes, and both the stored size and the amount read must match.
      const int64_t want = static_cast<int64_t>(a->ncolors) * a->n_layers;
      a->combinations = static_cast<uint8_t*>(malloc_m(static_cast<size_t>(want)));
      if (XPFFieldBytes(f, XPF_FIELD_COMBINATIONS) != want ||
          XPFLoadField(f, XPF_FIELD_COMBINATIONS, a->combinations, want) != want)
        return Damaged(f, a, 0);
      // Keeps the level count within the 256 densities a layer holds.
      for (int l = 0; l < a->n_layers; ++l) a->layers[l].levels = static_cast<int16_t>(std::clamp<int>(a->layers[l].levels, 1, 256));
    }
  }
  if (a->image_type == 0) a->image_type = a->n_layers > 0 ? IMG_TYPE_LAYERED : IMG_TYPE_INDEXED;
  // A resolution below 1 pixel per mm is taken as the image's.
  if (!(a->resolution >= 1.0)) a->resolution = Image.resolution;
  bool resize = false;
  if (Image.resolution >= 1.0 && a->resolution != Image.resolution) {
    // The question is asked only if the scaled size, cut to whole pixels, differs from the present
    // one. At 12 against 10 pixels per mm, a width of 100 becomes 120 and the user is asked; a
    // ratio of 1.001 gives 100 again and passes silently.
    const double r = a->resolution / Image.resolution;
    if (static_cast<int64_t>(r * a->height) != a->height || static_cast<int64_t>(r * a->width) != a->width) {
      // Answer 0 cancels the load and 2 resizes; any other keeps the size in pixels.
      const int answer = Confirm("?", MSX[251], MSX[252], MSX[175], MSX[41], nullptr);
      if (answer == 0) {
        XPFClose(f);
        Abandon(a);
        return 0;
      }
      resize = answer == 2;
    }
  }
  OutlinePoint* outline = nullptr;
  const int np = XPFGetField(f, XPF_FIELD_OUTLINE, &outline);
  // n_outline is a 16-bit count, so a longer outline cannot be held.
  if (np < 0 || np > INT16_MAX) {
    if (np > 0) XPFFree(&outline, XPF_FIELD_OUTLINE, np);
    return Damaged(f, a, 0);
  }
  if (np > 0) {
    a->outline = outline;
    a->n_outline = static_cast<int16_t>(np);
  } else {
    // A file without an outline gets the rectangle through its last pixels: 100 x 50 ends at (99,
    // 49).
    RectOutline(a, a->width - 1, a->height - 1);
  }
  // Comes after the layers are read, because the conversion needs them and may replace them.
  if (ConvertColors(a, flags) != 0) {
    XPFClose(f);
    Abandon(a);
    return -1;
  }
  const size_t values = size_t{1} << a->rle_bits;
  a->area.subst_lists = static_cast<AreaSubstList**>(std::calloc(values * 2, sizeof(AreaSubstList*)));
  a->area.transparent = static_cast<uint8_t*>(std::calloc(values, 1));
  if (!a->area.subst_lists || !a->area.transparent) {
    XPFClose(f);
    Abandon(a);
    return -1;
  }
  // Values in the upper half are mask: with 8 bits, 128 to 255 are transparent from the start. The
  // loop below stays in the lower half, as the header check limits the colour count to it.
  std::memset(a->area.transparent + values / 2, 1, values / 2);
  if (a->n_layers > 0 && Image.n_layers > 0)
    for (uint32_t i = 0; i < a->ncolors; ++i) a->area.transparent[i] = static_cast<uint8_t>(is_transp(a, i));
  // Lists are made by the substitution dialog on first need.
  std::free(a->area.subst_lists);
  a->area.subst_lists = nullptr;
  XPFClose(f);
  // Called while Active_area still names the former area, whose outline is the one on the canvas.
  Area_HideBound();
  Display_mode = 1;
  Active_area = Next_area++;
  // Has to wait until the new area is the active one. The factor is the inverse of r above: 60
  // pixels at 20 per mm become 30 in an image of 10 per mm.
  if (resize) Resize_Area(static_cast<int>(a->height * (Image.resolution / a->resolution)),
                          static_cast<int>(a->width * (Image.resolution / a->resolution)));
  Area_refresh(1);
  Area_ShowBound();
  TraspTable(5);
  Gl.current_x = a->area.pos_x;
  Gl.current_y = a->area.pos_y;
  return 0;
}

int Convert_area(int) { return 1; }

namespace areas {
// Largest index array, in bytes, that Area_ConvertToXPF keeps between its passes. At 0 nothing is
// kept and the second pass reads the source again.
uint64_t import_kept_bytes = kKeptIndexBytes;
}

// Turns a foreign image into a native temporary file in two passes, since the colour count must be
// known before the header is written. On success it returns 1 and path, which must hold
// ZEF_DIALOG_PATH bytes, names the new file; on failure the user has been told, path is unchanged
// and it returns 0.
int Area_ConvertToXPF(char* path) {
  ZefFile* src = ZEF_Open(path, "r");
  if (!src) {
    Error(nullptr);
    return 0;
  }
  const ZefImageInfo* info = src->info;
  const int w = info->width, hgt = info->height;
  const bool layered = info->layers > 0 && info->layer_table && info->channels > 0;
  // An RGB source is stored as four layers, white and then three inks; a multi-channel one keeps
  // its own channels.
  const int channels = layered ? info->channels : 4;
  if (w <= 0 || hgt <= 0 || w > imagestore::kMaxImageSide || hgt > imagestore::kMaxImageSide ||
      channels > areas::kHashMaxChannels || (layered && info->layers != channels)) {
    ZEF_Close(src);
    errno = ZEF_ERR_DAMAGED;
    Error(nullptr);
    return 0;
  }
  char target[imagestore::kPathBytes];
  std::snprintf(target, sizeof target, "%s", OS_TempFile("area"));
  XpfFile* out = target[0] ? XPFOpen(target, "wp") : nullptr;
  if (!out) {
    Error(nullptr);
    ZEF_Close(src);
    return 0;
  }
  std::vector<LayerRec> layers(static_cast<size_t>(channels));
  for (int l = 0; l < channels; ++l) {
    LayerRec& L = layers[static_cast<size_t>(l)];
    std::memset(&L, 0, sizeof L);
    // White, cyan, magenta and yellow, given as RGB.
    static const uint8_t inks[4][3] = {{255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    if (layered) {
      L.r = info->layer_table[l].red;
      L.g = info->layer_table[l].green;
      L.b = info->layer_table[l].blue;
    } else {
      L.r = inks[l][0];
      L.g = inks[l][1];
      L.b = inks[l][2];
    }
    L.levels = 256;
    // Straight curves: level v has density v, so the percentages from the colour hash are used as
    // they are.
    for (int v = 0; v < 256; ++v) L.position[v] = L.density[v] = L.curve[v] = static_cast<uint8_t>(v);
  }
  int ok = 1;
  std::vector<uint8_t> line;
  std::vector<uint32_t> indices;
  try {
    // Wide enough for either reader, which delivers 3 bytes per pixel for RGB or one per channel.
    // A failed allocation only clears ok, so the common exit below still closes both files.
    line.resize(static_cast<size_t>(w) * std::max(channels, 3));
    indices.resize(static_cast<size_t>(w));
  } catch (...) {
    ok = 0;
    errno = ENOMEM;
  }
  if (ok && area_hash::h_alloc(channels) != 0) {
    ok = 0;
    errno = ENOMEM;
  }
  // The first pass's indices are kept for the second where they take no
  // more than kKeptIndexBytes: the source is then read and looked up once.
  std::unique_ptr<uint32_t[]> kept;
  // An image of 1000 x 1000 needs 4,000,000 bytes. If the allocation fails, kept stays null and
  // the second pass reads the source again.
  if (ok && static_cast<uint64_t>(w) * static_cast<uint64_t>(hgt) * sizeof(uint32_t) <= areas::import_kept_bytes)
    kept.reset(new (std::nothrow) uint32_t[static_cast<size_t>(w) * static_cast<size_t>(hgt)]);
  const uint64_t limit = std::min<uint64_t>(MAXCOLORSLIMIT, areas::kHashMaxColors);
  Progress(reinterpret_cast<intptr_t>(MSX[678]), 2 * static_cast<intptr_t>(hgt));
  // Pass 1 counts the colours, pass 2 writes the rows of indices.
  for (int pass = 0; pass < 2 && ok; ++pass) {
    // Pass 1 has now met every pixel, so h_col is final and the size class, colour table and
    // combinations can be written ahead of the rows.
    if (pass == 1) {
      XpfImageHeader hd{};
      hd.width = w;
      hd.height = hgt;
      hd.repeat_width = info->repeat_width;
      hd.repeat_height = info->repeat_height;
      hd.brick_shift = info->brick_shift;
      hd.drop_shift = info->drop_shift;
      hd.resolution = info->resolution;
      hd.pivot_x = info->pivot_x;
      hd.pivot_y = info->pivot_y;
      hd.colors = area_hash::h_col;
      const double one = 1.0;
      std::memcpy(hd.unused, &one, sizeof one);
      hd.size_class = static_cast<uint8_t>(ZEF_BestClass(area_hash::h_col));
      hd.image_type = IMG_TYPE_LAYERED;
      std::vector<ColorEntry> table(area_hash::h_col);
      for (uint32_t i = 0; i < area_hash::h_col; ++i) {
        const uint8_t* e = area_hash::h_cmap + static_cast<size_t>(i) * 4;
        if (!layered) {
          table[i] = {0, e[1], e[2], e[3]};
        } else {
          // A multi-channel source has no RGB: its colours come from the inks.
          int R = 255, G = 255, B = 255;
          // Mixing starts from white and multiplies in the inks from layer 1 on; layer 0 takes no
          // part.
          const uint8_t* q = area_hash::h_perc + static_cast<size_t>(i) * channels;
          for (int l = 1; l < channels; ++l) {
            const double d = q[l] / 255.0;
            R = (R * static_cast<int>(layers[l].r * d + (1.0 - d) * 255)) >> 8;
            G = (G * static_cast<int>(layers[l].g * d + (1.0 - d) * 255)) >> 8;
            B = (B * static_cast<int>(layers[l].b * d + (1.0 - d) * 255)) >> 8;
          }
          table[i] = {0, static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B)};
        }
      }
      if (XPFSetField(out, XPF_FIELD_HEADER, &hd, 1) != 0 ||
          XPFSetField(out, XPF_FIELD_COLORS, table.data(), static_cast<int>(table.size())) != 0 ||
          XPFSetField(out, XPF_FIELD_LAYERS, layers.data(), channels) != 0 ||
          XPFSetField(out, XPF_FIELD_COMBINATIONS, area_hash::h_perc, 1) != 0) {
        ok = 0;
        break;
      }
    }
    for (int row = 0; row < hgt && ok; ++row) {
      uint32_t* kept_row = kept ? kept.get() + static_cast<size_t>(row) * static_cast<size_t>(w) : nullptr;
      // A kept row goes straight to the output, without touching the source or the colour hash.
      if (pass == 1 && kept_row) {
        if (XPFWriteLine(out, kept_row) != 0) ok = 0;
        Progress(2, static_cast<intptr_t>(pass) * hgt + row);
        continue;
      }
      const int rc = layered ? ZEF_ReadMultiChannel(src, row, line.data()) : ZEF_ReadRGBLine(src, row, line.data());
      if (rc != 0) {
        ok = 0;
        break;
      }
      const size_t unit = layered ? static_cast<size_t>(channels) : 3;
      for (int i = 0; i < w; ++i) {
        const uint8_t* p = line.data() + static_cast<size_t>(i) * unit;
        // A pixel like the one before it has its index.
        if (i > 0 && std::memcmp(p, p - unit, unit) == 0) {
          indices[static_cast<size_t>(i)] = indices[static_cast<size_t>(i) - 1];
          continue;
        }
        const int64_t c = layered ? area_hash::h_addArea(p) : area_hash::h_add_rgb(p[0], p[1], p[2]);
        // A refused lookup and a colour count over the limit end alike, with the message for too
        // many colours. The break leaves only this row; the cleared ok stops the outer loops.
        if (c < 0 || static_cast<uint64_t>(c) >= limit) {
          ok = 0;
          errno = ZEF_ERR_LIMIT;
          break;
        }
        indices[static_cast<size_t>(i)] = static_cast<uint32_t>(c);
      }
      if (ok && kept_row) std::memcpy(kept_row, indices.data(), sizeof(uint32_t) * static_cast<size_t>(w));
      if (ok && pass == 1 && XPFWriteLine(out, indices.data()) != 0) ok = 0;
      Progress(2, static_cast<intptr_t>(pass) * hgt + row);
    }
  }
  Progress(0, 0);
  area_hash::h_free();
  ZEF_Close(src);
  const int saved_errno = errno;
  if (!ok) {
    XPFDiscard(out);
    unlink(target);
    if (saved_errno == ZEF_ERR_LIMIT) Error(MSX[679]);
    else {
      errno = saved_errno;
      Error(nullptr);
    }
    return 0;
  }
  // Closing can still fail, and then the file is not usable and is deleted.
  if (XPFClose(out) != 0) {
    Error(nullptr);
    unlink(target);
    return 0;
  }
  const size_t len = std::strlen(target);
  // The temporary name may be longer than the caller's buffer, so it is measured before the copy,
  // which includes the terminating zero.
  if (len >= ZEF_DIALOG_PATH) {
    unlink(target);
    errno = ENAMETOOLONG;
    Error(nullptr);
    return 0;
  }
  std::memcpy(path, target, len + 1);
  return 1;
}

// With add equal to 1 any image can be picked and its colours are added to the edited image;
// otherwise the dialog lists native files only and the area takes part in the image's own colours.
void Import_area(int add) {
  if (!AreaRoomLeft()) {
    SetFunction(Next_area > 0 ? 181 : 0, 0);
    return;
  }
  SetFunction(Next_area > 0 ? 181 : 0, 0);
  if (add == 1 && Image.n_colorways > 0) ZEF_OpenFileDialogOptions(2);
  char path[ZEF_DIALOG_PATH] = "";
  char folder[ZEF_DIALOG_PATH] = "";
  if (!ZEF_OpenFileDialog(MSX[243], path, folder, add == 1 ? nullptr : "*.xpf")) return;
  ZefFile* z = ZEF_Open(path, "r");
  if (!z) {
    Error(nullptr);
    return;
  }
  const bool native = std::strstr(z->info->format_name, "Velmora") != nullptr || z->info->format == ZEF_FORMAT_XPF;
  // Opened only to learn the format; the converter and the loader each open the file themselves.
  ZEF_Close(z);
  int flags = areas::LOAD_USER_FILE | (add == 1 ? areas::LOAD_ADD : 0);
  // The conversion replaces path with the name of the native copy, so the load below opens
  // whichever file applies.
  if (!native && !Area_ConvertToXPF(path)) return;
  Load_area(path, 0, 0, flags, ZEF_GetSelectedColorways());
  SetFunction(181, 0);
}

// Writes the area to target, taking header, colours, layers and outline from the record and the
// pixel rows from the file at a->path. Colours changed in memory are therefore saved with it. The
// record itself is not changed; Save_area decides whether it moves to the new file. Returns 0, or
// nonzero after the error was shown.
int _Save_area(ImageRec* a, const char* target) {
  Progress(reinterpret_cast<intptr_t>(MSX[340]), -static_cast<intptr_t>(a->height));
  XpfFile* in = XPFOpen(a->path, "r");
  XpfFile* out = in ? XPFOpen(target, "w") : nullptr;
  int failed = out ? 0 : 1;
  if (!failed) {
    XpfImageHeader hd;
    std::memcpy(&hd, a, sizeof hd);
    failed = XPFSetField(out, XPF_FIELD_HEADER, &hd, 1) != 0 ||
             XPFSetField(out, XPF_FIELD_COLORS, a->colors, static_cast<int>(a->ncolors)) != 0;
    if (!failed && a->n_layers > 0 && a->layers && a->combinations)
      failed = XPFSetField(out, XPF_FIELD_LAYERS, a->layers, a->n_layers) != 0 ||
               XPFSetField(out, XPF_FIELD_COMBINATIONS, a->combinations, 1) != 0;
    if (!failed && a->n_outline > 0 && a->outline)
      failed = XPFSetField(out, XPF_FIELD_OUTLINE, a->outline, a->n_outline) != 0;
  }
  std::vector<uint8_t> row(static_cast<size_t>(a->width) * 3 + 16);
  for (int r = 0; r < a->height && !failed; ++r) {
    // Rows are passed on in packed form, without being decoded. A nonzero answer from Progress
    // means the user stopped, which counts as a failure.
    const int bytes = XPFReadPackedLine(in, r, row.data());
    if (bytes < 0 || XPFWritePackedLine(out, row.data(), bytes) != 0) failed = 1;
    else if (Progress(2, r)) {
      errno = ZEF_STOPPED;
      failed = 1;
    }
  }
  // The clean-up calls may change errno, so the cause is put aside here, and again before the
  // source is closed, for the message at the end.
  const int saved = errno;
  if (failed) {
    // The target stays as it was.
    XPFDiscard(out);
    errno = saved;
  } else if (XPFClose(out) != 0) {
    failed = 1;
  }
  const int after = errno;
  XPFClose(in);
  Progress(0, 0);
  if (failed) {
    errno = after;
    Error(nullptr);
  }
  return failed;
}

void Save_area() {
  ImageRec* a = GetActiveArea();
  if (a == &Image) {
    ToolNotAvailable(MSX[253]);
    return;
  }
  char path[ZEF_DIALOG_PATH] = "";
  char folder[ZEF_DIALOG_PATH] = "";
  int format = 0, option = 0;
  if (!ZEF_SaveFileDialog(MSX[253], path, &format, &option, folder, "*.xpf")) return;
  // An area from the user's own file is saved as a copy and stays tied to its old file. Choosing
  // that same file does nothing, as it would be source and target at once.
  if (a->area.user_file) {
    if (std::strcmp(path, a->path) == 0) return;
    _Save_area(a, path);
    return;
  }
  if (_Save_area(a, path) == 0) {
    // The temporary file goes only after the save has succeeded, while a->path still names it;
    // from then on the saved file is the user's and is kept.
    unlink(a->path);
    std::snprintf(a->path, sizeof a->path, "%s", path);
    a->area.user_file = 1;
  }
}

// Puts the active area on another file after a transform, renewing only the header, the outline
// and the path. Colours and the tables sized by the bit depth stay, which is why the new file must
// have the same size class. The position is the caller's business: Strech_Area sets it beforehand
// and restores it if this returns -1.
int Reload_Area(const char* path, int user_file) {
  ImageRec* a = GetActiveArea();
  if (a == &Image) return -1;
  XpfFile* f = XPFOpen(path, "r");
  if (!f || !f->header || !ZEF_ValidClass(f->header->size_class) || f->header->size_class != a->rle_bits) {
    XPFClose(f);
    Error(nullptr);
    return -1;
  }
  std::memcpy(a, f->header, sizeof(XpfImageHeader));
  // The outline is taken off the canvas before its points are freed. The caller shows the new one,
  // as Strech_Area does.
  Area_HideBound();
  XPFFree(&a->outline, XPF_FIELD_OUTLINE, a->n_outline);
  a->n_outline = 0;
  OutlinePoint* pts = nullptr;
  const int np = XPFGetField(f, XPF_FIELD_OUTLINE, &pts);
  if (np > 0 && np <= INT16_MAX) {
    a->outline = pts;
    a->n_outline = static_cast<int16_t>(np);
  } else {
    if (np > 0) XPFFree(&pts, XPF_FIELD_OUTLINE, np);
    RectOutline(a, a->width, a->height);
  }
  // A temporary file is deleted once replaced, but not when it is the very file just loaded. This
  // must come before a->path is overwritten.
  if (!a->area.user_file && std::strcmp(a->path, path) != 0) unlink(a->path);
  std::snprintf(a->path, sizeof a->path, "%s", path);
  // With 0 the new file is itself a temporary, to be deleted at the next replacement.
  a->area.user_file = static_cast<uint8_t>(user_file);
  XPFClose(f);
  UpdateDisplay(0);
  Area_refresh(1);
  return 0;
}
