// The colour search's typed syntax (channel percentages, LCh, L*a*b*, R G B,
// colour codes) turned into a chart entry. No state: the dialog keeps its own.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"
#include "design/printclient/printclient.h"
#include "design/printclient/printwin.h"

namespace {

// Turns typed text into a ChartEntry, choosing the syntax by the first character and trying a
// colour code only when three numbers cannot be read. Channel percentages return at once as an ink
// entry, without a display colour. The other forms end as RGB or L*a*b*, and an L*a*b* entry gets
// its display bytes from Gl.display_profile. The dialog's browsing keys and the loading of the
// search profile, kept in Gl and passed back in for parsing, are handled here too.
const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Three numbers as "%f %f %f" reads them, but finite only: "nan" and "inf"
// are no numbers here (they would pass every range test).
bool three_numbers(const char* text, float v[3]) {
  const char* p = text;
  const char* end = text + std::strlen(text);
  for (int i = 0; i < 3; ++i) {
    p = skip_blanks(p);
    // std::from_chars does not accept a leading plus sign.
    if (*p == '+') ++p;  // as scanf takes it
    auto [next, ec] = std::from_chars(p, end, v[i]);
    if (ec != std::errc() || next == p || !std::isfinite(v[i])) return false;
    p = next;
  }
  // Text after the third number is not examined.
  return true;
}

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

void lab_to_display(ChartEntry* e) {
  int R = 0, G = 0, B = 0;
  CCS_lab_to_rgb(Gl.display_profile, e->data.lab[0], e->data.lab[1], e->data.lab[2], &R, &G, &B);
  e->red = static_cast<uint8_t>(R);
  e->green = static_cast<uint8_t>(G);
  e->blue = static_cast<uint8_t>(B);
}

// "+a50c20": channel percentages, letters a..l (lower case looked up first).
bool channels(const char* text, ChartEntry* out) {
  int valid = 0;
  for (int i = 0; i < 12; ++i) {
    // Only the first occurrence of a letter counts. "a50c20" sets ink 0 to 50 * 255 / 100 = 127
    // and ink 2 to 51; letters not typed keep the 0 of the cleared entry.
    const char* p = std::strchr(text, 'a' + i);
    if (!p) p = std::strchr(text, 'A' + i);
    if (!p) continue;
    ++p;
    // A letter without digits rejects the whole text, as do a fourth digit and a value above 100.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int n = 0;
    for (int digits = 0; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
      if (digits >= 3) return false;
      n = n * 10 + (*p - '0');
    }
    if (n > 100) return false;
    out->data.inks[i] = static_cast<uint8_t>(n * 255 / 100);
    ++valid;
  }
  if (!valid) return false;
  out->flags = CHART_KIND_INKS;
  charts::SetName(*out, text);
  return true;
}

}  // namespace

int CW_ParseColor(const char* text, int search_profile, ChartEntry* out) {
  if (!text || !out || !*text) return 0;
  *out = ChartEntry{};
  if (text[0] == '+') return channels(text + 1, out) ? 1 : 0;
  float v[3];
  bool lab = false;
  if (text[0] == '*') {
    if (!three_numbers(text + 1, v) || !within(v[0], 0, 100) || !within(v[1], 0, 100) || !within(v[2], 0, 360))
      return 0;
    LCh_to_Lab(v[0], v[1], v[2], &out->data.lab[0], &out->data.lab[1], &out->data.lab[2]);
    lab = true;
    charts::SetName(*out, text);
  } else if (three_numbers(text, v)) {
    // A point anywhere in the text decides: "50.0 10 10" is L*a*b*, "50 10 10" is R G B.
    if (std::strchr(text, '.')) {
      if (!within(v[0], 0, 100) || !within(v[1], -127, 127) || !within(v[2], -127, 127)) return 0;
      out->data.lab[0] = v[0], out->data.lab[1] = v[1], out->data.lab[2] = v[2];
      lab = true;
    } else {
      for (float x : v)
        if (!within(x, 0, 255)) return 0;
      out->red = static_cast<uint8_t>(v[0]);
      out->green = static_cast<uint8_t>(v[1]);
      out->blue = static_cast<uint8_t>(v[2]);
    }
    charts::SetName(*out, text);
  } else {
    int r = 0, g = 0, b = 0;
    if (!ColorAtlas_GetRGB(text, &r, &g, &b)) return 0;
    out->red = static_cast<uint8_t>(r);
    out->green = static_cast<uint8_t>(g);
    out->blue = static_cast<uint8_t>(b);
    if (std::strpbrk(text, "-+")) charts::SetName(*out, text);
  }
  out->flags = lab ? CHART_KIND_LAB : CHART_KIND_RGB;
  // The typed R G B is read as a colour of the search profile; the bytes are then replaced by the
  // display colour of the resulting L*a*b*.
  if (!lab && search_profile) {
    float L = 0, a = 0, b = 0;
    CCS_rgb_to_lab(search_profile, out->red, out->green, out->blue, &L, &a, &b);
    out->data.lab[0] = L, out->data.lab[1] = a, out->data.lab[2] = b;
    out->flags = CHART_KIND_LAB;
    lab = true;
  }
  if (lab) lab_to_display(out);
  return 1;
}

// Returns 1 to accept, -1 to go back and 0 otherwise. The index stops at both ends without
// wrapping, and the dialog redraws only if it changed.
int CW_SearchBrowseKey(int key, int* k, int count) {
  switch (key) {
    case '+': case '2': case '3': case '6': case 525: case 528: case 529:
      if (*k + 1 < count) ++*k;
      return 0;
    case '-': case '4': case '8': case '9': case 524: case 526: case 527:
      if (*k > 0) --*k;
      return 0;
    case 514: case 771: return 1;   // Return, button 1: accept
    case 515: case 772: case 778: return -1;  // Escape, button 2, close: back to typing
  }
  return 0;
}

int CW_SetSearchProfile(int command) {
  // The old profile is released before its handle is cleared; a command outside the menu range
  // therefore just switches the search profile off.
  if (Gl.search_profile) CCS_Unload(Gl.search_profile);
  Gl.search_profile = 0;
  Gl.search_profile_name[0] = 0;
  Gl.search_gamut_path[0] = 0;
  if (command < PC_MENU_FIRST || command >= PC_MENU_FIRST + PC_MENU_SLOTS) return 0;
  GetProfileNameAndPath(command, Gl.search_profile_name, Gl.search_gamut_path);
  if (Gl.search_gamut_path[0]) Gl.search_profile = CCS_Load(Gl.search_gamut_path);
  // Name and path are emptied when loading fails, because the dialog shows the name whenever it is
  // not empty.
  if (!Gl.search_profile) {
    Gl.search_profile_name[0] = 0;
    Gl.search_gamut_path[0] = 0;
    return 0;
  }
  return 1;
}
