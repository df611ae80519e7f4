// Fonts, text drawing and text measuring. Fonts are found through fontconfig
// and drawn through cairo's FreeType faces; texts are Mac Roman and become
// UTF-8 only here, at the boundary to cairo (toolkit/macroman.cpp converts). Owns the font records with their
// cairo faces, the measuring context and the result buffers of XwTextTrim and
// XwTextFit; XwEndSession frees them all (XwFontsEnd), so that font records
// live until the end of the session that loaded them.
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/xw_internal.h"

// Turns a font request into a cached XwFont record and uses such records to measure, shorten and
// paint text. XwLoadFont takes an X font name apart and hands the pieces to LoadFont, which looks
// through the installed fonts and falls back to the nearest match. Trimming, fitting and drawing
// all measure through Width on one shared context, so they agree on what fits. XwDrawText cuts and
// places text in a box and leaves the painting to FreeText. XwFontsEnd frees the records, so font
// pointers handed out earlier must not be used after it.
XwFont* XWF_NORMAL = nullptr;
XwFont* XWF_BOLD = nullptr;
XwFont* XWF_NARROW = nullptr;
XwFont* FT_SMALL = nullptr;
XwFont* FT_BUTTON = nullptr;
XwFont* FT_ALERT = nullptr;
XwFont* XWF_VIEW = nullptr;

namespace {

// The family of the toolkit's theme fonts (a Helvetica design, as the
// programs' layouts expect) and its narrow cut.
constexpr const char* kThemeFamily = "Nimbus Sans";
constexpr const char* kThemeNarrowFamily = "Nimbus Sans Narrow";

// One cached request. The key is the name, size and style as asked for, not the font that was
// found. The record sits behind a unique_ptr, so pointers returned by LoadFont stay valid when the
// vector grows and moves its entries.
struct FontEntry {
  std::string name;
  int size;
  uint32_t style;
  std::unique_ptr<XwFont> font;
};
std::vector<FontEntry> FontCache;
cairo_t* Measure = nullptr;
// Each buffer is overwritten by the next call of its function. A caller that needs a result for
// longer has to copy it, but a trimmed and a fitted text can be held side by side.
char TrimBuffer[XW_TEXT_BUFFER];
char FitBuffer[XW_TEXT_BUFFER];

cairo_t* MeasureContext() {
  if (!Measure) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1000, 1);
    Measure = cairo_create(s);
    // The context holds its own reference to the surface, so destroying the context later frees
    // both.
    cairo_surface_destroy(s);
  }
  return Measure;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fonts

// A font pattern for name looked up as a PostScript name, then as a family or
// full name; none when no installed font has that name.
static FcPattern* FindInstalled(const char* name) {
  static const char* const kProperties[] = {FC_POSTSCRIPT_NAME, FC_FAMILY, FC_FULLNAME};
  for (const char* property : kProperties) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, property, reinterpret_cast<const FcChar8*>(name));
    // Limits what the listed patterns carry: file and index let cairo open the font, style and
    // format feed the scoring below.
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, FC_STYLE,
                                       FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    if (!set) continue;
    // Prefer the regular cut of a family, and outline formats with sound
    // metrics (OpenType, TrueType) over Type 1 copies of the same font.
    FcPattern* found = nullptr;
    // Starts below the lowest score, so a font scoring 0 is still taken. A regular TrueType cut
    // scores 3, a regular Type 1 cut 2, a bold OpenType cut 1; on a tie the first one listed
    // stays.
    int best = -1;
    for (int i = 0; i < set->nfont; i++) {
      int score = 0;
      FcChar8* style = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch &&
          (strcmp(reinterpret_cast<char*>(style), "Regular") == 0 ||
           strcmp(reinterpret_cast<char*>(style), "Book") == 0 ||
           strcmp(reinterpret_cast<char*>(style), "Roman") == 0))
        score += 2;
      FcChar8* format = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch &&
          strcmp(reinterpret_cast<char*>(format), "Type 1") != 0)
        score += 1;
      if (score > best) {
        best = score;
        found = set->fonts[i];
      }
    }
    // The set owns its patterns, so the chosen one needs a reference of its own before the set is
    // destroyed. The caller releases it.
    if (found) FcPatternReference(found);
    FcFontSetDestroy(set);
    if (found) return found;
  }
  return nullptr;
}

// Asks fontconfig for its closest font, which need not bear the requested family name. Only bold
// and italic are passed on, not narrow. The caller owns the returned pattern.
static FcPattern* BestMatch(const char* family, uint32_t style) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (style & XWF_FLAG_BOLD) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  if (style & XWF_FLAG_ITALIC) FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
  // FcFontMatch expects both substitutions to have been applied to the pattern first.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  return match;
}

// Returns the cached record for an identical request, otherwise finds, measures and caches a font.
// The cache keeps ownership, so callers never free the result.
XwFont* LoadFont(const char* name, int size, uint32_t style) {
  if (!name) name = "";
  for (auto& e : FontCache)
    if (e.name == name && e.size == size && e.style == style) return e.font.get();
  FcInit();
  char base[82];
  size_t n = 0;
  // PostScript names contain no spaces, so "Nimbus Sans" is tried as "NimbusSans". At most 40
  // characters are kept, which leaves room in trial for the suffixes.
  for (const char* s = name; *s && n < 40; s++)
    if (*s != ' ') base[n++] = *s;
  base[n] = 0;
  auto font = std::make_unique<XwFont>();
  memset(font.get(), 0, sizeof(XwFont));
  font->flags = style;
  font->size = size;
  FcPattern* found = nullptr;
  // Drops one style suffix per attempt: first italic, then narrow, then bold. Bold italic "Nimbus
  // Sans" tries "NimbusSans-Bold-Italic", then "NimbusSans-Bold" twice, then "NimbusSans". The
  // flags keep the requested style even if a plainer cut is found.
  for (int attempt = 0; attempt < 4 && !found; attempt++) {
    char trial[128];
    snprintf(trial, sizeof trial, "%s%s%s%s", base,
             (attempt <= 1 && (style & XWF_FLAG_NARROW)) ? "-Narrow" : "",
             (attempt <= 2 && (style & XWF_FLAG_BOLD)) ? "-Bold" : "",
             (attempt == 0 && (style & XWF_FLAG_ITALIC)) ? "-Italic" : "");
    found = FindInstalled(trial);
    if (found) snprintf(font->name, sizeof font->name, "%.81s", trial);
  }
  if (!found) {
    // The name as given, spaces included, can still match a family or full name. It is also the
    // name recorded when only the nearest match below supplies the font.
    found = FindInstalled(name);
    snprintf(font->name, sizeof font->name, "%.81s", name);
  }
  if (!found) found = BestMatch(name, style);  // nearest installed font
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(found);
  FcPatternDestroy(found);
  font->face = face;
  cairo_t* cr = MeasureContext();
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, size);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  // Ascent and descent round to the nearest pixel, so 11.5 becomes 12. Leading is truncated, and a
  // negative one counts as 0.
  font->ascent = static_cast<int32_t>(fe.ascent + 0.5);
  font->descent = static_cast<int32_t>(0.5 + fe.descent);
  double leading = fe.height - fe.ascent - fe.descent;
  font->leading = leading > 0 ? static_cast<int32_t>(leading) : 0;
  XwFont* result = font.get();
  FontCache.push_back(FontEntry{name, size, style, std::move(font)});
  return result;
}

// Copies the part of name that follows its nth dash, up to the next dash or the end. In
// "-x-helvetica-bold-i-narrow--14-*" part 2 is "helvetica", part 6 is empty and part 7 is "14". A
// missing part gives an empty text. The buffer must hold XW_TEXT_BUFFER bytes, as longer parts are
// cut to that size.
void GetFontParm(const char* name, int n, char* buffer) {
  buffer[0] = 0;
  if (!name) return;
  const char* s = name;
  for (int k = 0; k < n; k++) {
    s = strchr(s, '-');
    if (!s) return;
    s++;
  }
  const char* end = strchr(s, '-');
  size_t len = end ? static_cast<size_t>(end - s) : strlen(s);
  len = std::min<size_t>(len, XW_TEXT_BUFFER - 1);
  memcpy(buffer, s, len);
  buffer[len] = 0;
}

XwFont* XwLoadFont(const char* xname) {
  char family[XW_TEXT_BUFFER], weight[XW_TEXT_BUFFER], slant[XW_TEXT_BUFFER],
      width[XW_TEXT_BUFFER], size[XW_TEXT_BUFFER];
  GetFontParm(xname, 2, family);
  GetFontParm(xname, 3, weight);
  GetFontParm(xname, 4, slant);
  GetFontParm(xname, 5, width);
  GetFontParm(xname, 7, size);
  family[0] = static_cast<char>(toupper(static_cast<unsigned char>(family[0])));
  uint32_t style = 0;
  if (strcmp(width, "narrow") == 0) style = XWF_FLAG_NARROW;
  if (strcmp(weight, "bold") == 0) style = XWF_FLAG_BOLD;
  if (strcmp(slant, "i") == 0) style |= XWF_FLAG_ITALIC;
  int px = atoi(size);
  // A missing, zero or non-numeric size, such as the wildcard "*", becomes 12 pixels.
  if (px <= 0) px = 12;
  return LoadFont(family, px, style);
}

void XwFontsInit() {
  XWF_NORMAL = LoadFont(kThemeFamily, 12, 0);
  XWF_BOLD = LoadFont(kThemeFamily, 12, XWF_FLAG_BOLD);
  XWF_NARROW = LoadFont(kThemeNarrowFamily, 12, XWF_FLAG_NARROW);
  FT_SMALL = LoadFont(kThemeFamily, 10, 0);
  // The same request as XWF_NORMAL, so the cache returns the same record and both names share it.
  FT_BUTTON = LoadFont(kThemeFamily, 12, 0);
  FT_ALERT = LoadFont(kThemeFamily, 17, 0);
  XWF_VIEW = LoadFont(kThemeFamily, 11, 0);
}

void XwFontsEnd() {
  XWF_NORMAL = XWF_BOLD = XWF_NARROW = FT_SMALL = FT_BUTTON = FT_ALERT = XWF_VIEW = nullptr;
  if (Measure) {
    cairo_destroy(Measure);
    Measure = nullptr;
  }
  // Faces are released by cache entry rather than through the theme pointers, since two of those
  // share a record and its face must be destroyed only once. This has to come before the clear,
  // which frees the records holding the faces.
  for (FontEntry& e : FontCache)
    if (e.font->face) cairo_font_face_destroy(static_cast<cairo_font_face_t*>(e.font->face));
  FontCache.clear();
  FontCache.shrink_to_fit();
  TrimBuffer[0] = 0;
  FitBuffer[0] = 0;
}

// ---------------------------------------------------------------------------
// Measuring and cutting

static const XwFont* Pick(const XwFont* font) {
  if (font) return font;
  // Loads the theme fonts on first need, so a null font also works before XwFontsInit has been
  // called.
  if (!XWF_NORMAL) XwFontsInit();
  return XWF_NORMAL;
}

static void UseFont(cairo_t* cr, const XwFont* font) {
  cairo_set_font_face(cr, static_cast<cairo_font_face_t*>(font->face));
  cairo_set_font_size(cr, font->size);
}

// Measures the first len bytes, so callers can test a prefix without terminating it. The result is
// the pen advance cut to whole pixels: trailing spaces count, ink overhanging the last glyph does
// not.
static int Width(const XwFont* font, const char* text, size_t len) {
  std::string mac(text, len);
  std::string utf8(len * 3 + 1, '\0');  // a Mac Roman byte is at most 3 bytes of UTF-8
  XwMacRomanToUtf8(mac.c_str(), utf8.data(), utf8.size());
  cairo_t* cr = MeasureContext();
  UseFont(cr, font);
  cairo_text_extents_t te;
  cairo_text_extents(cr, utf8.c_str(), &te);
  return static_cast<int>(te.x_advance);
}

int XwTextWidth(const XwFont* font, const char* text) {
  if (!text) return 0;
  return Width(Pick(font), text, strlen(text));
}

// Returns the longest prefix of text that is strictly narrower than width, or an empty text if
// none is. The buffer is emptied before text is read, so text must not be an earlier result of
// this function.
const char* XwTextTrim(const XwFont* font, const char* text, int width) {
  char* buffer = TrimBuffer;
  buffer[0] = 0;
  if (!text) return buffer;
  font = Pick(font);
  size_t n = strnlen(text, XW_TEXT_BUFFER - 1);
  // Prefix widths grow with their length: search the longest that fits.
  size_t keep = 0;
  if (Width(font, text, n) < width) {
    keep = n;
  } else {
    size_t lo = 0, hi = n;  // lo fits (the empty text), hi does not
    // Halves the gap until lo and hi are neighbours. With 10 characters of which 6 fit, it tests 5
    // (fits), 7 (too wide) and 6 (fits), and keeps 6. If n is 0 the loop is skipped and nothing is
    // kept.
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      if (Width(font, text, mid) < width)
        lo = mid;
      else
        hi = mid;
    }
    keep = lo;
  }
  memcpy(buffer, text, keep);
  buffer[keep] = 0;
  return buffer;
}

// Shortens text in the middle, keeping its start and end around "...", so that it stays narrower
// than width less 6 pixels. A text that fits comes back whole; one that does not is returned empty
// if it has 4 characters or fewer, or if no shortened form fits.
const char* XwTextFit(const XwFont* font, const char* text, int width) {
  char* buffer = FitBuffer;
  buffer[0] = 0;
  if (!text) return buffer;
  font = Pick(font);
  int limit = width - 6;
  size_t n = strnlen(text, XW_TEXT_BUFFER - 1);
  if (Width(font, text, n) < limit) {
    memcpy(buffer, text, n);
    buffer[n] = 0;
    return buffer;
  }
  if (n <= 4) return buffer;
  size_t a = n / 2, i = a + 2;
  char trial[XW_TEXT_BUFFER + 8];
  // Widens the gap from the middle outwards, one character at a time. For "abcdefghij" the trials
  // run "abcd...ghij", "abcd...hij", "abc...hij", "abc...ij" and so on down to "a...". The first
  // that fits wins, and at least one leading character is kept.
  while (a > 0) {
    size_t k = a > 1 ? a - 1 : a;
    for (size_t from : {i - 1, i}) {
      if (from > n) continue;
      int len = snprintf(trial, sizeof trial, "%.*s...%s", static_cast<int>(k), text,
                         std::string(text + from, n - from).c_str());
      if (len > 0 && Width(font, trial, static_cast<size_t>(len)) < limit) {
        // The first trial drops two characters and adds three dots, so it can be one longer than
        // the text and, at full length, one too long for the buffer.
        size_t keep = std::min<size_t>(static_cast<size_t>(len), sizeof FitBuffer - 1);
        memcpy(buffer, trial, keep);
        buffer[keep] = 0;
        return buffer;
      }
    }
    if (i >= n) return buffer;
    i++;
    a = k;
  }
  return buffer;
}

// ---------------------------------------------------------------------------
// Drawing text

static void FreeText(const XwFont* font, int flags, int x, int y, const char* text,
                     uint32_t colour, uint32_t background) {
  cairo_t* cr = XwContext();
  if (!cr || !text || !*text) return;
  int tw = XwTextWidth(font, text);
  int th = font->ascent + font->descent;
  int32_t bg = static_cast<int32_t>(background);
  if (bg == -2) {
    XwClearWindowArea(XW, x, y, tw, th);
  } else if (bg != -1) {
    // Colour words hold red in the low byte: 0xD77538 is red 0x38, green 0x75, blue 0xD7.
    cairo_save(cr);
    cairo_set_source_rgb(cr, (background & 0xFF) / 255.0, ((background >> 8) & 0xFF) / 255.0,
                         ((background >> 16) & 0xFF) / 255.0);
    cairo_rectangle(cr, x, y, tw, th);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  std::string utf8(strlen(text) * 3 + 1, '\0');
  XwMacRomanToUtf8(text, utf8.data(), utf8.size());
  XwSetColor(colour);
  cairo_save(cr);
  // Smoothing is set inside the save and restore, so lines and boxes drawn later keep the
  // unsmoothed setting the window's context was built with.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  UseFont(cr, font);
  // Cairo places text by its baseline while y is the top of the line, hence the ascent.
  cairo_move_to(cr, x, y + font->ascent);
  cairo_show_text(cr, utf8.c_str());
  cairo_restore(cr);
  if (flags & XT_UNDERLINE) {
    cairo_rectangle(cr, x, y + th, tw, 1);
    cairo_fill(cr);
  }
  // Marks two pixels more on either side for glyphs that reach past their advance, and enough
  // below to include the underline row at y + th.
  XwDamage(XW, x - 2, y, tw + 4, th + 2);
}

void XwDrawText(const XwFont* font, int flags, int x, int y, int width, int height,
                const char* text, uint32_t colour, uint32_t background) {
  if (!XW) return;
  font = Pick(font);
  // A zero width or height means there is no box: the text is drawn at x, y as it is, neither cut
  // nor aligned.
  if (width == 0 || height == 0) {
    FreeText(font, flags, x, y, text, colour, background);
    XwSetColor(colour);
    return;
  }
  int32_t bg = static_cast<int32_t>(background);
  if (bg == -2) {
    XwClearWindowArea(XW, x, y, width, height);
  } else if (bg != -1) {
    XwBox(x, y, width, height, background);
  }
  if (text && *text) {
    const char* cut = XwTextTrim(font, text, width - 6);
    char line[XW_TEXT_BUFFER];
    snprintf(line, sizeof line, "%s", cut);
    int tw = XwTextWidth(font, line);
    // Bits 8 to 10 of flags choose the alignment: 2 is right, 4 is left, anything else centred. In
    // a box 100 wide, a text of 40 starts at x + 55, x + 5 or x + 30.
    int align = (flags >> 8) & 7;
    if (align == 2)
      x += width - tw - 5;
    else if (align == 4)
      x += 5;
    else
      x += (width - tw) / 2;
    y += (height - font->ascent - font->descent) / 2;
    FreeText(font, flags, x, y, line, colour, XC_NONE);
  }
  XwSetColor(colour);
}
