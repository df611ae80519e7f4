// Calibration page layout: the 729 device colours of a 9 x 9 x 9 RGB grid
// laid out for hand measuring ("Manual"), the SpectroScan table, or a strip
// reader ("Stripes"). The calibration program reads these pages cell by cell,
// so every position and colour below is a format. Owns the 750 samples from
// mode 1 to mode 3.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/printclient/printclient.h"
#include "design/shell/prefs.h"

namespace {

// The stripe layout prints 748 patches, 34 rows of 22, which is more than the 729 grid colours, so
// the buffer is longer than the grid and its tail is filled with white in mode 1.
constexpr int kSamples = 750;
constexpr int kColours = 729;
constexpr const char* kKindNames[3] = {"Manual", "SpectroScan", "Stripes"};
std::vector<CalibrationSample> Samples;

// Packs red into the lowest byte, then green, then blue. The caller must have checked that Samples
// is filled, since n is not tested here.
uint32_t Colour(int n) {
  const CalibrationSample& s = Samples[n];
  return s.R | s.G << 8 | s.B << 16;
}
// Picks black on light patches and white on dark ones by weighted brightness. Pure green gives 150
// and so black; pure red gives 76 and so white.
uint32_t Contrast(int n) {
  const CalibrationSample& s = Samples[n];
  return static_cast<int>(0.3 * s.R + 0.59 * s.G + 0.11 * s.B) > 128 ? 0 : 0xFFFFFF;
}
inline int T(double v) { return static_cast<int>(v); }

// Builds the caption line. A negative half means a single page and leaves the page number out; 0
// and 1 print as #1 and #2. A printer index outside the list falls back to record 0.
void Header(const LayoutSettings* s, int half, char* out, size_t size) {
  const PrinterRec& p = PR_list[Cfg.printer < PRINTER_LIST_RECORDS ? Cfg.printer : 0];
  char date[32];
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  strftime(date, sizeof date, "%d/%m/%y", &lt);
  // The subtraction relies on the three calibration kinds being consecutive, in the order of
  // kKindNames.
  const char* kind = kKindNames[s->kind - LAYOUT_CAL_MANUAL];
  if (half < 0)
    snprintf(out, size, "Calibration page (%s) - %s - Printer: %.80s  Driver: %.80s %.40s   Profile: %.40s",
             kind, date, p.name, p.driver, p.mode, p.profile);
  else
    snprintf(out, size,
             "Calibration page #%d (%s) - %s - Printer: %.80s  Driver: %.80s %.40s   Profile: %.40s",
             half + 1, kind, date, p.name, p.driver, p.mode, p.profile);
}

// Draws nine 9 x 9 blocks in a 3 x 3 arrangement. Blocks and the cells inside them both run down
// first, then right: colour 100 is block 1, cell 19, so it sits in the left column's middle block
// at column 2, row 1.
void Manual(LayoutSettings* s, int pw, int ph, double res) {
  PageRec* page = s->page;
  if (pw < ph) PAGE_Rotate(page, 270, pw, ph);
  const int W = std::max(pw, ph), H = std::min(pw, ph);
  char text[512];
  Header(s, -1, text, sizeof text);
  PAGE_DrawText(page, T(4 * res), text, 0, 0, 0, 0);
  const int y0 = T(4 * res);
  // Three blocks of nine make 27 cells across; the 4 mm taken off pays for the two 2 mm gaps
  // between blocks.
  const float cw = static_cast<float>((W - 4 * res) / 27), ch = static_cast<float>((H - y0 - 4 * res) / 27);
  for (int b = 0; b < 9; ++b) {
    const int bx = T((b / 3) * (W - 4 * res) / 3 + (b / 3) * 2 * res);
    const int by = T((b % 3) * (H - y0 - 4 * res) / 3 + (b % 3) * 2 * res + y0);
    for (int m = 0; m < 81; ++m) {
      const int col = m / 9, row = m % 9;
      // Edges are truncated from the running position instead of adding up a rounded cell size, so
      // rounding errors do not pile up across a block.
      const int x1 = T(col * cw), x2 = T((col + 1) * cw), y1 = T(row * ch), y2 = T((row + 1) * ch);
      PAGE_FillRect(page, bx + x1, by + y1, T(x2 - x1 - 0.5 * res), T(y2 - y1 - 0.5 * res), Colour(b * 81 + m));
    }
  }
}

void Square(PageRec* page, double x, double y, double side, double res, uint32_t c) {
  PAGE_FillRect(page, T(x * res), T(y * res), T(side * res), T(side * res), c);
}

void SpectroScan(LayoutSettings* s, int pw, int ph, double res) {
  PageRec* page = s->page;
  // Portrait pages are turned by default, but the size tests override that. A 320 x 400 page is
  // portrait, yet already holds the 311 x 250 field and stays unturned.
  bool turned = pw < ph;
  if (s->page_w >= 311 && s->page_h >= 250) turned = false;
  else if (s->page_w >= 250 && s->page_h >= 311) turned = true;
  if (turned) PAGE_Rotate(page, 270, pw, ph);
  const int t = T(4 * res);
  PAGE_DrawText(page, t, "Cut the paper and allign the dashed line to the top border of the SpectroScan",
                0, 0, 0, 0);
  char text[512];
  Header(s, -1, text, sizeof text);
  // The caption sits between the end of the patch grid at 245 mm and the lower dashed line at 250
  // mm.
  PAGE_DrawText(page, t, text, T(0.5 * res), T(245.5 * res), 0, 0);
  const float q = static_cast<float>(10 * res);
  const int gx = T(0.5 * res), gy = T(5 * res);
  for (int n = 0; n < kColours; ++n) {
    // The shift by one keeps the first cell free for a grey target. The last colour, k = 729,
    // lands at column 16 of row 23, which leaves the final cell of the 31 x 24 grid free for the
    // second target.
    const int k = n + 1, col = k % 31, row = k / 31;
    PAGE_FillRect(page, gx + T(col * q), gy + T(row * q), T((col + 1) * q) - T(col * q),
                  T((row + 1) * q) - T(row * q), Colour(n));
  }
  // Nested squares shrink from 10 mm to 1 mm around one centre, so the larger must be drawn first.
  // One target runs from black outside to white inside, the other the opposite way.
  for (int i = 0; i <= 9; ++i) {
    const uint32_t g1 = static_cast<uint32_t>(i * 255 / 9), g2 = static_cast<uint32_t>((9 - i) * 255 / 9);
    Square(page, 0.5 + 0.5 * i, 5 + 0.5 * i, 10 - i, res, g1 | g1 << 8 | g1 << 16);
    Square(page, 300.5 + 0.5 * i, 235 + 0.5 * i, 10 - i, res, g2 | g2 << 8 | g2 << 16);
  }
  // Dashes of 3 mm every 5 mm form the cutting frame, with its top edge just above the grid.
  for (int x = 0; x <= 310; x += 5) {
    PAGE_FillRect(page, T(x * res), T(4.5 * res), T(3 * res), T(0.3 * res), 0);
    PAGE_FillRect(page, T(x * res), T(250 * res), T(3 * res), T(0.3 * res), 0);
  }
  for (int d = 0; d <= 245; d += 5) {
    PAGE_FillRect(page, 0, T((4.5 + d) * res), T(0.3 * res), T(3 * res), 0);
    PAGE_FillRect(page, T(311 * res), T((4.5 + d) * res), T(0.3 * res), T(3 * res), 0);
  }
}

void Stripes(LayoutSettings* s, int pw, int ph, double res) {
  PageRec* page = s->page;
  const bool two = s->two_pages != 0;
  const double need_h = two ? 195 : 315;
  bool turned = pw < ph;
  if (s->page_w >= 280 && s->page_h >= need_h) turned = false;
  else if (s->page_w >= need_h && s->page_h >= 280) turned = true;
  if (turned) PAGE_Rotate(page, 270, pw, ph);
  // Any first_page above 1 is treated as the second half.
  const int half = two ? std::min<int>(s->first_page, 1) : 0;
  // A half holds 17 full rows of 22, so the split never cuts a row. The second half ends at sample
  // 747, still inside the buffer.
  const int patches = two ? 374 : 748, first = two ? 374 * half : 0;
  char text[512];
  Header(s, two ? half : -1, text, sizeof text);
  PAGE_DrawText(page, T(4 * res), text, 0, 0, 0, 0);
  const float pa = static_cast<float>(11 * res), pd = static_cast<float>(10 * res);
  // Centres the 22 columns of 11 mm; on a turned page the width to centre in is the old height.
  const int x0 = T(((turned ? ph : pw) - 242 * res) / 2), y0 = T(25 * res);
  for (int k = 0; k < patches; ++k) {
    const int n = first + k, col = k % 22, row = k / 22;
    const int x1 = T(col * pa), x2 = T((col + 1) * pa), y1 = T(row * pd), y2 = T((row + 1) * pd - 0.5 * res);
    const int X = x0 + x1, Y = y0 + y1;
    if (col == 0) {
      char number[16];
      // Row numbers continue over both halves: the second page starts at sample 374, which gives
      // row 18.
      snprintf(number, sizeof number, "%d", n / 22 + 1);
      PAGE_DrawText(page, T(5 * res), number, T(X - 15 * res), T(Y + 3 * res), 0, 0);
      // This bar starts 1 mm before the row and the first patch is then painted over the rest, so
      // only the leading separator stays visible.
      PAGE_FillRect(page, T(X - res), Y, T(11 * res), y2 - y1, Contrast(n));
    }
    PAGE_FillRect(page, X, Y, x2 - x1, y2 - y1, Colour(n));
    // The separator takes the last millimetre of the 11 mm pitch and must follow the patch fill,
    // which covers the whole pitch.
    PAGE_FillRect(page, T(X + 10 * res), Y, T(x2 - (x1 + 10 * res)), y2 - y1, Contrast(n));
  }
}

}  // namespace

// Mode 0 only reports the page size and needs no samples; mode 1 must come before mode 2, and mode
// 3 ends the sheet.
void DrawCalibrationLayout(int mode, LayoutSettings* s, int* width, int* height) {
  const double res = s->resolution;
  const int pw = T(s->page_w * res), ph = T(s->page_h * res);
  switch (mode) {
    case 0:
      if (width) *width = pw;
      if (height) *height = ph;
      break;
    case 1:
      Samples.assign(kSamples, CalibrationSample{});
      CCS_InitSamples(9, 0, Samples.data());
      for (int n = kColours; n < kSamples; ++n) Samples[n].R = Samples[n].G = Samples[n].B = 255;
      break;
    case 2:
      // Without a preceding mode 1 nothing is drawn, which keeps Colour and Contrast from indexing
      // an empty vector.
      if (Samples.size() != kSamples) break;
      if (s->kind == LAYOUT_CAL_MANUAL) Manual(s, pw, ph, res);
      else if (s->kind == LAYOUT_CAL_SPECTROSCAN) SpectroScan(s, pw, ph, res);
      else if (s->kind == LAYOUT_CAL_STRIPES) Stripes(s, pw, ph, res);
      break;
    case 3: Samples.clear(); break;
    default: break;
  }
}

void PC_CalibrationLayoutReset() { Samples.clear(); }
