// Text boxes: the editor's state and rules, macro expansion and old macro
// codes.
#include "design/shell/shell_internal.h"
#include "design/shell/textboxes.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "msgcat/macroman.h"

// Holds the text box editor's working copies in one block and turns $-macros into text. TB_Open
// copies the stored parts of the image or the preferences into the block, the click, drag and key
// functions change those copies by index, TB_Store writes the non-empty ones back and TB_Close
// frees the block. ViewTextData runs that sequence around the window hook. CurrentEdit and the
// edit field of the boxes must agree, so StopAll runs before another box starts editing. Expansion
// works without an open editor: TB_ExpandText finds a macro in the table, Value formats it and
// Append adds it to the output.
TextBoxRec* TextBox = nullptr;
int N_TextBoxes = 0;
int CurrentEdit = -1;
int EditMode = TB_EDIT_TEXT;
int CH_W = 10;
int CH_H = 16;
int DimUnit = UNIT_PIXELS;
int ResUnit = UNIT_PPM;
int (*SH_TextBoxEditorWindow)(int mode) = nullptr;

namespace {

// The old code is the index itself, so slot 0 is a filler: code 4 gives "$r_ppm". The range test
// in ConvertOldMacro must match the table's length.
const char* const kOldMacros[19] = {nullptr,      "$n",          "$c",        "$l",        "$r_ppm",
                                    "$r_dpi",     "$s_px",       "$s_mm",     "$s_in",     "$repeat_px",
                                    "$repeat_mm", "$repeat_in",  "$step_px",  "$step_mm",  "$step_in",
                                    "$pivot_px",  "$pivot_mm",   "$pivot_in", "$num_cways"};

// What a macro shows.
enum Kind { kColorways, kColors, kDate, kDay, kLayers, kMonth, kName, kPivot, kRepeat, kRes, kSize, kStep, kTime, kYear };

struct Macro {
  const char* text;
  Kind kind;
  int unit;  // lengths: 1 px, 2 mm, 3 in, 0 DimUnit; resolutions: 4, 5, 0 ResUnit
};

// Tried in this order: a longer macro before any that starts it.
const Macro kMacros[] = {
    {"$colorways", kColorways, 0}, {"$colors", kColors, 0},      {"$c", kColors, 0},
    {"$date", kDate, 0},           {"$d", kDay, 0},              {"$layers", kLayers, 0},
    {"$m", kMonth, 0},             {"$name", kName, 0},          {"$n", kName, 0},
    {"$pivot_px", kPivot, 1},      {"$pivot_mm", kPivot, 2},     {"$pivot_in", kPivot, 3},
    {"$pivot", kPivot, 0},         {"$repeat_px", kRepeat, 1},   {"$repeat_mm", kRepeat, 2},
    {"$repeat_in", kRepeat, 3},    {"$repeat", kRepeat, 0},      {"$rep_px", kRepeat, 1},
    {"$rep_mm", kRepeat, 2},       {"$rep_in", kRepeat, 3},      {"$rep", kRepeat, 0},
    {"$res_ppm", kRes, 4},         {"$res_dpi", kRes, 5},        {"$res", kRes, 0},
    {"$r_ppm", kRes, 4},           {"$r_dpi", kRes, 5},          {"$r", kRes, 0},
    {"$size_px", kSize, 1},        {"$size_mm", kSize, 2},       {"$size_in", kSize, 3},
    {"$size", kSize, 0},           {"$step_px", kStep, 1},       {"$step_mm", kStep, 2},
    {"$step_in", kStep, 3},        {"$step", kStep, 0},          {"$s_px", kSize, 1},
    {"$s_mm", kSize, 2},           {"$s_in", kSize, 3},          {"$s", kSize, 0},
    {"$t", kTime, 0},              {"$y", kYear, 0},
};

// strftime in the C library's locale, given in the suite's character set.
void FormatTime(const char* format, const std::tm& tm, char* out, size_t size) {
  // strftime returns 0 when the result does not fit and then leaves the buffer's content
  // undefined, hence the explicit empty string.
  char local[256];
  if (std::strftime(local, sizeof local, format, &tm) == 0) local[0] = 0;
  const char* codeset = nl_langinfo(CODESET);
  char utf8[512];
  const char* text = local;
  // Text in UTF-8 or plain ASCII (the C library's name for it is ANSI_X3.4-1968) already is valid
  // UTF-8; other character sets go through iconv first.
  if (codeset && std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "ANSI_X3.4-1968") != 0) {
    iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      char* in = local;
      size_t in_left = std::strlen(local);
      char* o = utf8;
      // iconv writes no NUL, so one byte is held back for it.
      size_t o_left = sizeof utf8 - 1;
      // Only a complete conversion replaces the text; after a failure the local bytes are passed
      // on unconverted.
      if (iconv(cd, &in, &in_left, &o, &o_left) != static_cast<size_t>(-1)) {
        *o = 0;
        text = utf8;
      }
      iconv_close(cd);
    }
  }
  XwUtf8ToMacRoman(text, out, size);
}

void Pair(char* out, size_t size, int x, int y, int unit) {
  char a[64], b[64];
  strunit(a, x, unit);
  strunit(b, y, unit);
  std::snprintf(out, size, "%s,%s", a, b);
}

void Value(const Macro& m, const std::tm& tm, char* out, size_t size) {
  // A unit in the macro wins over the editor's setting: "$size_mm" passes 2, while "$size" follows
  // DimUnit as last set.
  const int length_unit = m.unit ? m.unit : DimUnit;
  switch (m.kind) {
    case kColorways: std::snprintf(out, size, "%d", static_cast<int>(Image.n_colorways)); break;
    case kColors: std::snprintf(out, size, "%u", Image.ncolors); break;
    // One layer is left out of the number: 3 layers show 2, and 1 or 0 show 0.
    case kLayers: std::snprintf(out, size, "%d", Image.n_layers > 1 ? Image.n_layers - 1 : 0); break;
    case kDate: FormatTime("%c", tm, out, size); break;
    case kDay: FormatTime("%d", tm, out, size); break;
    case kMonth: FormatTime("%m", tm, out, size); break;
    case kTime: FormatTime("%H:%M", tm, out, size); break;
    case kYear: FormatTime("%Y", tm, out, size); break;
    // The name starts after the last backslash or, when there is none, after the last slash. The
    // dot is searched only from there, so "a.b/rose.v2.tif" gives "rose.v2" and a dot in the
    // directory does not cut anything.
    case kName: {
      const char* path = Gl.image_path;
      const char* cut = std::strrchr(path, '\\');
      if (!cut) cut = std::strrchr(path, '/');
      const char* name = cut ? cut + 1 : path;
      const char* dot = std::strrchr(name, '.');
      const int n = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
      std::snprintf(out, size, "%.*s", n, name);
      break;
    }
    case kPivot: Pair(out, size, Image.pivot_x, Image.pivot_y, length_unit); break;
    case kRepeat: Pair(out, size, Image.repeat_width, Image.repeat_height, length_unit); break;
    case kSize: Pair(out, size, Image.width, Image.height, length_unit); break;
    case kStep: Pair(out, size, Image.brick_shift, Image.drop_shift, length_unit); break;
    // strunit takes a whole number, so the resolution is scaled by a million and the remaining
    // fraction is dropped, not rounded.
    case kRes: strunit(out, static_cast<int>(Image.resolution * 1000000.0), m.unit ? m.unit : ResUnit); break;
  }
}

// Appends text to out[0..size) from *used, cutting at the room left.
void Append(char* out, size_t size, size_t* used, const char* text, size_t n) {
  // This test also keeps the unsigned subtraction below from wrapping. With size 8 and 5 used, the
  // room is 2 and the NUL lands at index 7.
  if (*used + 1 >= size) return;
  const size_t room = size - 1 - *used;
  if (n > room) n = room;
  std::memcpy(out + *used, text, n);
  *used += n;
  out[*used] = 0;
}

}  // namespace

void ConvertOldMacro(TextBoxData* part) {
  if (!part) return;
  const int code = part->old_macro;
  if (code >= 1 && code <= 18) {
    // Clearing the whole field removes old bytes behind the new NUL, which matter because
    // ViewTextData compares whole records.
    std::memset(part->text, 0, sizeof part->text);
    std::snprintf(part->text, sizeof part->text, "%s", kOldMacros[code]);
  }
  part->old_macro = 0;
}

char* TB_ExpandText(const char* text, char* out, size_t size, long long now) {
  if (!out || size == 0) return out;
  out[0] = 0;
  if (!text) return out;
  const std::time_t t = now < 0 ? std::time(nullptr) : static_cast<std::time_t>(now);
  std::tm tm{};
  // The time is taken once, so the date and time macros of one text agree with each other.
  localtime_r(&t, &tm);
  size_t used = 0;
  const char* p = text;
  while (*p && used + 1 < size) {
    if (*p != '$') {
      // Plain text up to the next '$' is copied in one piece.
      const char* next = std::strchr(p, '$');
      const size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
      Append(out, size, &used, p, n);
      p += n;
      continue;
    }
    const Macro* found = nullptr;
    // The first entry that matches wins, and no word end is required: "$days" fails on "$date",
    // matches "$d" and shows the day followed by "ays".
    for (const Macro& m : kMacros)
      if (std::strncmp(p, m.text, std::strlen(m.text)) == 0) {
        found = &m;
        break;
      }
    if (!found) {
      // An unknown macro loses two characters, so "$x1" shows "1" and "$$c" shows "c". A '$' at
      // the end advances by one only, or the scan would step over the NUL.
      p += p[1] ? 2 : 1;  // the '$' and the character after it
      continue;
    }
    char value[TB_EXPANDED];
    Value(*found, tm, value, sizeof value);
    Append(out, size, &used, value, std::strlen(value));
    p += std::strlen(found->text);
  }
  return out;
}

char* ExpandMacro(const TextBoxRec* box, char* out, size_t size) {
  if (!out || size == 0) return out;
  out[0] = 0;
  if (!box) return out;
  // The cursor counts characters of the raw text, so a box being edited shows its macros
  // unexpanded.
  if (!box->expand || box->edit != TB_IDLE) {
    // The precision bounds the read to the field even if it holds no NUL.
    std::snprintf(out, size, "%.*s", static_cast<int>(sizeof box->part.text - 1), box->part.text);
    return out;
  }
  return TB_ExpandText(box->part.text, out, size, -1);
}

// ---------------------------------------------------------------------------
// Editor state

namespace {

// The image's field 3 is a block of the 128-byte persistent parts.
TextBoxData* ImageBoxes() { return reinterpret_cast<TextBoxData*>(Image.text_boxes); }

// A negative count is taken by its size: -5 gives 5, and 250 gives 100.
int ClampCount(int n) { return std::clamp(n < 0 ? -n : n, 0, TB_MAX); }

// The choice depends on the edit state, so set that before calling; a state other than
// TB_EDIT_LABEL selects the text.
char* EditedString(TextBoxRec& b) { return b.edit == TB_EDIT_LABEL ? b.part.label : b.part.text; }

void StopAll() {
  for (int i = 0; i < N_TextBoxes; ++i) TextBox[i].edit = TB_IDLE;
  CurrentEdit = -1;
}

}  // namespace

int TB_Open(int mode) {
  // Frees the block of an editor still open, dropping its unsaved changes.
  TB_Close();
  DimUnit = set_default_unit(0);
  ResUnit = Cfg.units_system ? UNIT_DPI : UNIT_PPM;
  // Room for TB_MAX boxes is taken at once, so TB_NewBox can append without moving the records.
  TextBox = static_cast<TextBoxRec*>(std::calloc(TB_MAX, sizeof(TextBoxRec)));
  if (!TextBox) return 0;
  const TextBoxData* source = Cfg.text_boxes;
  int count = ClampCount(Cfg.text_box_count);
  if (mode == 1 && Image.text_boxes && Image.n_text_boxes != 0) {
    source = ImageBoxes();
    count = ClampCount(Image.n_text_boxes);
  }
  CurrentEdit = -1;
  EditMode = mode == 2 ? TB_EDIT_LABEL : TB_EDIT_TEXT;
  for (int i = 0; i < count; ++i) {
    TextBoxRec& b = TextBox[i];
    b.edit = TB_IDLE;
    b.expand = mode == 2 ? 0 : 1;
    b.part = source[i];
    // Stored strings may fill their fields; the forced NUL bounds the strlen calls made later.
    b.part.label[sizeof b.part.label - 1] = 0;
    b.part.text[sizeof b.part.text - 1] = 0;
    // A stored cell off the sheet moves to its edge: column 200 becomes 79.
    b.part.column = static_cast<uint8_t>(std::min<int>(b.part.column, TB_COLUMNS - 1));
    b.part.row = static_cast<uint8_t>(std::min<int>(b.part.row, TB_ROWS - 1));
    ConvertOldMacro(&b.part);
  }
  N_TextBoxes = count;
  return count;
}

int TB_NewBox(int x, int y) {
  if (!TextBox) return -1;
  // Editing stops before the limit is tested, so a press on a full sheet still ends the current
  // edit.
  StopAll();
  if (N_TextBoxes >= TB_MAX) return -1;
  TextBoxRec& b = TextBox[N_TextBoxes];
  b = TextBoxRec{};
  // The sheet starts 7 pixels in: with cells 10 wide, x = 57 gives column 5, x = 3 gives 0 and x =
  // 900 is held at 79. A cell size of 0 counts as 1 to avoid dividing by zero.
  b.part.column = static_cast<uint8_t>(std::clamp((x - 7) / std::max(CH_W, 1), 0, TB_COLUMNS - 1));
  b.part.row = static_cast<uint8_t>(std::clamp((y - 7) / std::max(CH_H, 1), 0, TB_ROWS - 1));
  b.expand = EditMode == TB_EDIT_LABEL ? 0 : 1;
  b.edit = static_cast<uint32_t>(EditMode);
  CurrentEdit = N_TextBoxes;
  return N_TextBoxes++;
}

void TB_StartEdit(int box) {
  if (!TextBox || box < 0 || box >= N_TextBoxes) return;
  StopAll();
  TextBoxRec& b = TextBox[box];
  b.edit = static_cast<uint32_t>(EditMode);
  CurrentEdit = box;
  // This must follow the change of state above, which decides whether the label or the text is
  // measured.
  b.cursor = static_cast<uint32_t>(std::strlen(EditedString(b)));
}

// The offset counts from the start cell, not the current one, so repeated calls during a drag add
// up no rounding. Division cuts toward zero: with cells 10 wide, dx = 19 moves one column and dx =
// -9 none.
int TB_Drag(int box, int start_column, int start_row, int dx, int dy) {
  if (!TextBox || box < 0 || box >= N_TextBoxes) return 0;
  TextBoxRec& b = TextBox[box];
  const int column = std::clamp(start_column + dx / std::max(CH_W, 1), 0, TB_COLUMNS - 1);
  const int row = std::clamp(start_row + dy / std::max(CH_H, 1), 0, TB_ROWS - 1);
  if (column == b.part.column && row == b.part.row) return 0;
  b.part.column = static_cast<uint8_t>(column);
  b.part.row = static_cast<uint8_t>(row);
  return 1;
}

int TB_Key(int key) {
  if (!TextBox || CurrentEdit < 0 || CurrentEdit >= N_TextBoxes) return 0;
  TextBoxRec& b = TextBox[CurrentEdit];
  if (b.edit == TB_IDLE) return 0;
  char* s = EditedString(b);
  const uint32_t len = static_cast<uint32_t>(std::strlen(s));
  // The lengths given to memmove below are unsigned and would wrap if the cursor stood beyond the
  // end.
  if (b.cursor > len) b.cursor = len;
  switch (key) {
    case 513:
    case 514:
      // Tab and return lead from the label to the text of the same box, and from the text out of
      // editing.
      if (b.edit == TB_EDIT_LABEL) {
        b.edit = TB_EDIT_TEXT;
        b.cursor = static_cast<uint32_t>(std::strlen(b.part.text));
      } else {
        b.edit = TB_IDLE;
        CurrentEdit = -1;
      }
      return 1;
    case 527:
      if (b.cursor > 0) --b.cursor;
      return 1;
    case 529:
      if (b.cursor < len) ++b.cursor;
      return 1;
    case 512:
      if (b.cursor == 0) return 0;
      // The tail moves with its NUL: in "abc" with the cursor at 2, two bytes go from index 2 to
      // 1, leaving "ac" and the cursor at 1.
      std::memmove(s + b.cursor - 1, s + b.cursor, len - b.cursor + 1);
      --b.cursor;
      return 1;
    case 521:
      if (b.cursor == 0 || b.cursor >= len) return 0;
      std::memmove(s + b.cursor, s + b.cursor + 1, len - b.cursor);
      return 1;
    default:
      if (key < 32 || key > 255 || len >= TB_STRING_MAX) return 0;
      // The tail and its NUL move up to open a gap. At most 60 characters are present here, so the
      // NUL ends at index 61 or below.
      std::memmove(s + b.cursor + 1, s + b.cursor, len - b.cursor + 1);
      s[b.cursor++] = static_cast<char>(key);
      return 1;
  }
}

int TB_Store(int mode) {
  if (!TextBox) return 0;
  int kept = 0;
  for (int i = 0; i < N_TextBoxes; ++i)
    if (TextBox[i].part.label[0] || TextBox[i].part.text[0]) ++kept;
  if (mode == 2) {
    // Slots after the last kept box must not retain boxes from an earlier store.
    std::memset(Cfg.text_boxes, 0, sizeof Cfg.text_boxes);
    int k = 0;
    for (int i = 0; i < N_TextBoxes; ++i)
      if (TextBox[i].part.label[0] || TextBox[i].part.text[0]) Cfg.text_boxes[k++] = TextBox[i].part;
    Cfg.text_box_count = static_cast<int16_t>(k);
    return k;
  }
  // With nothing to keep the image gets a null block and count 0, so the next TB_Open(1) starts
  // from the preferences' defaults again.
  auto* block = kept ? static_cast<TextBoxData*>(std::calloc(static_cast<size_t>(kept), sizeof(TextBoxData))) : nullptr;
  if (kept && !block) return -1;  // the image keeps its boxes
  int k = 0;
  for (int i = 0; i < N_TextBoxes; ++i)
    if (TextBox[i].part.label[0] || TextBox[i].part.text[0]) block[k++] = TextBox[i].part;
  // The old block goes only once the new one is filled; pointers taken from ImageBoxes before this
  // are invalid afterwards.
  std::free(Image.text_boxes);
  // The field's declared type differs from its content: it holds TextBoxData records, so index it
  // through ImageBoxes.
  Image.text_boxes = reinterpret_cast<TextBoxRec*>(block);
  Image.n_text_boxes = static_cast<int16_t>(k);
  return k;
}

// May be called repeatedly. EditMode and the units stay as they were, so macros without a unit
// still use them after closing.
void TB_Close() {
  std::free(TextBox);
  TextBox = nullptr;
  N_TextBoxes = 0;
  CurrentEdit = -1;
}

void TB_Reset() {
  TB_Close();
  EditMode = TB_EDIT_TEXT;
  CH_W = 10;
  CH_H = 16;
  DimUnit = UNIT_PIXELS;
  ResUnit = UNIT_PPM;
}

int ViewTextData(int op, int mode) {
  if (op != 3 || (mode != 1 && mode != 2)) return 0;
  if (TB_Open(mode) < 0) return 0;
  // A copy is needed for the comparison, since TB_Store frees the image's block.
  std::vector<TextBoxData> before;
  if (mode == 1 && Image.text_boxes)
    before.assign(ImageBoxes(), ImageBoxes() + ClampCount(Image.n_text_boxes));
  if (SH_TextBoxEditorWindow) SH_TextBoxEditorWindow(mode);
  TB_Store(mode);
  // Counts are compared first so that memcmp stays inside both blocks, and a count of 0 skips it
  // because the block may be null. Defaults stored into an image without boxes, or an old macro
  // code converted by TB_Open, count as a change even if the user typed nothing.
  if (mode == 1 && (before.size() != static_cast<size_t>(Image.n_text_boxes) ||
                    (Image.n_text_boxes &&
                     std::memcmp(before.data(), ImageBoxes(), before.size() * sizeof(TextBoxData)) != 0)))
    Image.state = IMG_STATE_MODIFIED;
  TB_Close();
  return 0;
}
