// The colourways report: a one-page table of the edited design's colourways
// under a header of the user's texts, drawn through an operation table (the
// PDF writer below, or the report window's screen operations). Owns the
// layout record report::table; the nine texts live in the user's "DispoText".
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "design/charts/charts.h"
#include "design/charts/report_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "platform/platform.h"

namespace report {

// The one layout record that Prepare fills, Draw reads and FieldOfBox hands out pointers into, so
// an edit made through a Field shows at the next Draw.
Table table;

namespace {

constexpr const char* kTextsFile = "DispoText";
constexpr const char* kFont = "Helvetica";
constexpr int kFontSize = 9;

// Copies text into a field, cut so that it ends inside it.
template <size_t N>
void Put(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text ? text : "");
}

// The colours a colourway of this image holds, and whether it is layered.
bool Layered() { return Image.layers && Image.n_layers > 0; }

// Colour groups win over layers and layers over the palette. The palette size is capped before the
// cast so that a huge unsigned count can't turn negative.
int ColorCount() {
  if (Image.color_groups && Image.n_color_groups > 0) return Image.n_color_groups;
  if (Layered()) return Image.n_layers;
  return static_cast<int>(std::min<uint32_t>(Image.ncolors, 0x7FFFFFFF));
}

// The cap of 12 rows lies below the 15 row slots, so a row index taken from this count stays
// inside row_label and cell.
int Colorways() { return Image.colorways ? std::min<int>(Image.n_colorways, kRows) : 0; }

// The image's file name: after the last '/' (else '\'), cut at its first '.'.
void BaseName(char* out, size_t size) {
  const char* path = Image.path;
  const char* name = std::strrchr(path, '/');
  if (!name) name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  const size_t n = std::strcspn(name, ".");
  std::snprintf(out, size, "%.*s", static_cast<int>(n), name);
}

// Whole millimetres of pixels at the image's resolution (0 without one).
int Millimetres(int pixels) {
  const double r = Image.resolution;
  // Written as !(r > 0) so that a NaN resolution also gives 0. With 12 pixels per millimetre, 1000
  // pixels give 83; the fraction is dropped.
  if (!(r > 0) || !std::isfinite(r)) return 0;
  const double v = pixels / r;
  return v < 2e9 ? static_cast<int>(v) : 2000000000;
}

}  // namespace

int ReadTexts(std::span<const uint8_t> bytes) {
  // Both text arrays are emptied before the size is checked, so a refused file leaves blank texts
  // and not those of an earlier read. Labels and cells are not touched.
  std::memset(table.header, 0, sizeof table.header);
  std::memset(table.box, 0, sizeof table.box);
  if (bytes.size() != kDispoBytes) return -1;
  for (int i = 0; i < kHeaderTexts + kBoxTexts; ++i) {
    char* field = i < kHeaderTexts ? table.header[i] : table.box[i - kHeaderTexts];
    // Text i starts at byte i * 128: the first box text is i = 3, at byte 384. The last byte is
    // then forced to NUL because a stored text may fill its whole field.
    std::memcpy(field, bytes.data() + static_cast<size_t>(i) * kTextBytes, kTextBytes);
    field[kTextBytes - 1] = 0;
  }
  return 0;
}

// The inverse of ReadTexts. The buffer is zeroed first and at most 127 bytes of a text are copied,
// so a text is followed by zeros up to the end of its field.
void TextBytes(uint8_t (&out)[kDispoBytes]) {
  std::memset(out, 0, sizeof out);
  for (int i = 0; i < kHeaderTexts + kBoxTexts; ++i) {
    const char* field = i < kHeaderTexts ? table.header[i] : table.box[i - kHeaderTexts];
    std::memcpy(out + static_cast<size_t>(i) * kTextBytes, field, strnlen(field, kTextBytes - 1));
  }
}

void Prepare() {
  // Empties the record before the texts are read, so a missing or unreadable texts file gives
  // blank headers and boxes.
  std::memset(&table, 0, sizeof table);
  uint8_t bytes[kDispoBytes];
  const long n = OS_ReadUserFile(kTextsFile, bytes, sizeof bytes);
  if (n > 0) ReadTexts(std::span<const uint8_t>(bytes, static_cast<size_t>(n)));

  // Colour columns: colour groups, else inks (the paper left out), else the
  // palette; no more than the record keeps.
  int colors = ColorCount();
  int first = 0;
  // Without colour groups, layer 0 is the paper and gets no column. Five layers give four colour
  // columns and first_color 1, so column 0 shows colour 1 of a colourway.
  if (!(Image.color_groups && Image.n_color_groups > 0) && Layered()) {
    colors = std::max(colors - 1, 0);
    first = 1;
  }
  // The cap at 32 has to come before the casts to uint8_t and before the label loop, which writes
  // one column_label per colour.
  colors = std::min(colors, kColorColumnsMax);
  table.color_columns = static_cast<uint8_t>(colors);
  table.first_color = static_cast<uint8_t>(first);
  // Small designs still get 14 columns: 5 colours give 14 columns of about 18.2 mm, the last 9
  // framed but uncoloured. With 32 colours a column is about 8 mm wide.
  table.columns = static_cast<uint8_t>(std::max(colors, kColumnsMin));
  table.column_width = kTableWidth / table.columns;
  table.rows = kRows;
  table.row_height = kRowHeight;

  for (int j = 0; j < colors; ++j) {
    // j + 1 skips the paper layer, in step with first_color. A layer name is used when there are
    // no colour groups; a nameless layer falls back to its number.
    const char* layer = Layered() && j + 1 < Image.n_layers ? Image.layers[j + 1].name : "";
    if (layer[0] && !(Image.color_groups && Image.n_color_groups > 0))
      std::snprintf(table.column_label[j], kLabelBytes, "%.*s", static_cast<int>(strnlen(layer, 40)), layer);
    else
      std::snprintf(table.column_label[j], kLabelBytes, "#%d", j + 1);  // the colour's (or ink's) number
  }
  for (int r = 0; r < Colorways(); ++r) {
    const char* name = Image.colorways[r].name;
    // strnlen bounds the read, so a name that fills its field without a NUL is not read past its
    // end.
    std::snprintf(table.row_label[r], kRowLabelBytes, "%.*s",
                  static_cast<int>(strnlen(name, sizeof Image.colorways[r].name)), name);
  }
}

// The order of the draw_rect calls is a contract with FieldOfBox: six boxes, the corner, the
// column heads, then per row its label and its cells. On screen each outline becomes the next
// numbered hit box, so adding, dropping or moving one sends clicks to the wrong text.
void Draw(const Ops& ops, float inset) {
  const float cw = table.column_width;
  ops.set_color(0, 0, 0);
  ops.draw_text(kFont, kFontSize, 2, 0, expandtext(table.header[0]));
  // expandtext returns a shared buffer, so this text must be measured and drawn before the next
  // call. Centring is about 140 mm: a width of 40 starts at 120.
  const char* centre = expandtext(table.header[1]);
  ops.draw_text(kFont, kFontSize, 140 - ops.text_width(kFont, kFontSize, centre) / 2, 0, centre);
  const char* right = expandtext(table.header[2]);
  ops.draw_text(kFont, kFontSize, 278 - ops.text_width(kFont, kFontSize, right), 0, right);

  static constexpr int kBoxX[kBoxTexts] = {0, 63, 126, 190, 220, 250};
  static constexpr int kBoxW[kBoxTexts] = {63, 63, 64, 30, 30, 30};
  for (int k = 0; k < kBoxTexts; ++k) {
    ops.draw_rect(kBoxX[k], 6, kBoxW[k], 8);
    ops.draw_text(kFont, kFontSize, kBoxX[k] + 1, 7, expandtext(table.box[k]));
  }

  ops.draw_rect(0, 14, 25, 5);
  for (int j = 0; j < table.columns; ++j) {
    const float x = 25 + j * cw;
    ops.draw_rect(x, 14, cw, 5);
    if (j < table.color_columns) ops.draw_text(kFont, kFontSize, x + 0.5f, 14, table.column_label[j]);
  }

  const int ways = Colorways();
  // Twelve rows of 15 mm starting at 19 mm end at 199 mm, just inside the 200 mm page.
  for (int r = 0; r < table.rows && r < kRowSlots; ++r) {
    const float y = 19 + table.row_height * r;
    ops.set_color(0, 0, 0);
    ops.draw_rect(0, y, 25, table.row_height);
    if (r < ways) ops.draw_text(kFont, kFontSize, 0.5f, y + 0.5f, table.row_label[r]);
    for (int j = 0; j < table.columns && j < kColorColumnsMax; ++j) {
      const float x = 25 + j * cw;
      const char* cell = table.cell[r][j];
      const bool coloured = r < ways && j < table.color_columns;
      if (coloured) {
        const ColorwayRec& way = Image.colorways[r];
        // Turns the column into the colour's index in the colourway, stepping over the paper when
        // first_color is 1.
        const int n = table.first_color + j;
        if (way.colors && n < way.count) {
          const uint32_t word = CW_Rgb(r, n);
          // Red is the low byte: 0xFF8040 is red 0x40, green 0x80 and blue 0xFF.
          const int red = word & 0xFF, green = (word >> 8) & 0xFF, blue = (word >> 16) & 0xFF;
          ops.set_color(red, green, blue);
          ops.fill_rect(x + inset, y + inset, cw - 2 * inset, table.row_height - 2 * inset);
          const uint32_t text = Chart_TextColor(red, green, blue);
          ops.set_color(text & 0xFF, (text >> 8) & 0xFF, (text >> 16) & 0xFF);
          const ChartEntry& e = way.colors[n];
          char name[CHART_NAME_BYTES];
          std::snprintf(name, sizeof name, "%.*s", static_cast<int>(strnlen(e.name, sizeof e.name)), e.name);
          if (name[0]) ops.draw_text(kFont, kFontSize, x + 0.5f, y + 0.5f, name);
          // The cell's own text goes 10 mm down, clear of the colour name at the top of the 15 mm
          // row.
          if (cell[0]) ops.draw_text(kFont, kFontSize, x + 0.5f, y + 10, expandtext(cell));
        }
      }
      // Black is set again because the fill and its text changed the colour. The frame follows the
      // fill, which on screen has no inset and would cover it.
      ops.set_color(0, 0, 0);
      ops.draw_rect(x, y, cw, table.row_height);
      if (!coloured && cell[0]) {
        const char* text = expandtext(cell);
        ops.set_color(255, 255, 255);
        // Whitens a strip as wide as the text before drawing it, so a text wider than its cell
        // stays readable across the frame.
        ops.fill_rect(x + 1, y + 9, ops.text_width(kFont, kFontSize, text), 5);
        ops.set_color(0, 0, 0);
        ops.draw_text(kFont, kFontSize, x + 1, y + 9, text);
      }
    }
  }
}

int WritePdf(const char* path) {
  if (!path || !path[0]) {
    errno = EINVAL;
    return -1;
  }
  if (PDF_BeginDoc() != 0) {
    // PDF_BeginDoc can fail after the document exists, when the font is refused; this call frees
    // it and leaves errno as it was.
    PDF_EndDoc(nullptr);
    return -1;
  }
  PDF_AddPage(kPageWidth, kPageHeight);
  static constexpr Ops kPdf = {PDF_SetColor, PDF_DrawText, PDF_DrawRect, PDF_FillRect, PDF_TextWidth};
  // The drawing operations return no status. libharu errors met on the way are remembered and make
  // PDF_EndDoc return -1.
  Draw(kPdf, kPdfInset);
  return PDF_EndDoc(path);
}

// Boxes count from 1: 1 to 3 are the headers, 4 to 9 the framed boxes, 10 the empty corner, then
// the table row by row. With 14 columns a row takes 15 numbers: 11 is the first column label, 25
// the first row label, and 27 gives m = 17, so row 1, column 2, which is cell[0][1].
Field FieldOfBox(int k) {
  if (k >= 1 && k <= kHeaderTexts) return {table.header[k - 1], kTextBytes, 0};
  if (k >= 4 && k < 4 + kBoxTexts) return {table.box[k - 4], kTextBytes, 0};
  if (k <= 10 || table.columns == 0) return {nullptr, 0, 0};
  const int m = k - 10, per_row = table.columns + 1;
  const int row = m / per_row, column = m % per_row;
  if (row > table.rows || column > table.columns) return {nullptr, 0, 0};
  if (row == 0 && column == 0) return {nullptr, 0, 0};
  if (row == 0)
    return column - 1 < kColorColumnsMax ? Field{table.column_label[column - 1], kLabelBytes, 1} : Field{nullptr, 0, 0};
  if (row - 1 >= kRowSlots) return {nullptr, 0, 0};
  // Edited labels and cells live in the record until the next Prepare; TextBytes carries over just
  // the header and box texts.
  if (column == 0) return {table.row_label[row - 1], kRowLabelBytes, 1};
  if (column - 1 >= kColorColumnsMax) return {nullptr, 0, 0};
  return {table.cell[row - 1][column - 1], kLabelBytes, 2};
}

}  // namespace report

// The result is a static buffer that the next call overwrites. For /art/rose.tif on 5 March, "$n
// $d/$m" gives "rose 5/03". An unknown key adds nothing, and a lone '$' at the end is dropped.
const char* expandtext(const char* text) {
  static char out[report::kExpandBytes];
  size_t n = 0;
  // Appends within the result; a value that does not fit is cut.
  auto add = [&](const char* s) {
    for (; *s && n + 1 < sizeof out; ++s) out[n++] = *s;
  };
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char value[64];
  for (const char* p = text ? text : ""; *p && n + 1 < sizeof out; ++p) {
    if (*p != '$') {
      out[n++] = *p;
      continue;
    }
    const char key = p[1];
    if (!key) break;
    ++p;
    value[0] = 0;
    switch (key) {
      case '$': std::snprintf(value, sizeof value, "$"); break;
      case 'n': {
        char name[imagestore::kPathBytes];
        report::BaseName(name, sizeof name);
        // Added directly, since a file name can be longer than the 64 bytes of value, which stays
        // empty here.
        add(name);
        break;
      }
      case 'c': std::snprintf(value, sizeof value, "%u", Image.ncolors); break;
      case 's':
        std::snprintf(value, sizeof value, "%dx%d", report::Millimetres(Image.width),
                      report::Millimetres(Image.height));
        break;
      case 'S':
        // Centimetres come from the truncated millimetres: 255 mm shows as 25.
        std::snprintf(value, sizeof value, "%dx%d", report::Millimetres(Image.width) / 10,
                      report::Millimetres(Image.height) / 10);
        break;
      case 'r': std::snprintf(value, sizeof value, "%.2f", std::isfinite(Image.resolution) ? Image.resolution : 0.0); break;
      case 'e':
        std::snprintf(value, sizeof value, "%d,%d", report::Millimetres(Image.repeat_width),
                      report::Millimetres(Image.repeat_height));
        break;
      case 't': std::strftime(value, sizeof value, "%H:%M", &local); break;
      case 'd': std::snprintf(value, sizeof value, "%d", local.tm_mday); break;
      case 'm': std::strftime(value, sizeof value, "%m", &local); break;
      case 'y': std::strftime(value, sizeof value, "%Y", &local); break;
      default: break;
    }
    add(value);
  }
  out[n] = 0;
  return out;
}
