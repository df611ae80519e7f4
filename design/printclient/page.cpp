// Page raster: a band of 32-bit colour words of a printed page with the few
// drawing operations the page layouts need (fill, text in the print font,
// one-colour icon), a clip rectangle and the 270-degree turn. Owns the print
// font face (loaded by the first raster, kept until the program ends); the
// rasters belong to whoever allocated them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "design/printclient/printclient.h"
#include "platform/platform.h"

// Null selects the font inside the application bundle. A new value takes effect at the next
// PAGE_Alloc, the one place that calls LoadPrintFont.
const char* PAGE_FontPath = nullptr;

namespace {

FT_Library FontLib = nullptr;
// Null while no font could be opened; PAGE_DrawText then draws nothing.
FT_Face PAGE_Face = nullptr;
// The font file last tried: a file is opened once, and again only when the
// font's path has changed since.
char FontTried[1024] = "";

void LoadPrintFont() {
  char path[1024];
  if (PAGE_FontPath)
    snprintf(path, sizeof path, "%s", PAGE_FontPath);
  else
    snprintf(path, sizeof path, "%s/%s/Print.ttf", OS_GetPathName(OS_PATH_BUNDLE_FOLDER),
             "VelmoraX.app/Contents/Resources/fonts");
  if (std::strcmp(path, FontTried) == 0) return;
  // Noted before the file is opened, so a font that fails is not tried again for each new raster.
  std::memcpy(FontTried, path, sizeof FontTried);
  // The old face goes before the new one is opened, so after a failed change there is no text at
  // all rather than text in the former font.
  if (PAGE_Face) {
    FT_Done_Face(PAGE_Face);
    PAGE_Face = nullptr;
  }
  if (!FontLib && FT_Init_FreeType(&FontLib) != 0) {
    FontLib = nullptr;
    return;
  }
  if (FT_New_Face(FontLib, path, 0, &PAGE_Face) != 0) {
    PAGE_Face = nullptr;
    return;
  }
  // FreeType selects a Unicode map by itself when the font has one; without any selected map,
  // character lookups would find no glyphs.
  if (!PAGE_Face->charmap) FT_Select_Charmap(PAGE_Face, FT_ENCODING_APPLE_ROMAN);
}

// Cuts a rectangle by the clip (page coordinates) and the raster (after the
// offset); false when nothing is left. skip_x / skip_y: columns and rows cut
// at the left and top.
bool Cut(const PageRec* p, int* x, int* y, int* w, int* h, int* skip_x = nullptr,
         int* skip_y = nullptr) {
  int x0 = *x, y0 = *y;
  // The far edges are summed in 64 bits because x + w may exceed an int.
  long long x1 = static_cast<long long>(*x) + *w, y1 = static_cast<long long>(*y) + *h;
  // A clip width of 0 means no clip, which is the state of a new raster. A clip with a width but a
  // height of 0 lets nothing through.
  if (p->clip_w != 0) {
    x0 = std::max(x0, p->clip_x);
    y0 = std::max(y0, p->clip_y);
    x1 = std::min<long long>(x1, static_cast<long long>(p->clip_x) + p->clip_w);
    y1 = std::min<long long>(y1, static_cast<long long>(p->clip_y) + p->clip_h);
  }
  // From page to raster coordinates. With offset_y 200, a rectangle at y 190 of height 20 spans
  // -10 to 10 in the raster: rows 0 to 9 remain and skip_y is 10.
  long long rx0 = std::max<long long>(x0 - static_cast<long long>(p->offset_x), 0);
  long long ry0 = std::max<long long>(y0 - static_cast<long long>(p->offset_y), 0);
  long long rx1 = std::min<long long>(x1 - p->offset_x, p->width);
  long long ry1 = std::min<long long>(y1 - p->offset_y, p->height);
  if (rx1 - rx0 < 1 || ry1 - ry0 < 1) return false;
  // The skips need the caller's original x and y, so they are taken before those are overwritten.
  // When the result is false, the arguments are unchanged.
  if (skip_x) *skip_x = static_cast<int>(rx0 + p->offset_x - *x);
  if (skip_y) *skip_y = static_cast<int>(ry0 + p->offset_y - *y);
  *x = static_cast<int>(rx0);
  *y = static_cast<int>(ry0);
  *w = static_cast<int>(rx1 - rx0);
  *h = static_cast<int>(ry1 - ry0);
  return true;
}

}  // namespace

// The zeroed record starts without offset, clip or turn, but the pixels are uninitialised, so the
// caller must clear or fill them. Returns null for a negative size or when memory runs out;
// PAGE_Free releases the result.
PageRec* PAGE_Alloc(int width, int height) {
  LoadPrintFont();
  if (width < 0 || height < 0) return nullptr;
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* p = static_cast<PageRec*>(calloc(1, sizeof(PageRec)));
  if (!p) return nullptr;
  // At least one word is requested, since malloc(0) may return null and an empty raster would then
  // look like a failure.
  p->pixels = static_cast<uint32_t*>(malloc(std::max<size_t>(n, 1) * sizeof(uint32_t)));
  if (!p->pixels) {
    free(p);
    return nullptr;
  }
  p->width = width;
  p->height = height;
  return p;
}

void PAGE_Free(PageRec* page) {
  if (!page) return;
  free(page->pixels);
  free(page);
}

// Sets the page point that falls on the raster's first pixel, so one layout can be drawn band by
// band with the same coordinates.
void PAGE_Offset(PageRec* page, int x, int y) {
  page->offset_x = x;
  page->offset_y = y;
}

// The clip is compared with coordinates that are already turned, so on a turned page it must be
// given in turned coordinates. Width 0 removes it.
void PAGE_SetClip(PageRec* page, int x, int y, int width, int height) {
  page->clip_x = x;
  page->clip_y = y;
  page->clip_w = width;
  page->clip_h = height;
}

// Fills and text react to 270 alone; other angles draw unturned. PAGE_DrawIcon ignores this
// setting and goes by its own angle argument.
void PAGE_Rotate(PageRec* page, int angle, int page_width, int page_height) {
  page->angle = angle;
  page->turned_width = page_width;
  page->turned_height = page_height;
}

// Covers the whole raster, whatever the clip and offset.
void PAGE_Clear(PageRec* page, uint32_t color) {
  std::fill_n(page->pixels, static_cast<size_t>(page->width) * page->height, color);
}

void PAGE_FillRect(PageRec* page, int x, int y, int w, int h, uint32_t color) {
  if (page->angle == 270) {
    // The turn maps page y to a distance from the right edge and page x to a row. With
    // turned_width 1000, a 300 by 50 rectangle at (10, 20) becomes 50 by 300 at (930, 10).
    int nx = page->turned_width - y - h, ny = x;
    x = nx;
    y = ny;
    std::swap(w, h);
  }
  if (!Cut(page, &x, &y, &w, &h)) return;
  for (int j = 0; j < h; ++j)
    std::fill_n(page->pixels + static_cast<size_t>(y + j) * page->width + x, w, color);
}

// Takes page coordinates after any turn and does not apply the clip; a point outside the raster
// gives null.
uint32_t* PAGE_GetPointer(PageRec* page, int x, int y) {
  long long rx = static_cast<long long>(x) - page->offset_x;
  long long ry = static_cast<long long>(y) - page->offset_y;
  if (rx < 0 || ry < 0 || rx >= page->width || ry >= page->height) return nullptr;
  return page->pixels + ry * page->width + rx;
}

// Unlike PAGE_GetPointer this checks nothing: y must lie from offset_y to offset_y + height - 1.
// The result is the first pixel of the raster row, whatever offset_x is.
uint32_t* PAGE_GetLine(PageRec* page, int y) {
  return page->pixels + static_cast<size_t>(y - page->offset_y) * page->width;
}

void PAGE_DrawText(PageRec* page, int size, const char* text, int x, int y, uint32_t color,
                   int angle) {
  if (!PAGE_Face || !text || size <= 0) return;
  // Moves the given point to the baseline that FreeType draws from. At angle 0, size 40 and y 100
  // put the baseline at 130.
  switch (angle) {
    case 0: y += 3 * size / 4; break;
    case 90: x += 3 * size / 4; break;
    case 180: y -= size; break;
    case 270: x -= size; break;
    default: break;
  }
  // The turn follows the baseline shift and replaces the caller's angle, so text on a turned page
  // runs down the raster.
  if (page->angle == 270) {
    int nx = page->turned_width - y, ny = x;
    x = nx;
    y = ny;
    angle = 270;
  }
  x -= page->offset_x;
  y -= page->offset_y;
  if (FT_Set_Pixel_Sizes(PAGE_Face, 0, static_cast<FT_UInt>(size)) != 0) return;
  double a = angle / 57.2957795132;
  FT_Matrix m;
  // FreeType's matrix is in 16.16 fixed point, where 65536 is 1.0, and its y axis points up.
  m.xx = static_cast<FT_Fixed>(cos(a) * 65536);
  m.xy = static_cast<FT_Fixed>(-sin(a) * 65536);
  m.yx = static_cast<FT_Fixed>(sin(a) * 65536);
  m.yy = static_cast<FT_Fixed>(cos(a) * 65536);
  FT_Vector pen = {0, 0};
  const uint8_t cr = color & 0xFF, cg = (color >> 8) & 0xFF, cb = (color >> 16) & 0xFF;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    FT_Set_Transform(PAGE_Face, &m, &pen);
    FT_UInt index = FT_Get_Char_Index(PAGE_Face, *s);
    // A character the font lacks is tried in the other case, such as 'A' for 'a'. If that is
    // missing too, index 0 draws the font's missing-glyph shape.
    if (index == 0) {
      int other = (*s >= 'a' && *s <= 'z') ? *s - 32 : (*s >= 'A' && *s <= 'Z') ? *s + 32 : *s;
      index = FT_Get_Char_Index(PAGE_Face, static_cast<FT_ULong>(other));
    }
    if (FT_Load_Glyph(PAGE_Face, index, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = PAGE_Face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    // Bitmap rectangle in page coordinates, cut by the clip and the raster.
    int bx = x + g->bitmap_left + page->offset_x, by = y - g->bitmap_top + page->offset_y;
    int cx = bx, cy = by, cw = static_cast<int>(bm.width), ch = static_cast<int>(bm.rows);
    int sx = 0, sy = 0;
    // A space has an empty bitmap, so Cut returns false and just the pen moves on.
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && Cut(page, &cx, &cy, &cw, &ch, &sx, &sy)) {
      for (int j = 0; j < ch; ++j) {
        const uint8_t* src = bm.buffer + static_cast<long>(j + sy) * bm.pitch + sx;
        uint8_t* dst = reinterpret_cast<uint8_t*>(page->pixels + static_cast<size_t>(cy + j) * page->width + cx);
        for (int i = 0; i < cw; ++i, dst += 4) {
          // The glyph's coverage is the weight: 0 leaves the pixel, 255 replaces it, and 128 turns
          // a channel of 255 under colour 0 into 127. The fourth byte of the pixel is left alone.
          unsigned c = src[i];
          if (!c) continue;
          dst[0] = static_cast<uint8_t>((c * cr + (255 - c) * dst[0]) / 255);
          dst[1] = static_cast<uint8_t>((c * cg + (255 - c) * dst[1]) / 255);
          dst[2] = static_cast<uint8_t>((c * cb + (255 - c) * dst[2]) / 255);
        }
      }
    }
    // The advance is already rotated, so adding both parts follows the text direction. The pen
    // enters the next glyph through FT_Set_Transform, which is why x and y stay fixed.
    pen.x += g->advance.x;
    pen.y += g->advance.y;
  }
}

void PAGE_DrawIcon(PageRec* page, int x, int y, int icon_w, int icon_h, int width, int height,
                   uint32_t color, int angle, const uint8_t* bits) {
  if (width <= 0 || height <= 0 || icon_w <= 0 || icon_h <= 0) return;
  // Sizes are passed as for the upright icon. Every nonzero angle gives the same quarter turn.
  if (angle != 0) {
    std::swap(width, height);
    std::swap(icon_w, icon_h);
  }
  const double sx = static_cast<double>(icon_w) / width, sy = static_cast<double>(icon_h) / height;
  int cx = x, cy = y, cw = width, ch = height, skip_x = 0, skip_y = 0;
  if (!Cut(page, &cx, &cy, &cw, &ch, &skip_x, &skip_y)) return;
  for (int j = 0; j < ch; ++j) {
    uint32_t* row = page->pixels + static_cast<size_t>(cy + j) * page->width + cx;
    // Adding the skipped rows keeps the sampling of the uncut icon, so an icon split between two
    // bands joins without a shift.
    int v = static_cast<int>((j + skip_y) * sy);
    for (int i = 0; i < cw; ++i) {
      int u = static_cast<int>((i + skip_x) * sx);
      int bit;
      // Rows are packed eight pixels to a byte, lowest bit first, so the stored width must be a
      // multiple of 8. Upright, width 16 with u 10 and v 3 reads byte 7, bit 2. Turned, icon_h
      // holds the stored width and the left column shows the stored bottom row: a 16 by 8 icon at
      // u 0, v 10 reads byte 15, bit 2.
      if (angle == 0)
        bit = (bits[v * (icon_w / 8) + u / 8] >> (u % 8)) & 1;
      else
        bit = (bits[(icon_w - u - 1) * (icon_h / 8) + v / 8] >> (v % 8)) & 1;
      if (bit) row[i] = color;
    }
  }
}
