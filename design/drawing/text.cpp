// The text tool: a line of text on a baseline of two points, written with an
// outline font of the font registry through FreeType at the baseline's angle.
// Glyph coverage becomes the current colour on bilevel and indexed images, a
// blend towards the current grey on grey images and new level combinations on
// layered images; protected colours and mask bits stay. Each write is one
// undo step; the preview follows on the display while the line is edited.
#include "design/drawing/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/drawing/spanwrite.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/globals.h"
#include "design/shell/shell_services.h"
#include "design/shell/shellui.h"
#include "design/shell/view.h"
#include "msgcat/macroman.h"
#include "msgcat/msgcat.h"
#include "numeric/numeric.h"

using namespace imagestore;

extern FT_Face face;  // the font registry's open face

// Shared by the whole tool: the TXT_ functions edit it, and TXT_Render reads its text and baseline
// for both the preview and the write.
TextState Txt;
int (*DW_FontsPanel)(int code) = nullptr;

namespace {

// Set by ZK_DrawText before the glyphs are written and read by LayeredValue for full cover; the
// preview asks q_currentcolor_combination instead.
uint32_t reserve_index = 0;  // the current colour's combination (layered reserve mode)

bool Layered() { return Image.n_layers > 0 && Image.layers && Image.combinations; }
bool Dithered() { return Image.image_type == IMG_TYPE_BILEVEL || Image.image_type == IMG_TYPE_INDEXED; }

// The Unicode character of a Mac Roman byte.
unsigned MacRomanToUnicode(unsigned char c) {
  if (c < 128) return c;
  const char in[2] = {static_cast<char>(c), 0};
  unsigned char out[8] = {};
  if (XwMacRomanToUtf8(in, reinterpret_cast<char*>(out), sizeof out) == 0) return 0;
  if (out[0] < 0x80) return out[0];
  // Two-byte form: byte 0x8E (e acute) arrives as C3 A9, so (3 << 6) | 0x29 = 0xE9.
  if ((out[0] & 0xE0) == 0xC0) return ((out[0] & 0x1Fu) << 6) | (out[1] & 0x3Fu);
  // Three-byte form: the bullet, E2 80 A2, gives 0x2000 | 0x22 = 0x2022. Longer forms fall through
  // to 0.
  if ((out[0] & 0xF0) == 0xE0) return ((out[0] & 0x0Fu) << 12) | ((out[1] & 0x3Fu) << 6) | (out[2] & 0x3Fu);
  return 0;
}

// Coverage of glyph pixel (column, row).
int Cover(const TextGlyph& g, int column, int row, int density, int antialias) {
  // Rows are pitch bytes apart, which can be more than the width needs because of padding.
  const uint8_t* line = g.buffer + static_cast<size_t>(row) * g.pitch;
  // Eight pixels to a byte, leftmost in the high bit: column 10 tests 0x20 in byte 1.
  if (g.mono) return (line[column / 8] & (0x80 >> (column % 8))) ? density : 0;
  // Smoothed coverage is scaled by density (128 at density 128 gives 64); otherwise it is cut at
  // 128 to all or nothing.
  return antialias ? line[column] * density / 255 : (line[column] >= 128 ? density : 0);
}

// LayeredCombination mixes on this position scale and returns to a level through q_int_tone.
int Pos(int L, int level) { return Image.layers[L].position[std::clamp(level, 0, 255)]; }

// The layered rules: the combination q of old value old under cover (a full
// cover in reserve mode: the current colour's own combination).
void LayeredCombination(uint32_t old, int cover, uint8_t* q) {
  const int n = Image.n_layers;
  if (Dw.settings.reserve && cover >= 255) {
    q_currentcolor_combination(q);
    return;
  }
  // Starting from the old combination keeps the level of each layer that the loop skips. An index
  // beyond the colour table falls back to combination 0.
  std::memcpy(q, Image.combinations + static_cast<size_t>(old < Image.ncolors ? old : 0) * n, static_cast<size_t>(n));
  // In reserve mode layer 0 is left out, so partial cover keeps its old level, while unselected
  // layers above it fade towards position 0.
  for (int L = Dw.settings.reserve ? 1 : 0; L < n; ++L) {
    const int b = Pos(L, q[L]);
    int t;
    // With cover 128, tone 200 and old position 50: (25600 + 6350) / 255 = 125.
    if (Dw.selected[L]) t = (cover * Dw.tones[L] + (255 - cover) * b) / 255;
    else if (Dw.settings.reserve) t = (255 - cover) * b / 255;
    else continue;
    q[L] = q_int_tone[L][std::min(t, 255)];
  }
}

// Q_AddColor may enlarge the colour table, so a caller holding a row of pixel values must check
// RLE_CHANGED afterwards, as ZK_DrawText_WriteBitmap does.
uint32_t LayeredValue(uint32_t old, int cover) {
  if (Dw.settings.reserve && cover >= 255) return reserve_index;
  uint8_t q[kLayerMax];
  LayeredCombination(old, cover, q);
  return Q_AddColor(q);
}

// The display colour of the combination the write would give the image
// point behind display pixel (X, Y), without adding it to the colour table;
// false where no image point lies behind it.
bool LayeredPreviewColour(int X, int Y, int cover, uint32_t* colour) {
  int fx = X, fy = Y;
  GetRealXY(&fx, &fy);
  // Folding comes before the bounds test, so that points in repeated tiles count as image points.
  if (Image.repeat_view) GetRepeatXY(&fx, &fy);
  if (fx < 0 || fy < 0 || fx >= Image.width || fy >= Image.height) return false;
  const uint32_t v = RLE_GetPixel(&Image, fy, fx);
  // Also false for protected colours: the preview leaves them alone just as the write does.
  if (SL_Protected(v)) return false;
  uint8_t q[kLayerMax];
  // The mask bit has to go first, since the value indexes the combinations.
  LayeredCombination(v & RLE_size->index_mask, cover, q);
  int r = 0, g = 0, b = 0;
  Q_ComputeColor(q, Q_ALL_SELECTED, &r, &g, &b);
  *colour = Q_RGB(r, g, b);
  return true;
}

// The new value (no mask bit) of a pixel of value old under cover.
uint32_t TextValue(uint32_t old, int cover) {
  // No blending here: the pixel takes the whole colour, and cover has only decided, in the caller,
  // whether it is touched at all.
  if (Dithered()) return Dw.color;
  if (Image.image_type == IMG_TYPE_GREYS)
    return static_cast<uint32_t>((cover * Dw.settings.density + (255 - cover) * static_cast<int>(old)) / 255);
  if (Layered()) return LayeredValue(old, cover);
  return old;
}

// Saves the sub-lines of columns x0 .. x1 of row y to the open undo step.
void SaveRow(int y, int x0, int x1) {
  // Both end sub-lines are included even if the glyph covers them only in part. This must run
  // before the row is written, or undo would store the new pixels.
  for (int s = x0 >> kSubLineShift; s <= x1 >> kSubLineShift; ++s) U_StoreImage(y, s, 0);
}

// TXT_Render hands its sink only a position and a glyph, so ZK_DrawText passes the remaining
// settings through these variables.
int write_density = 255, write_antialias = 0;
void WriteSink(int x, int y, const TextGlyph& g) { ZK_DrawText_WriteBitmap(x, y, g, write_density, write_antialias); }

// Set by ZK_DrawText just before it renders the preview; layered images compute a colour per pixel
// and don't use it.
uint32_t preview_colour = 0;
int preview_density = 255, preview_antialias = 0;

// Blends one glyph into the current overlay level in blocks of m x m.
void PreviewSink(int x, int y, const TextGlyph& g) {
  const int m = std::max<int>(Gl.magnification, 1);
  uint32_t* level = Canvas[std::clamp<int>(Gl.overlay_level, 0, view::kMaxOverlayLevels - 1)];
  if (!level) return;
  // Back from display pixels to whole blocks: at m = 4, x = 42 gives block 10, drawn from display
  // column 40.
  const int cx = x / m, cy = y / m;
  const bool layered = Layered();
  for (int r = 0; r < g.rows; ++r) {
    const int Y = (cy + r) * m;
    if (Y < 0) continue;
    if (Y >= SCRY) break;
    for (int c = 0; c < g.width; ++c) {
      const int X = (cx + c) * m;
      if (X < 0) continue;
      if (X >= SCRX) break;
      const int cover = Cover(g, c, r, preview_density, preview_antialias);
      if (cover <= 0) continue;
      if (layered) {
        uint32_t colour = 0;
        if (!LayeredPreviewColour(X, Y, cover, &colour)) continue;
        // The colour is already the mixed result, so it replaces the overlay pixel instead of
        // being blended again.
        for (int dy = 0; dy < m && Y + dy < SCRY; ++dy)
          for (int dx = 0; dx < m && X + dx < SCRX; ++dx) level[static_cast<size_t>(Y + dy) * SCRX + X + dx] = colour;
        continue;
      }
      for (int dy = 0; dy < m && Y + dy < SCRY; ++dy)
        for (int dx = 0; dx < m && X + dx < SCRX; ++dx) {
          uint32_t& p = level[static_cast<size_t>(Y + dy) * SCRX + X + dx];
          uint32_t out = 0;
          // Blends the three 8-bit channels separately; the top byte of the result stays 0.
          for (int k = 0; k < 24; k += 8) {
            const int a = (preview_colour >> k) & 255, o = (p >> k) & 255;
            out |= static_cast<uint32_t>((cover * a + (255 - cover) * o) / 255) << k;
          }
          p = out;
        }
    }
  }
}

}  // namespace

// Text byte 1 with length 0 is the placeholder state, which TXT_Render still draws as one
// character.
void TXT_Reset() {
  Txt = TextState{};
  Txt.height = 100;
  Txt.unit = 1;
  Txt.text[0] = 1;
}

// Starts a new line but keeps the height and baseline. Returns LoadFont's result, where 0 makes
// FontsPanel(3) fail and DwText give up.
int TXT_Open() {
  Txt.text[0] = 1;  // the placeholder, drawn as the missing-glyph box
  Txt.text[1] = 0;
  Txt.length = 0;
  if (Txt.height < 1) Txt.height = 100;
  Txt.antialias = Dithered() ? 0 : 1;
  return LoadFont();
}

int TXT_Key(int key) {
  if (key == 512) {
    if (Txt.length == 0) return TXT_IGNORED;
    // Emptying the line leaves byte 0 in front, not the placeholder's 1; TXT_Render still draws
    // that one character.
    Txt.text[--Txt.length] = 0;
    return TXT_OK;
  }
  if (key < 32 || key > 255) return TXT_IGNORED;
  // The buffer needs room for TXT_MAX characters and the closing zero written below.
  if (Txt.length >= TXT_MAX) return TXT_REFUSED;
  // With length 0 the first key overwrites the placeholder.
  Txt.text[Txt.length++] = static_cast<char>(key);
  Txt.text[Txt.length] = 0;
  return TXT_OK;
}

int TXT_SetHeight(long pixels) {
  // Checked as a long before narrowing, so a huge entry can't wrap into range; a bad value leaves
  // the height unchanged.
  if (pixels < 1 || pixels > TXT_HEIGHT_MAX) return TXT_IGNORED;
  Txt.height = static_cast<int>(pixels);
  return TXT_OK;
}

int TXT_SetFamily(int index) {
  if (index < 0) return TXT_IGNORED;
  // An index past the last font keeps the current one, though the style is still reset and the
  // font reloaded.
  if (index < NumFonts) CurrentFont = index;
  CurrentStyle = 0;
  LoadFont();
  return TXT_OK;
}

int TXT_StyleCount() {
  // With no valid font the count is 0, which makes TXT_SetStyle ignore every index.
  if (CurrentFont < 0 || CurrentFont >= NumFonts) return 0;
  return std::min<int>(Fonts[CurrentFont].count, TXT_STYLES_MAX);
}

int TXT_SetStyle(int index) {
  if (index < 0 || index >= TXT_StyleCount()) return TXT_IGNORED;
  CurrentStyle = index;
  LoadFont();
  return TXT_OK;
}

int TXT_Grab(int x, int y) {
  // Both ends are saved whichever is grabbed, because TXT_Drag computes from these positions.
  // Where the two radii overlap, the start wins.
  Txt.saved[0] = Txt.base[0];
  Txt.saved[1] = Txt.base[1];
  if (ddist(x, y, Txt.base[0].x, Txt.base[0].y) <= TXT_GRAB_RADIUS) Txt.grab = TXT_GRAB_START;
  else if (ddist(x, y, Txt.base[1].x, Txt.base[1].y) <= TXT_GRAB_RADIUS) Txt.grab = TXT_GRAB_END;
  else Txt.grab = TXT_GRAB_BOTH;
  return Txt.grab;
}

void TXT_Drag(int px, int py, int x, int y) {
  const int dx = x - px, dy = y - py;
  for (int k = 0; k < 2; ++k) {
    // Bit 1 moves the start and bit 2 the end, so a grab of 3 moves both.
    if (!(Txt.grab & (k + 1))) continue;
    // Measured from the press, not the last motion: pressing at (10, 10) and moving to (15, 12)
    // takes a saved (100, 50) to (105, 52) however many events came between.
    Txt.base[k].x = Txt.saved[k].x + dx;
    Txt.base[k].y = Txt.saved[k].y + dy;
  }
}

unsigned TXT_GlyphIndex(unsigned char c) {
  if (!face) return 0;
  // An Apple Roman charmap is indexed by the Mac byte itself; other charmaps get the Unicode
  // value.
  const bool roman = face->charmap && face->charmap->encoding == FT_ENCODING_APPLE_ROMAN;
  unsigned code = roman ? c : MacRomanToUnicode(c);
  unsigned index = FT_Get_Char_Index(face, code);
  // For fonts with letters of one case only: a missing "a" is tried as "A". If that fails too,
  // index 0 selects the missing-glyph box.
  if (index == 0 && c < 128 && std::isalpha(c)) {
    const unsigned other = std::isupper(c) ? std::tolower(c) : std::toupper(c);
    index = FT_Get_Char_Index(face, other);
  }
  return index;
}

// Passes each glyph with pixels to the sink and returns how many there were. Here m is the display
// size of one glyph pixel, 1 when writing to the image. The sink must use the bitmap during the
// call, since loading the next glyph reuses the slot.
int TXT_Render(int ox, int oy, int size, int m, int antialias, void (*sink)(int x, int y, const TextGlyph& glyph)) {
  if (!face || !sink) return 0;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::clamp(size, 1, TXT_HEIGHT_MAX))) != 0) return 0;
  // Image y grows downwards and FreeType's upwards, hence the minus: a baseline from (0, 0) to
  // (10, -10) gives 45 degrees. Two equal points give a horizontal line.
  const double a = std::atan2(-static_cast<double>(Txt.base[1].y - Txt.base[0].y),
                              static_cast<double>(Txt.base[1].x - Txt.base[0].x));
  FT_Matrix matrix;
  // FreeType matrices are 16.16 fixed point, so 65536 stands for 1.0.
  matrix.xx = static_cast<FT_Fixed>(std::cos(a) * 65536);
  matrix.xy = static_cast<FT_Fixed>(-std::sin(a) * 65536);
  matrix.yx = static_cast<FT_Fixed>(std::sin(a) * 65536);
  matrix.yy = static_cast<FT_Fixed>(std::cos(a) * 65536);
  FT_Vector pen{0, 0};
  const int n = Txt.length > 0 ? Txt.length : 1;  // the placeholder alone
  int drawn = 0;
  for (int i = 0; i < n; ++i) {
    // Set anew for each glyph because the pen has moved. The pen is in 1/64 pixel, which keeps
    // rounding from adding up along the line.
    FT_Set_Transform(face, &matrix, &pen);
    const unsigned index = TXT_GlyphIndex(static_cast<unsigned char>(Txt.text[i]));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | (antialias ? 0 : FT_LOAD_TARGET_MONO)) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // A space has no bitmap and skips the sink, but the pen still advances below.
    if (bm.buffer && bm.pitch > 0 && bm.width > 0 && bm.rows > 0) {
      const TextGlyph g{static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch, bm.buffer,
                        bm.pixel_mode == FT_PIXEL_MODE_MONO ? 1 : 0};
      // bitmap_top counts upwards from the baseline, so it is subtracted.
      sink(ox + slot->bitmap_left * m, oy - slot->bitmap_top * m, g);
      ++drawn;
    }
    // FreeType has already rotated the advance by the matrix, so adding both parts follows the
    // slanted baseline.
    pen.x += slot->advance.x;
    pen.y += slot->advance.y;
  }
  return drawn;
}

void ZK_DrawText_WriteBitmap(int x, int y, const TextGlyph& g, int density, int antialias) {
  if (!RLE_size || Image.width <= 0 || !g.buffer) return;
  // Clips to the image, both ends inclusive: x = -3 and width 10 give columns 0 to 6, starting at
  // glyph column 3.
  const int x0 = std::max(x, 0), x1 = std::min(x + g.width, Image.width) - 1;
  if (x0 > x1) return;
  const int n = x1 - x0 + 1;
  std::vector<uint32_t> row(static_cast<size_t>(n));
  for (int r = 0; r < g.rows; ++r) {
    const int iy = y + r;
    if (iy < 0 || iy >= Image.height) continue;
    bool changed = false;
    for (;;) {
      changed = false;
      // Comes before the row is read, so the values in the row are never older than this call.
      if (Layered()) Q_Compress(MAXCOLORSCRITICAL);
      EXP_LineRead(row.data(), iy, x0, n);
      // Keeps the class the row was read in: its masks fit these values even if adding a colour
      // changes RLE_size during the loop.
      const RleSizeClass* cls = RLE_size;
      for (int i = 0; i < n; ++i) {
        const int cover = Cover(g, x0 + i - x, r, density, antialias);
        if (cover <= 0 || SL_Protected(row[i])) continue;
        row[i] = TextValue(row[i] & cls->index_mask, cover) | (row[i] & cls->mask_bit);
        changed = true;
      }
      // Nothing has been written yet, so a repeat starts from the old pixels and no glyph is
      // blended twice.
      if (!RLE_CHANGED) break;
      RLE_CHANGED = 0;  // the class grew meanwhile: the row again in the new one
    }
    // Rows without a changed pixel add nothing to the undo step.
    if (!changed) continue;
    SaveRow(iy, x0, x1);
    EXP_LineWrite(row.data(), iy, x0, n);
    GetLine(iy, x0, x1);
  }
}

void ZK_DrawText(int preview) {
  if (!face || Image.state == IMG_STATE_NONE) return;
  int antialias = Txt.antialias, density = Dw.settings.density;
  // These images take whole colours only, so smoothing and density are overridden whatever the
  // settings say.
  if (Dithered()) {
    antialias = 0;
    density = 255;
  }
  if (preview) {
    VertexRec guide[5] = {Txt.base[0], Txt.base[0], Txt.base[1], Txt.base[1], Txt.base[1]};
    guide[0].size = guide[3].size = guide[4].size = 5;
    DrawPolygon(guide, 5, DW_POLY_DISPLAY);
    // The current colour as the display shows it.
    preview_colour = Dithered() && Image.display_map && Dw.color < RLE_size->capacity ? Image.display_map[Dw.color]
                                                                                   : CurrentColor_GetRGB();
    preview_density = density;
    preview_antialias = antialias;
    int ox = Txt.base[0].x, oy = Txt.base[0].y;
    GetDisplayXY(&ox, &oy);
    // Height 100 at reduction 2 is rendered at 50; at magnification 4 it is rendered at 100 and
    // drawn in 4 x 4 blocks.
    TXT_Render(ox, oy, Txt.height / std::max<int>(Gl.reduction, 1), std::max<int>(Gl.magnification, 1), antialias,
               PreviewSink);
    RedrawBackground(0, 0, SCRX, SCRY);
    return;
  }
  // A palette that cannot take the current colour: nothing is written.
  if (!ConditionalAddColor()) return;
  EXP_Cache(3);
  U_Start(U_LINES);
  // Must precede TXT_Render, whose sink uses the index for fully covered pixels.
  if (Layered() && Dw.settings.reserve) reserve_index = qcreate_currentcolor();
  write_density = density;
  write_antialias = antialias;
  TXT_Render(Txt.base[0].x, Txt.base[0].y, Txt.height, 1, antialias, WriteSink);
  EXP_Cache(4);
  U_Stop();
}

// Passes codes and events to the installed panel, or returns them unchanged if there is none. A
// result of 0 means failure for code 3 and an event already dealt with in DwText's loop.
int FontsPanel(int code) {
  if (code == 3 && !TXT_Open()) return 0;
  if (code == 6) CurrentStyle = 0;
  if (DW_FontsPanel) return DW_FontsPanel(code);
  if (code == 4) SetFunction(0, 1);
  return code;
}

// Takes two clicks for the baseline, then edits until event 1030. It draws previews only: no call
// here asks ZK_DrawText for the write.
void DwText() {
  ShowDrawStatus(MSX[780], nullptr, 1);
  Overlay(3);
  ZK_SetCursor(1027);
  VertexRec v[3] = {};
  int n = 0;
  bool end = false;
  while (n < 2) {
    const int e = GetVertex(v, n, 0, DrawPolygon, 3);
    if (e == 1030 || e == 0) {
      end = true;
      break;
    }
    if (e == XE_PRESS1) ++n;
    else if (e == XE_MOTION) {
      Overlay(8);
      ZK_SetCursor(4096);
      Overlay(5);
    }
  }
  if (!end) {
    Txt.base[0] = v[0];
    Txt.base[1] = v[1];
    Txt.base[0].size = Txt.base[1].size = 1;
    // On failure the edit loop is skipped, and with it the closing FontsPanel(4).
    if (!FontsPanel(3)) {
      Confirm("i", MSX[836], MSX[175]);
      end = true;
    }
  }
  if (!end) {
    ZK_SetCursor(2);
    auto redraw = [] {
      Overlay(6);
      ZK_DrawText(1);
    };
    redraw();
    int press_x = 0, press_y = 0;
    for (;;) {
      int type = WaitEvent();
      // The panel sees each event first and may swallow it or turn it into another.
      type = FontsPanel(type);
      if (type == 0) continue;
      if (type == 1030) break;
      int x = SH_Inp ? SH_Inp->x : 0, y = SH_Inp ? SH_Inp->y : 0;
      if (type == XE_MOTION) {
        GetRealXY(&x, &y);
        if (Txt.grab) {
          TXT_Drag(press_x, press_y, x, y);
          redraw();
        }
      } else if (type == XE_PRESS1 && SH_Inp && SH_Inp->window == Gl.canvas_window) {
        GetRealXY(&x, &y);
        // Kept in image coordinates, like the motion points, so a drag measures the same at any
        // zoom.
        press_x = x;
        press_y = y;
        TXT_Grab(x, y);
      } else if (type == XE_PRESS2) {
        GetRealXY(&x, &y);
        // A click outside the image picks no colour, as there is no pixel to read.
        if (x >= 0 && y >= 0 && x < Image.width && y < Image.height)
          GetColorFromImage(RLE_GetPixel(&Image, y, x) & RLE_size->index_mask);
        redraw();
      } else if (type == XE_RELEASE) {
        Txt.grab = TXT_GRAB_NONE;
      } else if (type == 1024 || type == 1025 || type == 1031) {
        redraw();
      } else if ((type >= 526 && type <= 529) || (type >= 256 && type <= 267)) {
        if (EventManager() == 1031) redraw();
      } else if (type == 512 || (type >= 32 && type <= 255)) {
        // Only a full line beeps; ignored keys stay silent.
        if (TXT_Key(type) == TXT_REFUSED) Beep();
        redraw();
      }
    }
    FontsPanel(4);
  }
  // Cancelled and failed starts pass here too, so no grab survives into the next use.
  Txt.grab = TXT_GRAB_NONE;
  ZK_SetCursor(2048);
  Overlay(4);
}
