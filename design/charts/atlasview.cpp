// Rules of the colour atlas window over its state: the page shown (built once
// per key of atlas type, code type, page, sub-page and gamma), page keys,
// the page field, where each patch lies, the page strip, the zoom origin,
// panning, picking, sub-pages and the search for a code or the nearest
// colour. The window (charts_gui) draws by these.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"

// Holds the atlas view's state and turns keys, typed text and pointer positions into changes of
// it, without drawing anything. The state picks one page, which AtlasView_Page builds on demand
// and keeps until the key differs. Grid and the zoom give the patch size that AtlasView_Patch and
// AtlasView_SetZoomOrigin both work from, so the two must stay in step. Patches are indexed from 0
// in A_CurSel, while items passed in by the window count from 1. Most functions return nonzero
// when the window has something to redraw.
int32_t A_Page = 1;
int32_t A_SubPage = 0;
double A_Gamma = 1.0;
int32_t A_Zoom = 1;
int32_t A_CurSel = -1;
int32_t A_ox = 0, A_oy = 0;
int32_t A_Blink = 0;
int32_t A_Width = 350, A_Height = 250;

namespace {

// Every input of the page build except Gl.display_profile, so a change of profile needs
// AtlasView_Invalidate to be noticed.
struct Key {
  int type, code_type, page, sub_page;
  double gamma;
  bool operator==(const Key&) const = default;
};
Key built_key{-1, -1, -1, -1, 0};
ChartEntry* built = nullptr;
int built_nx = 0, built_ny = 0;

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// Page 0 is a 16 by 16 grid whatever the atlas type.
void Grid(int* nx, int* ny) {
  if (A_Page == 0) {
    *nx = *ny = 16;
  } else {
    ColorAtlas_GetSize(nx, ny);
  }
}

// Column and row of HLS patch i in the triangle: column k holds 16 - k patches.
void Triangle(int i, int* k, int* r) {
  // For i = 20, column 0 takes off its 16 patches and leaves 4, which is below the 15 of column 1:
  // column 1, row 4.
  int col = 0;
  while (col < 15 && i >= 16 - col) {
    i -= 16 - col;
    ++col;
  }
  *k = col;
  *r = i;
}

bool HlsPage() { return A_AtlasType == ATLAS_HLS && A_Page > 0; }

}  // namespace

void AtlasView_Invalidate() { built_key = Key{-1, -1, -1, -1, 0}; }

const ChartEntry* AtlasView_Page(int* nx, int* ny) {
  const Key key{A_AtlasType, A_CodeType, A_Page, A_SubPage, A_Gamma};
  if (!(key == built_key) || !built) {
    // The cached page is owned here and freed before the next is built, so a pointer from an
    // earlier call is dead once the key changes. Copy an entry that must outlive that.
    std::free(built);
    built = ColorAtlas_CreatePage(A_AtlasType, A_CodeType, A_Page, A_SubPage, A_Gamma, Gl.display_profile, &built_nx,
                                  &built_ny);
    // A failed build leaves the impossible key, so the next call tries again.
    built_key = built ? key : Key{-1, -1, -1, -1, 0};
  }
  *nx = built_nx;
  *ny = built_ny;
  return built;
}

int AtlasView_Patches() {
  int nx = 0, ny = 0;
  Grid(&nx, &ny);
  // An HLS page has two patches beyond its triangle: the base colour and, after it, the one that
  // leads back from a sub-page.
  return HlsPage() ? ATLAS_HLS_COLOURS + 2 : nx * ny;
}

int AtlasView_Key(int key) {
  const int old = A_Page;
  switch (key) {
    case 524: case 526: case 527: if (A_Page > 0) --A_Page; break;
    case 525: case 528: case 529: if (A_Page < ATLAS_PAGES) ++A_Page; break;
    default: return 0;
  }
  // At either end of the range nothing changed, so the selection stays and no redraw is asked for.
  if (A_Page == old) return 0;
  A_CurSel = -1;
  return 1;
}

// Reads "page.sub/gamma", where each part is taken on its own: one that is missing or out of range
// keeps its old value. "12.5/183" gives page 12, sub-page 5 and gamma 1.8, since the percentage is
// rounded down to a multiple of 5.
int AtlasView_PageField(const char* text) {
  char t[20];
  std::snprintf(t, sizeof t, "%s", text ? text : "");  // every page text is shorter
  char* end = nullptr;
  const long page = std::strtol(t, &end, 10);
  if (end != t && page >= 0 && page <= ATLAS_PAGES) A_Page = static_cast<int>(page);
  if (const char* dot = std::strchr(t, '.')) {
    const long sub = std::strtol(dot + 1, &end, 10);
    if (end != dot + 1 && sub >= 0 && sub <= ATLAS_SUB_PAGES) A_SubPage = static_cast<int>(sub);
  }
  if (const char* slash = std::strchr(t, '/')) {
    const long g = std::strtol(slash + 1, &end, 10);
    if (end != slash + 1 && g >= 20 && g <= 500) A_Gamma = (g / 5 * 5) / 100.0;
  }
  return 1;
}

void AtlasView_FieldText(char* out, size_t size) {
  if (A_Page == 0 || A_AtlasType != ATLAS_HLS)
    std::snprintf(out, size, "%d", A_Page);
  else
    std::snprintf(out, size, "%d.%d/%03d", A_Page, A_SubPage, Trunc(100 * A_Gamma));
}

int AtlasView_StripPage(int x, int w) {
  if (w <= 0) return 0;
  return std::clamp(x * 73 / w, 0, ATLAS_PAGES);
}

// The page area starts 72 pixels down, below the strip. A patch's size is the distance between its
// truncated edges less 1, so rounding never opens a gap: 350 pixels over 15 columns put column 0
// at 0, 22 wide, and column 1 at 23, with one pixel left for the line.
AtlasPatch AtlasView_Patch(int i, int w, int h) {
  int nx = 0, ny = 0;
  Grid(&nx, &ny);
  const double cw = static_cast<double>(w) * A_Zoom / nx, ch = static_cast<double>(h - 72) * A_Zoom / ny;
  AtlasPatch p{};
  if (!HlsPage()) {
    const int col = i % nx, row = i / nx;
    p.x = A_ox + Trunc(cw * col);
    p.y = 72 + A_oy + Trunc(ch * row);
    p.w = Trunc(cw * (col + 1)) - Trunc(cw * col) - 1;
    p.h = Trunc(ch * (row + 1)) - Trunc(ch * row) - 1;
    return p;
  }
  // The triangle narrows to the right, which frees both right-hand corners for the extra patches,
  // each two columns by two rows: the base colour at the bottom, the other at the top.
  if (i >= ATLAS_HLS_COLOURS) {
    p.x = A_ox + Trunc(13 * cw);
    p.w = Trunc(15 * cw) - Trunc(13 * cw) - 1;
    p.h = Trunc(16 * ch) - Trunc(14 * ch) - 1;
    p.y = i == ATLAS_HLS_COLOURS ? 72 + A_oy + Trunc(14 * ch) : 72 + A_oy;
    return p;
  }
  int k = 0, r = 0;
  Triangle(i, &k, &r);
  p.x = A_ox + Trunc(cw * k);
  // Each column has one patch fewer than the one before, so it starts half a patch lower and stays
  // centred.
  p.y = 72 + A_oy + Trunc(Trunc(ch * r) + ch / 2 * k);
  p.w = Trunc(cw * (k + 1)) - Trunc(cw * k) - 1;
  p.h = Trunc(ch * (r + 1)) - Trunc(ch * r) - 1;
  return p;
}

// Puts the selected patch in the middle of the view. With w = 340, zoom 2 and 34 columns a column
// is 20 wide, so column 10 gives 170 - 210 = -40 and the patch spans 160 to 180.
void AtlasView_SetZoomOrigin(int w, int h) {
  if (A_Zoom <= 1) {
    A_ox = A_oy = 0;
    return;
  }
  int nx = 0, ny = 0;
  Grid(&nx, &ny);
  const double cw = static_cast<double>(w) * A_Zoom / nx, ch = static_cast<double>(h - 72) * A_Zoom / ny;
  int x = 0, y = 0;
  if (A_CurSel < 0) {
    x = w / 2 - w * A_Zoom / 2;
    y = (h - 72) / 2 - (h - 72) * A_Zoom / 2;
  } else if (HlsPage() && A_CurSel >= ATLAS_HLS_COLOURS) {
    x = w - w * A_Zoom;  // the base colour: the bottom right corner
    y = (h - 72) - (h - 72) * A_Zoom;
  } else if (HlsPage()) {
    int k = 0, r = 0;
    Triangle(A_CurSel, &k, &r);
    x = w / 2 - Trunc(cw * k + cw / 2);
    y = (h - 72) / 2 - Trunc(ch * r + ch / 2 * k + ch / 2);
  } else {
    x = w / 2 - Trunc(cw * (A_CurSel % nx) + cw / 2);
    y = (h - 72) / 2 - Trunc(ch * (A_CurSel / nx) + ch / 2);
  }
  // The bounds keep the enlarged page covering the view. They are in order only for a zoom of at
  // least 1 and a height of at least 72.
  A_ox = std::clamp(x, w - w * A_Zoom, 0);
  A_oy = std::clamp(y, (h - 72) - (h - 72) * A_Zoom, 0);
}

int AtlasView_Zoom(int in, int w, int h) {
  if (in ? A_Zoom >= 10 : A_Zoom <= 1) return 0;
  A_Zoom += in ? 1 : -1;
  AtlasView_SetZoomOrigin(w, h);
  return 1;
}

void AtlasView_PanStart(ChartPan* pan, int x, int y) {
  pan->press_x = x;
  pan->press_y = y;
  pan->ox = A_ox;
  pan->oy = A_oy;
  pan->panned = 0;
}

int AtlasView_PanMotion(ChartPan* pan, int x, int y, int w, int h) {
  const int dx = x - pan->press_x, dy = y - pan->press_y;
  // Until the pointer has moved 10 pixels in one direction the press may still be a pick; after
  // that even small moves pan.
  if (!pan->panned && std::abs(dx) < 10 && std::abs(dy) < 10) return 0;
  pan->panned = 1;
  // Reckoned from the origin saved at the press, not from the last position, so moves past an edge
  // do not add up.
  const int nx = std::clamp(pan->ox + dx, w - w * A_Zoom, 0);
  const int ny = std::clamp(pan->oy + dy, (h - 72) - (h - 72) * A_Zoom, 0);
  if (nx == A_ox && ny == A_oy) return 0;
  A_ox = nx;
  A_oy = ny;
  return 1;
}

int AtlasView_Pick(int item) {
  int nx = 0, ny = 0;
  const ChartEntry* page = AtlasView_Page(&nx, &ny);
  if (!page || item <= 0 || item > AtlasView_Patches() || item > nx * ny) return 0;
  A_CurSel = item - 1;
  C_Selected = page[A_CurSel];
  UpdateSelectedColor();
  return 1025;
}

int AtlasView_SubPage(int item) {
  if (A_Page == 0 || item <= 0) return 0;
  // Item n of a main page opens sub-page n. Inside a sub-page just the last patch leads back, and
  // any other item gives -1, which the window answers with a beep.
  if (A_SubPage > 0) {
    if (item != ATLAS_HLS_COLOURS + 2) return -1;
    A_SubPage = 0;
  } else {
    if (item > ATLAS_HLS_COLOURS) return 0;
    A_SubPage = item;
  }
  A_CurSel = -1;
  return 1;
}

int AtlasView_Find(const char* text) {
  char t[20];
  std::snprintf(t, sizeof t, "%s", text ? text : "");
  int type = 0, page = 0, sub = 0, patch = 0;
  if (!t[0] || !ColorAtlas_FindColor(t, &type, &page, &sub, &patch)) return 0;
  A_AtlasType = type;
  A_Page = page;
  A_SubPage = sub;
  A_CurSel = patch;
  // Starts the blinking at 1; AtlasView_BlinkTick then ends it on its 12th call.
  A_Blink = 1;
  Cfg.win_atlas.flags = PrefsAtlasFlags(A_AtlasType, A_CodeType);
  return 1;
}

int AtlasView_BlinkTick() {
  if (++A_Blink >= 13) {
    A_Blink = 0;
    return 0;
  }
  return 1;
}

int ColorAtlas_FindNearestColor(const ChartEntry* entry) {
  if (!entry) return 0;
  int type = A_AtlasType, page = A_Page, sub = A_SubPage, patch = 0;
  ColorAtlas_NearestPatch(*entry, &type, &page, &sub, &patch);
  A_AtlasType = type;
  A_Page = page;
  A_SubPage = sub;
  A_CurSel = patch;
  Cfg.win_atlas.flags = PrefsAtlasFlags(A_AtlasType, A_CodeType);
  // The origin depends on the new selection, so it follows the assignments above. A_Width and
  // A_Height are the size at the last draw.
  if (Gl.atlas_window) AtlasView_SetZoomOrigin(A_Width, A_Height);
  return ColorAtlas(5);
}
