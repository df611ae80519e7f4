// Colour codes and the computed atlas pages. Keeps one static 40-byte result
// text for ColorAtlas_GetCode and a cached sRGB profile for LCh pages without
// a profile; pages are heap blocks the caller frees.
#include "design/charts/codes/colorcodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "colorlib/colorlib.h"

namespace {

// The position of a character is its digit value, for tocod and for the reader in
// ColorAtlas_GetRGB alike, so reordering would change existing codes. Five digits suffice, as 28
// to the fifth is 17210368, just above the 16777216 RGB colours.
constexpr char kBase28[] = "0123456789CDEFGHJKLNPQRTUXYW";

inline int R(uint32_t w) { return w & 255; }
inline int G(uint32_t w) { return (w >> 8) & 255; }
inline int B(uint32_t w) { return (w >> 16) & 255; }
// Packs red into the low byte: 255, 128, 0 gives 0x0080FF. Values are masked, not clamped, so 256
// would turn into 0.
inline uint32_t Word(int r, int g, int b) {
  return static_cast<uint32_t>(r & 255) | static_cast<uint32_t>(g & 255) << 8 |
         static_cast<uint32_t>(b & 255) << 16;
}
// Keeps the top byte of the old word, which is why callers zero their arrays before building into
// them.
inline uint32_t SetRGB(uint32_t old, int r, int g, int b) { return (old & 0xFF000000u) | Word(r, g, b); }

// Hue is a fraction of the full circle and saturation is fixed at 1. Channels are truncated, not
// rounded, and exact matching elsewhere depends on that staying the same.
uint32_t HsvWord(double hue, double value) {
  float r, g, b;
  hsv_to_rgb(static_cast<float>(hue), 1.0f, static_cast<float>(value), &r, &g, &b);
  return Word(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
}

// A page at one third of limit has hue 1/3, which is green. The same page number means another hue
// under another limit.
uint32_t HlsBase(int page, int limit) { return HsvWord(static_cast<double>(page) / limit, 1.0); }

// Reads the entry's colour, so Put has to come first. The position text is used for
// ATLAS_CODE_POSITION alone, and an unlisted code type leaves the name as it was.
void Name(ChartEntry& e, int code_type, const char* position) {
  char code[6];
  switch (code_type) {
    case ATLAS_CODE_BASE28: snprintf(e.name, sizeof e.name, "%s", tocod(e.red, e.green, e.blue, code)); break;
    case ATLAS_CODE_POSITION: snprintf(e.name, sizeof e.name, "%s", position); break;
    case ATLAS_CODE_HEX: snprintf(e.name, sizeof e.name, "%02X%02X%02X", e.red, e.green, e.blue); break;
    case ATLAS_CODE_TRIPLE: snprintf(e.name, sizeof e.name, "%d %d %d", e.red, e.green, e.blue); break;
    default: break;
  }
}

// Replaces the flags outright but leaves the name, so a name written earlier survives.
void Put(ChartEntry& e, uint32_t w) {
  e.red = static_cast<uint8_t>(R(w));
  e.green = static_cast<uint8_t>(G(w));
  e.blue = static_cast<uint8_t>(B(w));
  e.flags = CHART_KIND_RGB | CHART_IN_USE;
}

int SrgbProfile() {
  static int handle = 0;
  // A handle of 0 counts as not loaded, so a failed load is tried again on the next call.
  if (!handle) handle = CCS_Load("Generic sRGB");
  return handle;
}

// The HLS page colours for a position: page P of limit pages, sub-page S,
// gamma; base receives the page's base colour (or the sub-page's centre).
void HlsColours(int page, int limit, int sub, double gamma, uint32_t colours[136], uint32_t* base) {
  *base = HlsBase(page, limit);
  ColorAtlas_BuildPage(*base, 0, gamma, colours);
  // The centre is copied out before the second build overwrites the same array. A sub-page spans
  // 192 levels either side of it.
  if (sub > 0) {
    *base = colours[sub - 1];
    ColorAtlas_BuildPage(*base, 192, gamma, colours);
  }
}

// The integer after the first c in text, or fallback when there is none.
long After(const char* text, char c, long fallback) {
  const char* p = strchr(text, c);
  // A separator with no digits behind it gives 0, not the fallback. For "12.7/80-3" the calls
  // return 7, 80 and 3.
  return p ? strtol(p + 1, nullptr, 10) : fallback;
}

}  // namespace

// Writes five base 28 digits and a terminator, so out needs 6 bytes. Red is the high byte here,
// unlike in Word. White is 16777215, with digits 27, 8, 7, 14, 7, so its code is W87G7.
char* tocod(int red, int green, int blue, char* out) {
  uint32_t v = static_cast<uint32_t>(red & 255) << 16 | static_cast<uint32_t>(green & 255) << 8 |
               static_cast<uint32_t>(blue & 255);
  for (int i = 4; i >= 0; --i) {
    out[i] = kBase28[v % 28];
    v /= 28;
  }
  out[5] = 0;
  return out;
}

// Fills n words from c1 to c2. The two ends are stored exactly and gamma bends only the steps
// between them. From 0 to 255 with n 17 and gamma 1, step 8 is 127.5 and becomes 127; with gamma 2
// it becomes 63.
void ColorAtlas_MakeShade(uint32_t* out, uint32_t c1, uint32_t c2, int n, double gamma) {
  if (n <= 0) return;
  int t[256];
  for (int i = 0; i < 256; ++i)
    t[i] = gamma == 1.0 ? i : static_cast<int>(255 * std::pow(i / 255.0, gamma));
  out[0] = SetRGB(out[0], R(c1), G(c1), B(c1));
  // A single step is c1 alone. Returning here also keeps n - 1 from being 0 further down.
  if (n == 1) return;
  out[n - 1] = SetRGB(out[n - 1], R(c2), G(c2), B(c2));
  const int a[3] = {R(c1), G(c1), B(c1)}, b[3] = {R(c2), G(c2), B(c2)};
  for (int i = 1; i < n - 1; ++i) {
    int ch[3];
    for (int k = 0; k < 3; ++k) {
      const double step = static_cast<double>(b[k] - a[k]) / (n - 1);
      ch[k] = t[std::clamp(static_cast<int>(a[k] + step * i), 0, 255)];
    }
    out[i] = SetRGB(out[i], ch[0], ch[1], ch[2]);
  }
}

// Lays out a triangle of rows with 16, 15 and so on down to 2 colours, 135 in total, so out needs
// at least that many words. Range 0 shades from black and white to the base; otherwise the ends
// lie range levels below and above it, cut at 0 and 255.
void ColorAtlas_BuildPage(uint32_t base, int range, double gamma, uint32_t* out) {
  uint32_t a[17] = {}, b[17] = {};
  const int r = R(base), g = G(base), bl = B(base);
  const uint32_t from_a = range == 0 ? Word(0, 0, 0)
                                     : Word(std::max(r - range, 0), std::max(g - range, 0), std::max(bl - range, 0));
  const uint32_t from_b = range == 0 ? Word(255, 255, 255)
                                     : Word(std::min(r + range, 255), std::min(g + range, 255),
                                            std::min(bl + range, 255));
  ColorAtlas_MakeShade(a, from_a, base, 17, gamma);
  ColorAtlas_MakeShade(b, from_b, base, 17, gamma);
  int k = 0;
  for (int i = 0; i < 15; ++i) {
    // Row i runs from the light ramp to the dark one, both a step nearer the base than in the row
    // before. The ramps' ends are skipped, so black, white and the base itself have no cell of
    // their own by design. Gamma is already in the ramps, hence 1.0 here.
    ColorAtlas_MakeShade(out + k, b[i + 1], a[i + 1], 16 - i, 1.0);
    k += 16 - i;
  }
}

// Builds one page as a zeroed block of cols times rows entries, and returns null if memory runs
// out. Page 0 is the grey page whatever the type. The patch numbers of ColorAtlas_FindColor are
// indexes into this block, so the two must agree on layout.
ChartEntry* ColorAtlas_CreatePage(int type, int code_type, int page, int sub_page, double gamma,
                                  int profile, int* nx, int* ny) {
  int cols, rows;
  if (page == 0) cols = rows = 16;
  else if (type == ATLAS_HLS) cols = 15, rows = 16;
  else if (type == ATLAS_LCH) cols = rows = 34;
  else cols = 11, rows = 20;
  *nx = cols;
  *ny = rows;
  // Zeroing matters: the HLS grid has 240 cells but fills only the first 137, and the rest must
  // read as not in use with empty names.
  auto* p = static_cast<ChartEntry*>(calloc(static_cast<size_t>(cols) * rows, sizeof(ChartEntry)));
  if (!p) return nullptr;
  char pos[64];
  if (page == 0) {
    for (int g = 0; g < 256; ++g) {
      // Greys run from white at index 0 to black at 255, so grey 200 is patch 55 and is named
      // 0-200.
      ChartEntry& e = p[255 - g];
      Put(e, Word(g, g, g));
      snprintf(pos, sizeof pos, "0-%d", g);
      Name(e, code_type, pos);
    }
    return p;
  }
  if (type == ATLAS_HLS) {
    uint32_t first[136] = {}, colours[136] = {};
    const uint32_t base = HlsBase(page, ATLAS_PAGES);
    ColorAtlas_BuildPage(base, 0, gamma, first);
    // The text grows in steps and is used in between. Page 12, sub-page 7, gamma 0.8 passes
    // through "12" and "12.7" to "12.7/80", a form ColorAtlas_GetRGB can read back.
    char name[24];  // "%d.%d/%d" of page, sub-page and gamma
    snprintf(name, sizeof name, "%d", page);
    snprintf(p[136].name, sizeof p[136].name, "%s-0", name);
    // Patch 136 holds the page's base colour and takes its name before the sub-page is appended.
    // On a sub-page it stays there, while 135 shows the sub-page's own centre.
    Put(p[136], base);
    const bool sub = sub_page > 0 && sub_page <= ATLAS_SUB_PAGES;
    if (sub) {
      snprintf(name + strlen(name), sizeof name - strlen(name), ".%d", sub_page);
      ColorAtlas_BuildPage(first[sub_page - 1], 192, gamma, colours);
      snprintf(p[135].name, sizeof p[135].name, "%s-0", name);
      Put(p[135], first[sub_page - 1]);
    } else {
      std::memcpy(colours, first, sizeof colours);
      // Without a sub-page the base belongs at 135, so it moves there and 136 becomes an unnamed
      // mid grey.
      p[135] = p[136];
      p[136] = ChartEntry{};
      Put(p[136], Word(128, 128, 128));
    }
    if (gamma != 1.0)
      snprintf(name + strlen(name), sizeof name - strlen(name), "/%d", static_cast<int>(gamma * 100));
    for (int i = 0; i < ATLAS_HLS_COLOURS; ++i) Put(p[i], colours[i]);
    // Leaves that grey filler at 136 out of the naming when there is no sub-page.
    const int last = sub ? 136 : 135;
    for (int i = 0; i <= last; ++i) {
      if (code_type == ATLAS_CODE_POSITION) {
        if (i >= ATLAS_HLS_COLOURS) continue;  // patches 135 and 136 keep their names
        snprintf(pos, sizeof pos, "%s-%d", name, i + 1);
      }
      Name(p[i], code_type, pos);
    }
    return p;
  }
  if (type == ATLAS_LCH) {
    // Page 1 has hue 30 and each page adds 5, so page 67 is back at hue 0. ColorAtlas_FindColor
    // and ColorAtlas_NearestPatch hold the inverse, and the three must change together.
    const int hue = ((page - 1) * 5 + 30) % 360;
    const int handle = profile ? profile : SrgbProfile();
    for (int r = 0; r < 34; ++r)
      for (int j = 0; j < 34; ++j) {
        ChartEntry& e = p[r * 34 + j];
        // Lightness falls from 99 to 0 down the rows and chroma rises from 0 to 99 along them,
        // both in steps of 3.
        const int L = 99 - 3 * r, C = 3 * j;
        float l, a, b;
        LCh_to_Lab(static_cast<float>(L), static_cast<float>(C), static_cast<float>(hue), &l, &a, &b);
        int R8 = 0, G8 = 0, B8 = 0;
        CCS_lab_to_rgb(handle, l, a, b, &R8, &G8, &B8);
        // The conversion can leave 0 to 255, so the screen colour is clipped while the exact Lab
        // values stay in data.
        e.red = static_cast<uint8_t>(std::clamp(R8, 0, 255));
        e.green = static_cast<uint8_t>(std::clamp(G8, 0, 255));
        e.blue = static_cast<uint8_t>(std::clamp(B8, 0, 255));
        e.flags = CHART_KIND_LAB | CHART_IN_USE;
        e.data.lab[0] = l;
        e.data.lab[1] = a;
        e.data.lab[2] = b;
        // LCh patches carry this name whatever code_type says; the leading star is what
        // ColorAtlas_FindColor recognises.
        snprintf(e.name, sizeof e.name, "*%d %d %d", L, C, hue);
      }
    return p;
  }
  for (int r = 0; r < 20; ++r) {
    const uint32_t start = HsvWord(static_cast<double>(page) / ATLAS_PAGES, 1.0 - r / 20.0);
    const int c0[3] = {R(start), G(start), B(start)};
    for (int j = 0; j < 11; ++j) {
      int ch[3];
      // The division is done first, in whole numbers: from channel 0 the step is 23, so the last
      // column has 230 and the row stops short of white.
      for (int k = 0; k < 3; ++k) ch[k] = c0[k] + ((255 - c0[k]) / 11) * j;
      ChartEntry& e = p[r * 11 + j];
      Put(e, Word(ch[0], ch[1], ch[2]));
      // Row and column take two digits each, as the reader expects: 12*0311 is page 12, row 3,
      // column 11.
      snprintf(pos, sizeof pos, "%d*%02d%02d", page, r + 1, j + 1);
      Name(e, code_type, pos);
    }
  }
  return p;
}

const char* ColorAtlas_GetCode(int red, int green, int blue, int type) {
  // Shared by all calls, so the caller must copy the text before asking for another code and must
  // not free it.
  static char result[40];
  switch (type) {
    case 0: tocod(red, green, blue, result); break;
    case 2: snprintf(result, sizeof result, "%02X%02X%02X", red & 255, green & 255, blue & 255); break;
    case 3: snprintf(result, sizeof result, "%d %d %d", red, green, blue); break;
    case 1: {
      // The base 28 code stands as the answer if no page holds the exact colour.
      tocod(red, green, blue, result);
      if (red == green && green == blue) {
        snprintf(result, sizeof result, "0-%d", red);
        break;
      }
      const uint32_t want = Word(red, green, blue);
      for (int page = 1; page <= ATLAS_PAGES; ++page) {
        uint32_t colours[136] = {};
        const uint32_t base = HlsBase(page, ATLAS_PAGES);
        ColorAtlas_BuildPage(base, 0, 1.0, colours);
        // The triangle fills 0 to 134, which leaves slot 135 for the base; a match there is
        // reported as patch 0.
        colours[135] = base;
        for (int i = 0; i < 136; ++i)
          if ((colours[i] & 0xFFFFFF) == want) {
            // The first match wins, so a colour found on several pages gets the lowest page
            // number. Only gamma 1 and whole pages are tried.
            snprintf(result, sizeof result, "%d-%d", page, i < 135 ? i + 1 : 0);
            return result;
          }
      }
      break;
    }
    default: break;
  }
  return result;
}

// Picks the notation by its separators and returns 1 on success. The outputs are written only
// then. The order of the tests decides mixed cases: a dash beats a plus, and both beat a star or a
// space.
int ColorAtlas_GetRGB(const char* text, int* red, int* green, int* blue) {
  if (!text) return 0;
  const bool dash = strchr(text, '-'), plus = !dash && strchr(text, '+');
  if (dash || plus) {
    // The sign sets the number of hues in the circle: 1536, six ramps of 256, for plus and
    // ATLAS_PAGES for the dash.
    const int limit = dash ? ATLAS_PAGES : 1536;
    const char sep = dash ? '-' : '+';
    const long P = strtol(text, nullptr, 10), N = After(text, sep, 0), S = After(text, '.', 0);
    const double gamma = strchr(text, '/') ? After(text, '/', 100) / 100.0 : 1.0;
    if (P < 0 || P > limit || S < 0 || S > ATLAS_SUB_PAGES) return 0;
    if (P == 0) {
      // strtol also gives 0 for text without a number, so the first character must really be a 0.
      if (text[0] != '0' || N < 0 || N > 1791) return 0;
      const int k = static_cast<int>(N % 256);
      // Seven ramps of 256 steps: greys first, then six around the hue circle. N 300 is ramp 1
      // with k 44, so the colour is 255, 44, 0.
      const int rgb[7][3] = {{k, k, k},       {255, k, 0},       {255 - k, 255, 0}, {0, 255, k},
                             {0, 255 - k, 255}, {k, 0, 255},     {255, 0, 255 - k}};
      const int* c = rgb[N / 256];
      *red = c[0], *green = c[1], *blue = c[2];
      return 1;
    }
    // Gamma must be above 0: MakeShade raises 0 to this power, which for a negative one is
    // infinite and has no int value.
    if (N < 0 || N > ATLAS_HLS_COLOURS || !(gamma > 0)) return 0;
    uint32_t colours[136] = {}, base;
    HlsColours(static_cast<int>(P), limit, static_cast<int>(S), gamma, colours, &base);
    const uint32_t w = N == 0 ? base : colours[N - 1];
    *red = R(w), *green = G(w), *blue = B(w);
    return 1;
  }
  if (strchr(text, '*')) {
    const long P = strtol(text, nullptr, 10);
    if (P < 0 || P > ATLAS_PAGES) return 0;
    int nx, ny;
    // Builds the page and compares names, so the text must match exactly, leading zeros included:
    // 12*311 does not find 12*0311. Text starting with a star reads as page 0, whose names have no
    // star, and fails.
    ChartEntry* page = ColorAtlas_CreatePage(ATLAS_RGB, ATLAS_CODE_POSITION, static_cast<int>(P), 0, 1.0,
                                             0, &nx, &ny);
    if (!page) return 0;
    int found = 0;
    for (int i = 0; i < nx * ny && !found; ++i)
      if (strcmp(page[i].name, text) == 0) {
        *red = page[i].red, *green = page[i].green, *blue = page[i].blue;
        found = 1;
      }
    free(page);
    return found;
  }
  const size_t n = strlen(text);
  // Tested before the length, since a triple such as "1 2 3" also has five characters.
  if (strchr(text, ' ')) {
    int r, g, b;
    if (sscanf(text, "%d %d %d", &r, &g, &b) != 3) return 0;
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return 0;
    *red = r, *green = g, *blue = b;
    return 1;
  }
  if (n == 5) {
    uint32_t v = 0;
    for (size_t i = 0; i < 5; ++i) {
      const char* at = strchr(kBase28, toupper(static_cast<unsigned char>(text[i])));
      if (!at || !*at) return 0;
      // The largest value, 17210367, is far below the 32-bit limit, so the sum cannot overflow.
      v = v * 28 + static_cast<uint32_t>(at - kBase28);
    }
    *red = (v >> 16) & 255, *green = (v >> 8) & 255, *blue = v & 255;
    return 1;
  }
  if (n == 6) {
    unsigned r, g, b;
    if (sscanf(text, "%2x%2x%2x", &r, &g, &b) != 3) return 0;
    *red = static_cast<int>(r), *green = static_cast<int>(g), *blue = static_cast<int>(b);
    return 1;
  }
  return 0;
}

// Finds where a code or colour sits in the atlas. It turns text into capitals in place, so the
// caller must pass a writable buffer. Position codes are solved by arithmetic; the rest are turned
// into RGB and looked up page by page.
int ColorAtlas_FindColor(char* text, int* type, int* page, int* sub_page, int* patch) {
  for (char* c = text; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  if (text[0] == '*') {
    int L, C, h;
    if (sscanf(text + 1, "%d %d %d", &L, &C, &h) != 3) return 0;
    // Only values on the grid are accepted. *51 30 40 gives row 16 and column 10, so patch 554, on
    // page 3.
    if (L % 3 || C % 3 || h % 5 || L < 0 || L > 99 || C < 0 || C > 99 || h < 0 || h >= 360) return 0;
    *type = ATLAS_LCH, *page = (h / 5 + 66) % 72 + 1, *sub_page = 0;
    *patch = (99 - L) / 3 * 34 + C / 3;
    return 1;
  }
  if (const char* star = strchr(text, '*')) {
    const long P = strtol(text, nullptr, 10);
    int rr, cc;
    if (sscanf(star + 1, "%2d%2d", &rr, &cc) != 2) return 0;
    // Row and column count from 1 in the code but from 0 in the patch: row 3, column 11 is patch
    // 32.
    if (P < 0 || P > 72 || cc < 1 || cc > 11 || rr < 1 || rr > 20) return 0;
    *type = ATLAS_RGB, *page = static_cast<int>(P), *sub_page = 0, *patch = (rr - 1) * 11 + (cc - 1);
    return 1;
  }
  if (strchr(text, '-')) {
    const long P = strtol(text, nullptr, 10), N = After(text, '-', 0), S = After(text, '.', 0);
    if (P != 0) {
      if (P < 0 || P > 72 || S < 0 || S > 135 || N < 0 || N > 135) return 0;
      *type = ATLAS_HLS, *page = static_cast<int>(P), *sub_page = static_cast<int>(S);
      *patch = N == 0 ? 135 : static_cast<int>(N - 1);
      return 1;
    }
    // Grey N sits at 255 - N because the page starts with white.
    if (N < 0 || N > 255 || S < 0 || S > 135) return 0;
    *type = ATLAS_HLS, *page = 0, *sub_page = static_cast<int>(S), *patch = static_cast<int>(255 - N);
    return 1;
  }
  int r, g, b;
  if (!ColorAtlas_GetRGB(text, &r, &g, &b)) return 0;
  if (r == g && g == b) {
    *type = ATLAS_HLS, *page = 0, *sub_page = 0, *patch = 255 - r;
    return 1;
  }
  // Looks for an exact RGB match on the pages of one type and sub-page. It sets the outputs at the
  // first hit, and frees the page on the way out as well as between pages.
  auto search = [&](int t, int sub, int last) {
    for (int pg = 1; pg <= ATLAS_PAGES; ++pg) {
      int nx, ny;
      ChartEntry* p = ColorAtlas_CreatePage(t, ATLAS_CODE_NONE, pg, sub, 1.0, 0, &nx, &ny);
      if (!p) return false;
      for (int i = 0; i <= last && i < nx * ny; ++i)
        if (p[i].red == r && p[i].green == g && p[i].blue == b) {
          *type = t, *page = pg, *sub_page = sub, *patch = i;
          free(p);
          return true;
        }
      free(p);
    }
    return false;
  };
  // HLS patch 136 is left out, being a filler on whole pages, and 219 is the last of the 11 by 20
  // cells. Whole pages come before sub-pages because they are far fewer; a colour found nowhere
  // costs 136 times ATLAS_PAGES page builds.
  if (search(ATLAS_HLS, 0, 135) || search(ATLAS_RGB, 0, 219)) return 1;
  for (int sub = 134; sub >= 1; --sub)
    if (search(ATLAS_HLS, sub, 135)) return 1;
  return 0;
}

// Lab entries are placed by rounding to the LCh grid, without a search. Other colours are compared
// with the patches of the whole HLS and RGB pages; sub-pages are not tried.
int ColorAtlas_NearestPatch(const ChartEntry& e, int* type, int* page, int* sub_page, int* patch) {
  if ((e.flags & CHART_KIND_MASK) == CHART_KIND_LAB) {
    // Hue rounds to the nearest 5 and wraps: 42 goes to page 3, hue 40, and 358 to page 67, hue 0.
    float L, C, h;
    Lab_to_LCh(e.data.lab[0], e.data.lab[1], e.data.lab[2], &L, &C, &h);
    *type = ATLAS_LCH;
    *page = (static_cast<int>(h / 5 + 0.5) + 66) % 72 + 1;
    // Kept inside the 34 x 34 page: lightness and chroma beyond its edges
    // take the nearest edge row or column.
    const int row = std::clamp(static_cast<int>(33 - L / 3 + 0.5), 0, 33);
    const int col = std::clamp(static_cast<int>(C / 3 + 0.5), 0, 33);
    *patch = row * 34 + col;
    return 1;
  }
  if (e.red == e.green && e.green == e.blue) {
    *type = ATLAS_HLS, *page = 0, *sub_page = 0, *patch = 255 - e.red;
    return 1;
  }
  // A value of -1 means nothing has been compared yet, as a real distance is never negative.
  long best = -1;
  for (int t : {ATLAS_HLS, ATLAS_RGB})
    for (int pg = 1; pg <= ATLAS_PAGES; ++pg) {
      int nx, ny;
      ChartEntry* p = ColorAtlas_CreatePage(t, ATLAS_CODE_NONE, pg, 0, 1.0, 0, &nx, &ny);
      if (!p) continue;
      // Stops at 135, because the mid grey at 136 would otherwise win for dull colours close to
      // it.
      const int last = t == ATLAS_HLS ? 135 : nx * ny - 1;
      for (int i = 0; i <= last; ++i) {
        const long dr = p[i].red - e.red, dg = p[i].green - e.green, db = p[i].blue - e.blue;
        // Squared distance in RGB: differences of 3, -4 and 0 give 25. The most it can reach is
        // 195075.
        const long d = dr * dr + dg * dg + db * db;
        // Strictly less, so on a tie the earlier patch stays: HLS before RGB, then the lower page.
        if (best < 0 || d < best) {
          best = d;
          *type = t, *page = pg, *sub_page = 0, *patch = i;
        }
      }
      free(p);
    }
  return 1;
}
