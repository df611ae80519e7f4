// The colour atlas window through the toolkit: the strip of 73 page buttons,
// the patches of one atlas page with their codes, zoom and panning,
// sub-pages, the page and find fields, and the menu of atlas and code types.
// The rules are AtlasView_* of the chart core.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/base/prefs.h"
#include "design/base/shellinput.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/colors/colors.h"
#include "design/printclient/printclient.h"
#include "design/shell/shellui_toolkit.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

// Connects the toolkit's events to the atlas rules and paints the result. AtlasWindow receives
// each code and passes it to Open, Close, Press, Command or Draw; these change the shared A_ state
// through AtlasView_ functions or directly, then redraw. Draw reads that state afresh each time,
// so a change must come before it. Wid is null while the window is closed, and the helpers test it
// or are called after a test. Preferences in Cfg.win_atlas are kept up to date as the window
// changes, and Open starts from them.
constexpr int kPageField = 488, kFindField = 515, kBlinkTimer = 587;
constexpr uint32_t kGround = 0x808080;

XwWindow* Wid = nullptr;
// Static because C_Current points at it after the motion event has been handled.
ChartEntry C_Temp;

// The ids follow the code types in order, 589 + A_CodeType, and Marks and Command reckon with
// that. The first text is filled in by BuildToolbar.
XwMenuItem M_CodeType[] = {{nullptr, XM_RADIO_ITEM, 589, nullptr}, {"Velmora", XM_RADIO_ITEM, 590, nullptr},
                           {"Velmora #", XM_RADIO_ITEM, 591, nullptr}, {"HTML #", XM_RADIO_ITEM, 592, nullptr},
                           {"RGB", XM_RADIO_ITEM, 593, nullptr},       {nullptr, 0, 0, nullptr}};
// The first three ids are 594 + A_AtlasType. BuildToolbar fills entries 4 and 6 by index, so an
// entry inserted before them means changing those indices too.
XwMenuItem M_Atlas[] = {{"HLS Color Atlas", XM_RADIO_ITEM, 594, nullptr},
                        {"LCh Color Atlas", XM_RADIO_ITEM, 595, nullptr},
                        {"RGB Color Atlas", XM_RADIO_ITEM, 596, nullptr},
                        {"", 0, 0, nullptr},
                        {nullptr, 0, 0, nullptr},
                        {"", 0, 0, nullptr},
                        {nullptr, XM_DOTS, 29, nullptr},
                        {nullptr, 0, 0, nullptr}};
XwToolbarItem TB_Atlas[8];

void BuildToolbar() {
  M_CodeType[0].text = MSX[827];
  M_Atlas[4].text = MSX[775];
  M_Atlas[4].id = XwSubMenu(M_CodeType);
  M_Atlas[6].text = MSX[104];
  const XwToolbarItem items[] = {
      {XTB_KIND(XTB_TEXT) | 26, "=", 584, M_Atlas},
      {XTB_KIND(XTB_SPACE) | 5, nullptr, 0, nullptr},
      {XTB_KIND(XTB_TEXT) | 26, "-", 274, nullptr},
      {XTB_KIND(XTB_TEXT) | 26, "+", 275, nullptr},
      {XTB_KIND(XTB_LABEL), MSX[680], 0, nullptr},
      {XTB_KIND(XTB_EDIT) | 90, "1", kPageField, nullptr},
      {XTB_KIND(XTB_EDIT) | 110, "", kFindField, nullptr},
  };
  // Strictly less, so that at least one zeroed entry is left to end the table, which is handed
  // over without a count.
  static_assert(sizeof items / sizeof items[0] < sizeof TB_Atlas / sizeof TB_Atlas[0]);
  std::memset(TB_Atlas, 0, sizeof TB_Atlas);
  int n = 0;
  for (const XwToolbarItem& item : items) TB_Atlas[n++] = item;
}

void Fill(int x, int y, int w, int h, uint32_t colour) {
  if (w <= 0 || h <= 0) return;
  XwSetColor(colour);
  XwFillRect(x, y, w, h);
}

// Red is in the low byte: 255, 128, 0 becomes 0x0080FF.
uint32_t Word(const ChartEntry& e) { return e.red | e.green << 8 | e.blue << 16; }

// White on dark and black on light, by weighted brightness: full blue gives 28 and so white, full
// yellow 226 and so black.
uint32_t Contrast(const ChartEntry& e) {
  return static_cast<int16_t>(std::trunc(0.3 * e.red + 0.59 * e.green + 0.11 * e.blue)) <= 128 ? 0xFFFFFF : 0;
}

void SetField(int id, const char* text) {
  if (XwWindow* c = Wid ? XwGetToolbarItem(Wid, id) : nullptr) XwSetText(c, text);
}

void WriteField() {
  char text[32];
  AtlasView_FieldText(text, sizeof text);
  SetField(kPageField, text);
}

// Call this after changing either type, so that the menu's radio marks and the saved flags follow.
void Marks() {
  XwCheckMenuRadioItem(M_Atlas, 594, 596, 594 + A_AtlasType);
  XwCheckMenuRadioItem(M_CodeType, 589, 593, 589 + A_CodeType);
  Cfg.win_atlas.flags = PrefsAtlasFlags(A_AtlasType, A_CodeType);
}

// Either branch makes one XwBoxList call per patch, in index order, which fits the use of item - 1
// as the patch index elsewhere. The box is one pixel larger each way than the patch to take in its
// separating lines.
void DrawBox(const AtlasPatch& p, const ChartEntry& e, bool codes, bool selected, bool blink) {
  if (e.flags & CHART_OUT_OF_GAMUT) {
    XwBoxList(0, p.x, p.y, p.w + 1, p.h + 1);
    Fill(p.x, p.y, p.w + 1, p.h + 1, kGround);
    return;
  }
  Fill(p.x, p.y, p.w, p.h, selected && blink ? Contrast(e) : Word(e));
  Fill(p.x + p.w, p.y, 1, p.h + 1, kGround);
  Fill(p.x, p.y + p.h, p.w + 1, 1, kGround);
  XwBoxList(1, p.x, p.y, p.w + 1, p.h + 1);
  if (selected) {
    XwSetColor(0xFFFFFF);
    // Dashes of 4 pixels in every 8; the minimum cuts the last one at the edge, so a width of 18
    // ends with a dash of 2.
    for (int i = 0; i < p.w; i += 8) {
      Fill(p.x + i, p.y, std::min(4, p.w - i), 1, 0xFFFFFF);
      Fill(p.x + i, p.y + p.h - 1, std::min(4, p.w - i), 1, 0xFFFFFF);
    }
    for (int i = 0; i < p.h; i += 8) {
      Fill(p.x, p.y + i, 1, std::min(4, p.h - i), 0xFFFFFF);
      Fill(p.x + p.w - 1, p.y + i, 1, std::min(4, p.h - i), 0xFFFFFF);
    }
  }
  if (codes && e.name[0]) {
    char name[CHART_NAME_BYTES];
    // The precision limits how much is read, so a name that fills its whole array without a
    // terminator is still handled.
    std::snprintf(name, sizeof name, "%.*s", CHART_NAME_BYTES - 1, e.name);
    XwDrawText(FT_CODES ? FT_CODES : XWF_NARROW, 0x400, p.x + 2, p.y + 2, std::max(p.w - 2, 1), 14, name,
               Contrast(e), XC_NONE);
  }
}

void DrawStrip(int w) {
  // The 11 pixels kept back leave room for the current page's button, which is 8 wider. With w =
  // 376 a button is 5 wide: if page 10 is current it covers 51 to 63, and page 11 starts at 64
  // instead of 56.
  const double cw = (w - 11) / 73.0;
  Fill(0, 40, w, 32, kGround);
  int shift = 0;
  for (int k = 0; k <= ATLAS_PAGES; ++k) {
    const int x = 1 + static_cast<int>(k * cw) + shift;
    const int width = static_cast<int>((k + 1) * cw) - static_cast<int>(k * cw);
    uint32_t colour = 0;
    // Page 0 stays black; the others step through the hues, page 1 at 0 and page 37 at one half.
    if (k > 0) {
      float r = 0, g = 0, b = 0;
      hsv_to_rgb((k - 1) / 72.0f, 1, 1, &r, &g, &b);
      colour = static_cast<uint32_t>(r * 255) | static_cast<uint32_t>(g * 255) << 8 |
               static_cast<uint32_t>(b * 255) << 16;
    }
    if (k == A_Page) {
      XwDrawBevel(x, 40, width + 8, 30, 0);
      Fill(x + 3, 42, width + 2, 26, colour);
      // Set after the current button is drawn, so it moves just the buttons to its right.
      shift = 8;
    } else {
      Fill(x, 42, width - 1, 26, colour);
      Fill(x + width - 1, 42, 1, 26, 0xFFFFFF);
    }
  }
  Fill(0, 68, w, 2, 0xFFFFFF);
  XwDrawSeparator(0, 70, w, 2);
}

// Codes are shown for the whole page or not at all: a single name wider than its patch less 8
// pixels hides them everywhere.
bool ShowCodes(const ChartEntry* page, int n, double cw, double ch) {
  if (A_CodeType == 0 || ch < 18) return false;
  const XwFont* font = FT_CODES ? FT_CODES : XWF_NARROW;
  for (int i = 0; i < n; ++i)
    if (XwTextWidth(font, page[i].name) > cw - 8) return false;
  return true;
}

// Pass 0 for write_field when the page, sub-page and gamma have not changed, so that text being
// typed in the page field is not overwritten.
void Draw(int write_field) {
  if (!Wid) return;
  XwPush(Wid);
  const int w = Wid->width, h = Wid->height;
  // Kept for ColorAtlas_FindNearestColor, which has to centre a patch without access to the
  // window.
  A_Width = w;
  A_Height = h;
  DrawStrip(w);
  // A zoomed page has a negative origin, so its patches can reach above 72; the clip keeps them
  // off the strip, which is already drawn.
  XwClip(0, 72, w, std::max(h - 72, 1));
  XwBoxList(3, 0, 0, 0, 0);
  int nx = 0, ny = 0;
  const ChartEntry* page = AtlasView_Page(&nx, &ny);
  Fill(0, 72, w, h - 72, kGround);
  if (page) {
    // The smaller count keeps the loop inside the page that was actually built.
    const int n = std::min(AtlasView_Patches(), nx * ny);
    const bool codes = ShowCodes(page, n, static_cast<double>(w) * A_Zoom / nx,
                                 static_cast<double>(h - 72) * A_Zoom / ny);
    for (int i = 0; i < n; ++i) {
      // The patch that leads back from a sub-page gets no selection frame, even if it was picked.
      const bool hls_top = A_AtlasType == ATLAS_HLS && A_Page > 0 && i == ATLAS_HLS_COLOURS + 1;
      const bool selected = i == A_CurSel && !hls_top;
      DrawBox(AtlasView_Patch(i, w, h), page[i], codes, selected, (A_Blink & 1) != 0);
    }
  }
  XwBoxList(4, 0, 0, 0, 0);
  XwClip(0, 0, 0, 0);
  XwPop();
  XwFlush();
  if (write_field) WriteField();
}

void Open() {
  // Opening a window that is already open sends code 4 instead, on which AtlasWindow closes.
  if (Wid) {
    ColorAtlas(4);
    return;
  }
  PrefsWindowRec& rec = Cfg.win_atlas;
  // If either saved dimension is too small, both go back to the default.
  if (rec.width < 350 || rec.height < 250) rec.width = 350, rec.height = 250;
  A_AtlasType = std::clamp(PrefsAtlasType(rec.flags), 0, 2);
  A_CodeType = std::clamp(PrefsAtlasCodeType(rec.flags), 0, 4);
  Wid = XwCreate(-78, rec.x, rec.y, rec.width, rec.height, ColorAtlas);
  if (!Wid) return;
  Gl.atlas_window = Wid;
  XwSetSizes(Wid, 367, 250, 0, 0, 1, 1);
  // Must come before XwSetToolbar and Marks, since it fills in the tables they use.
  BuildToolbar();
  XwSetToolbar(Wid, TB_Atlas);
  XwSetTitle(Wid, MSX[179]);
  Marks();
  WriteField();
  XwShow(Wid, 1);
  rec.open = 1;
  Draw(1);
}

// Stops the timer while the window still exists, then clears both pointers to it. The built page
// stays cached in the core, so reopening on the same key does not build it again.
void Close() {
  if (!Wid) return;
  XwTimer(Wid, 0, 0);
  XwDestroy(Wid);
  Wid = nullptr;
  Gl.atlas_window = nullptr;
  Cfg.win_atlas.open = 0;
}

void PageChanged() {
  // The index belonged to the old page and would mark an unrelated patch on the new one.
  A_CurSel = -1;
  SetField(kFindField, "");
  Draw(1);
}

int Press() {
  const int w = Wid->width, h = Wid->height;
  if ((Inp.state & XS_CONTROL)) {
    const int r = AtlasView_SubPage(Inp.item);
    if (r < 0) XwBeep(-1, 200);
    if (r > 0) PageChanged();
    return 0;
  }
  if (Inp.y > 40 && Inp.y < 70) {
    A_Page = AtlasView_StripPage(Inp.x, w);
    PageChanged();
    // Follows the drag along the strip until the release, redrawing just when the pointer reaches
    // another page.
    for (;;) {
      const int type = XwGrabEvent();
      if (type == XE_RELEASE || type == 0 || !Wid) break;
      if (type == XE_MOTION && Inp.window == Wid) {
        const int page = AtlasView_StripPage(Inp.x, w);
        if (page != A_Page) {
          A_Page = page;
          PageChanged();
        }
      }
    }
    return 0;
  }
  int item = Inp.item;
  // When zoomed in, a press can be the start of a pan or a pick, which is known only later. The
  // item is therefore taken again at the release, and a drag that panned picks nothing.
  if (A_Zoom > 1) {
    ChartPan pan;
    AtlasView_PanStart(&pan, Inp.x, Inp.y);
    for (;;) {
      const int type = XwGrabEvent();
      if (type == 0 || !Wid) break;
      if (type == XE_RELEASE) {
        item = Inp.item;
        break;
      }
      if (type == XE_MOTION && Inp.window == Wid && AtlasView_PanMotion(&pan, Inp.x, Inp.y, w, h)) Draw(0);
    }
    if (pan.panned) return 0;
  }
  const int result = AtlasView_Pick(item);
  if (result) {
    char name[CHART_NAME_BYTES];
    std::snprintf(name, sizeof name, "%.*s", CHART_NAME_BYTES - 1, C_Selected.name);
    SetField(kFindField, name);
    Draw(0);
  }
  return result;
}

void Command(int item) {
  const int w = Wid->width, h = Wid->height;
  // Stays empty if the field is not found: the page field then changes nothing and the find field
  // beeps.
  char text[256] = "";
  switch (item) {
    case 29: PrintDialog(2, A_Page, A_SubPage, static_cast<int>(A_Gamma * 100), A_CodeType); break;
    case 274:
    case 275:
      AtlasView_Zoom(item == 275, w, h);
      Draw(0);
      break;
    case kPageField:
      if (XwWindow* c = XwGetToolbarItem(Wid, kPageField)) XwGetText(c, text);
      AtlasView_PageField(text);
      // Writes the field back in its standard form, so on an HLS main page "12/183" turns into
      // "12.0/180".
      Draw(1);
      break;
    case kFindField:
      if (XwWindow* c = XwGetToolbarItem(Wid, kFindField)) XwGetText(c, text);
      if (AtlasView_Find(text)) {
        XwTimer(Wid, kBlinkTimer, 100);
        // The code found may belong to another atlas type, so the menu marks are renewed as well.
        Marks();
        Draw(1);
      } else {
        XwBeep(-1, 700);
      }
      break;
    case 589: case 590: case 591: case 592: case 593:
      A_CodeType = item - 589;
      Marks();
      Draw(1);
      break;
    case 594: case 595: case 596:
      A_AtlasType = item - 594;
      Marks();
      // Atlas types have different grids, so the old zoom origin and patch index mean nothing in
      // the new one. The page number is kept.
      A_Zoom = 1;
      A_ox = A_oy = 0;
      A_CurSel = -1;
      Draw(1);
      SetField(kFindField, "");
      break;
  }
}

// Every case has to leave by break, because the push at the top needs its pop and Inp.type must
// receive the result. That is 0 except after a pick, which leaves 1025 there.
int AtlasWindow(int code) {
  XwPush(Wid);
  int result = 0;
  switch (code) {
    case 3: Open(); break;
    case 4: case XE_CLOSE: Close(); break;
    case 7: case 258:
      if (Wid) Close();
      else Open();
      break;
    case 5: Draw(1); break;
    case 6: WriteField(); break;
    case XE_EXPOSE: if (Inp.detail == 0) Draw(0); break;
    case 12:
      // The page key does not include the display profile, so without this Draw would show the
      // cached colours again.
      AtlasView_Invalidate();
      Draw(0);
      break;
    case 32: if (Wid) ZK_HideWindow(Wid); break;
    case XE_CONFIGURE:
      if (Wid) {
        Cfg.win_atlas.x = static_cast<int16_t>(Inp.rect_x);
        Cfg.win_atlas.y = static_cast<int16_t>(Inp.rect_y);
        Cfg.win_atlas.width = Wid->width;
        Cfg.win_atlas.height = Wid->height;
      }
      break;
    // The same number as kFindField, but no clash: toolbar ids arrive in Inp.item with XE_TOOLBAR,
    // not as the code.
    case 515:  // Escape
      A_SubPage = 0;
      Draw(1);
      break;
    case 524: case 525: case 526: case 527: case 528: case 529:
      if (Wid && AtlasView_Key(code)) PageChanged();
      break;
    case XE_MOTION: {
      int nx = 0, ny = 0;
      const ChartEntry* page = Wid ? AtlasView_Page(&nx, &ny) : nullptr;
      if (!page || Inp.item <= 0 || Inp.item > std::min(AtlasView_Patches(), nx * ny)) {
        Mouse.color = -1;
      } else {
        Mouse.color = -2;
        // A copy, since the cached page can be freed while C_Current still points to the entry.
        // Fields other than the name and the three colour values stay zero.
        C_Temp = ChartEntry{};
        const ChartEntry& e = page[Inp.item - 1];
        std::memcpy(C_Temp.name, e.name, sizeof C_Temp.name);
        C_Temp.red = e.red;
        C_Temp.green = e.green;
        C_Temp.blue = e.blue;
        C_Current = &C_Temp;
      }
      CurrentColor(6, 0);
      break;
    }
    case XE_PRESS1: if (Wid) result = Press(); break;
    case XE_TIMER:
      if (Inp.detail == kBlinkTimer) {
        // Drawn before the tick, so the 12 draws see A_Blink from 1 to 12. Odd values show the
        // contrast colour, and the last draw leaves the patch in its own colour.
        Draw(0);
        if (!AtlasView_BlinkTick()) XwTimer(Wid, kBlinkTimer, 0);
      } else if (Wid) {
        ZK_HideWindow(Wid);
      }
      break;
    case XE_TOOLBAR: if (Wid) Command(Inp.item); break;
    default: break;
  }
  XwPop();
  Inp.type = result;
  return result;
}

}  // namespace

XwWindow* ColorAtlas_Wid() { return Wid; }

// Enters the handler in the hook, so the chart core can ask for a redraw through ColorAtlas
// without depending on the toolkit.
void ColorAtlas_UseWindow() { ColorAtlas_Window = AtlasWindow; }
