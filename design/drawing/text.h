// The text tool's core, inside the drawing folder: the baseline, the text
// and its keys, the font height, glyphs through FreeType at any angle on the
// face of the font registry, and the rules that turn a glyph's coverage into
// pixels of the image (and of the preview). The Fonts panel's window is the
// toolkit layer's; its rules are here.
#pragma once

#include <cstdint>

#include "design/drawing/drawing_internal.h"

inline constexpr int TXT_MAX = 199;          // characters of the text
inline constexpr int TXT_HEIGHT_MAX = 10000; // font height in pixels
inline constexpr int TXT_STYLES_MAX = 24;    // styles the panel lists
inline constexpr int TXT_GRAB_RADIUS = 5;    // image pixels around a baseline end

enum : int { TXT_OK = 0, TXT_REFUSED = 1, TXT_IGNORED = 2 };
enum : int { TXT_GRAB_NONE = 0, TXT_GRAB_START = 1, TXT_GRAB_END = 2, TXT_GRAB_BOTH = 3 };

struct TextState {
  VertexRec base[2];   // start and end of the baseline
  VertexRec saved[2];  // the baseline when a drag started
  int grab;            // TXT_GRAB_*
  char text[TXT_MAX + 1];
  int length;          // 0 with the placeholder
  int height;          // font height in image pixels
  int antialias;
  int unit;            // unit of the size field (1 pixels, 2 mm, 3 inches)
};
extern TextState Txt;

// One rendered glyph: 8-bit coverage rows, or 1-bit rows (mono) with the
// leftmost pixel in bit 7.
struct TextGlyph {
  int width, rows, pitch;
  const uint8_t* buffer;
  int mono;
};

// The state as at the program's start.
void TXT_Reset();
// The panel opens: the text becomes the placeholder; anti-aliasing on except
// on bilevel and indexed images. 0 when there is no font.
int TXT_Open();
// A key of the tool's loop: 512 deletes the last character, 32..255 append
// (refused beyond TXT_MAX); others ignored.
int TXT_Key(int key);
// A font height typed in pixels: 1..TXT_HEIGHT_MAX, others ignored.
int TXT_SetHeight(long pixels);
// A family or style chosen in the panel's lists (out of range: ignored).
int TXT_SetFamily(int index);
int TXT_SetStyle(int index);
// Styles the panel lists for the current family (at most TXT_STYLES_MAX).
int TXT_StyleCount();
// Press at image point (x, y): which end is grabbed (both when neither is near).
int TXT_Grab(int x, int y);
// The pointer moved to (x, y) from the press at (px, py): the grabbed end(s) follow.
void TXT_Drag(int px, int py, int x, int y);
// The glyph code of a Mac Roman byte on the open face (the other case when
// the face lacks it), 0 for none.
unsigned TXT_GlyphIndex(unsigned char c);
// Renders the text from (ox, oy) at pixel size, angle of the baseline,
// mono or 8-bit; each glyph goes to sink at (ox + left x m, oy - top x m).
int TXT_Render(int ox, int oy, int size, int m, int antialias,
               void (*sink)(int x, int y, const TextGlyph& glyph));
// Writes one glyph into the image at (x, y) (the write rules of each image kind).
void ZK_DrawText_WriteBitmap(int x, int y, const TextGlyph& glyph, int density, int antialias);
// 1 draws the preview on the display, 0 writes the text into the image as one undo step.
void ZK_DrawText(int preview);
// The Fonts panel: 3 open, 4 close, 5 nothing, 6 refill the styles, else a
// toolkit event; returns the event's type (0 when the panel took it).
int FontsPanel(int code);
// The panel's window (installed by the interface; without it only the rules run).
extern int (*DW_FontsPanel)(int code);
