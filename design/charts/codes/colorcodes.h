// Colour codes and atlas pages: the short texts that name colours (base-28
// code, atlas positions, HTML hex, decimal triple), their parser, and the
// computed pages of the colour atlas (grey page, HLS, LCh and RGB pages).
// Pure functions over colour values; no window state. The print daemon's
// captions and the charts, atlas and colourway tools share them.
#pragma once

#include <cstdint>

#include "design/charts/chartentry.h"

// Colour codes. tocod writes the 5-character code of the colour and a zero
// byte into out (6 bytes) and returns out.
char* tocod(int red, int green, int blue, char* out);
// The code of the colour in code type 0..3, in a static buffer the next call
// reuses.
const char* ColorAtlas_GetCode(int red, int green, int blue, int type);
// 1 with the colour when text is a valid code of any accepted form, else 0.
int ColorAtlas_GetRGB(const char* text, int* red, int* green, int* blue);

// Atlas types and page grids.
enum { ATLAS_HLS = 0, ATLAS_LCH = 1, ATLAS_RGB = 2 };
constexpr int ATLAS_PAGES = 72;       // pages 1..72 of every type; page 0 is the grey page
constexpr int ATLAS_SUB_PAGES = 135;  // sub-pages of an HLS page
constexpr int ATLAS_HLS_COLOURS = 135;

// Code types of a page build: 0 none, 1 base-28, 2 atlas position, 3 HTML hex, 4 triple.
enum { ATLAS_CODE_NONE = 0, ATLAS_CODE_BASE28 = 1, ATLAS_CODE_POSITION = 2, ATLAS_CODE_HEX = 3,
       ATLAS_CODE_TRIPLE = 4 };

// n colour words (bytes R, G, B and a fourth byte left as it is) from c1 to c2.
void ColorAtlas_MakeShade(uint32_t* out, uint32_t c1, uint32_t c2, int n, double gamma);
// The 135 colours of an HLS page around base (a colour word); out[135] untouched.
void ColorAtlas_BuildPage(uint32_t base, int range, double gamma, uint32_t* out);
// A new page (free it with free) and its grid; profile is the characterisation
// handle of LCh pages (0: the built-in sRGB profile). Null when out of memory.
ChartEntry* ColorAtlas_CreatePage(int type, int code_type, int page, int sub_page, double gamma,
                                  int profile, int* nx, int* ny);
// 1 with the position of the patch the text names or matches (the text is
// turned to upper case in place), else 0.
int ColorAtlas_FindColor(char* text, int* type, int* page, int* sub_page, int* patch);
// The patch nearest to a colour record: LCh atlas for an L*a*b* colour, else
// the grey page for a grey, else the HLS and RGB pages by RGB distance (the
// first of equal distances). Always 1.
int ColorAtlas_NearestPatch(const ChartEntry& entry, int* type, int* page, int* sub_page,
                            int* patch);
