// Rules of the chart editor over the current chart: the current entry, the
// automatic numbering of names, the name and value typed, instrument
// readings, inserting and deleting entries and pages, dragging patches and
// the ring of 30 whole-chart copies for undo. The editor window
// (charts_gui) binds these to its toolbar and the chart window.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "colorlib/colorlib.h"
#include "design/base/globals.h"
#include "design/charts/charts.h"
#include "design/charts/charts_internal.h"

// Edits the current chart in place: a command, typed text or a drag first saves a copy of the
// chart in the undo ring and then changes the entries. C_CurSel, C_PageStart and C_EditMode are
// shared with the rest of the program, while ChartEd carries the last name and the hand-set mark
// between calls. ChartEdit_Begin has to run first and ChartEdit_End last, since they switch the
// resizing rule and empty the ring. Calls that advance C_CurSel can leave it one past the last
// entry; ChartEdit_MoveTo then grows the chart, picks the page and numbers the name.
uint8_t CodeType = 0;
ChartEditState ChartEd;

namespace {

constexpr int kRing = 30;
// The ring owns its copies. ring_pos % 30 is the slot written next, ring_count the number of steps
// that can be undone. After 31 snapshots they are 31 and 30: slot 0 holds the newest copy, slot 1
// the oldest.
ChartRec* ring[kRing] = {};
int ring_pos = 0, ring_count = 0;

int PerPage() { return Chart ? Chart->columns * Chart->rows : 0; }
ChartEntry* Entry(int i) { return Chart && i >= 0 && i < Chart->count ? &ChartEntries(Chart)[i] : nullptr; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly three finite numbers separated by blanks; false otherwise.
bool ThreeNumbers(const char* text, double v[3]) {
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    v[i] = std::strtod(p, &end);
    // end == p means nothing was read, as with fewer than three numbers; isfinite turns away "inf"
    // and "nan", which strtod accepts.
    if (end == p || errno == ERANGE || !std::isfinite(v[i])) return false;
    p = end;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == 0;
}

// Moves the selection on by one entry (the chart grows by a page when it
// passes the end, when the editor moves to it).
void Next() { ++C_CurSel; }

// Resizes the chart to total entries by plain whole pages, not by the
// editor's rule of one free page after the last entry in use.
bool PlainRealloc(int total) {
  const uint8_t mode = C_EditMode;
  C_EditMode = 0;
  const int done = ColorChart_Realloc(total);
  C_EditMode = mode;
  return done != 0;
}

}  // namespace

// Counts up the first run of digits and keeps the text around it: "A9" gives "A10", "P099" gives
// "P100", "12b7" gives "13b7". Returns 0 and leaves out untouched when last has no digit.
int ChartEdit_NextName(const char* last, char* out, size_t size) {
  const size_t len = strnlen(last, CHART_EDIT_NAME_SIZE);
  size_t start = 0;
  while (start < len && !IsDigit(last[start])) ++start;
  size_t end = start;
  while (end < len && IsDigit(last[end])) ++end;
  if (start == end) return 0;
  // The digit run counted up as text: a carry past its first digit adds a 1.
  std::string digits(last + start, end - start);
  int i = static_cast<int>(digits.size()) - 1;
  for (; i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      break;
    }
  }
  // Every digit was a 9 and is now a 0, so the number gains a place: "99" became "00" and turns
  // into "100".
  if (i < 0) digits.insert(digits.begin(), '1');
  std::string name(last, start);
  name += digits;
  name.append(last + end, len - end);
  if (name.size() > CHART_NAME_BYTES - 1) name.resize(CHART_NAME_BYTES - 1);
  std::snprintf(out, size, "%s", name.c_str());
  return 1;
}

void ChartEdit_Begin() {
  C_Zoom = 1;
  C_ox = C_oy = 0;
  ColorChart_Undo(3);
  // With no last name, ChartEdit_MoveTo numbers nothing until an entry has a name to count on
  // from.
  ChartEd.last_name[0] = 0;
  ChartEd.hand_set = 0;
  // Set before the resize, so that ColorChart_Realloc(0) already works by the editor's rule.
  C_EditMode = 1;
  C_CurSel = 0;
  ColorChart_Realloc(0);
}

void ChartEdit_End() {
  ColorChart_Undo(4);
  // Switched off before the resize below, or the editor's free page would stay at the end.
  C_EditMode = 0;
  C_CurSel = -1;
  C_Modified = 1;
  if (!Chart) return;
  int last = -1;
  const ChartEntry* e = ChartEntries(Chart);
  for (int i = 0; i < Chart->count; ++i)
    if (charts::InUse(e[i])) last = i;
  // Drops the free entries behind the last one in use; with none in use it still asks for one
  // entry, not zero.
  ColorChart_Realloc(last + 1 > 0 ? last + 1 : 1);
  const int pp = PerPage();
  // Steps back to the start of the last page: with 60 entries and 20 a page, 59 / 20 * 20 gives
  // 40.
  if (pp && C_PageStart >= Chart->count) C_PageStart = (Chart->count - 1) / pp * pp;
}

// Settles the editor on C_CurSel. The order counts: the chart grows and the selection becomes
// valid, then the page follows from it, then the name. An unnamed or free entry takes the number
// after last_name; a named entry in use keeps its name, and counting goes on from that one.
void ChartEdit_MoveTo() {
  if (!Chart) return;
  if (C_CurSel >= 0 && C_CurSel >= Chart->count) {
    // Whole pages up to the last entry in use and one free page after it.
    ColorChart_Realloc(0);
    if (C_CurSel >= Chart->count) C_CurSel = Chart->count - 1;
  }
  // Entry 47 with 20 a page: 47 - 7 shows the page that starts at 40.
  if (C_CurSel >= 0 && PerPage()) C_PageStart = C_CurSel - C_CurSel % PerPage();
  ChartEd.hand_set = 0;
  ChartEntry* e = Entry(C_CurSel);
  char next[CHART_EDIT_NAME_SIZE];
  if (e && ChartEd.last_name[0] && ChartEdit_NextName(ChartEd.last_name, next, sizeof next)) {
    std::snprintf(ChartEd.last_name, sizeof ChartEd.last_name, "%s", next);
    if (charts::Name(*e).empty() || !charts::InUse(*e)) charts::SetName(*e, next);
  }
  if (e) std::snprintf(ChartEd.last_name, sizeof ChartEd.last_name, "%.*s", static_cast<int>(charts::Name(*e).size()), e->name);
}

// The text stays empty for a free entry and for the kinds without a case here: single number,
// spectrum and inks.
void ChartEdit_ValueText(const ChartEntry& e, char* out, size_t size) {
  out[0] = 0;
  if (!charts::InUse(e)) return;
  switch (charts::Kind(e)) {
    case CHART_KIND_RGB: std::snprintf(out, size, "%s", ColorAtlas_GetCode(e.red, e.green, e.blue, CodeType)); break;
    case CHART_KIND_NUMBERS:
      std::snprintf(out, size, "%s",
                    ColorAtlas_GetCode(e.data.numbers[0] & 255, e.data.numbers[1] & 255, e.data.numbers[2] & 255, CodeType));
      break;
    case CHART_KIND_LAB: std::snprintf(out, size, "%.2f %.2f %.2f", e.data.lab[0], e.data.lab[1], e.data.lab[2]); break;
    default: break;
  }
}

// Returns 0 without an entry, 1 when named and 3 for a search, which is left to the caller before
// any snapshot is taken. Naming also puts a free entry in use.
int ChartEdit_Name(const char* text) {
  ChartEntry* e = Entry(C_CurSel);
  if (!e || !text) return 0;
  if (text[0] == '=') return 3;  // a colour search for the text after it
  ColorChart_Undo(1);
  e = Entry(C_CurSel);
  charts::SetName(*e, text);
  std::snprintf(ChartEd.last_name, sizeof ChartEd.last_name, "%.*s", static_cast<int>(charts::Name(*e).size()), e->name);
  e->flags |= CHART_IN_USE;
  return 1;
}

// Three whole numbers without a point are RGB, a point anywhere makes them L*a*b*, and other text
// is looked up as a colour: "50 10 10" is RGB, "50.0 10 10" is L*a*b*. The result is built in a
// copy, so rejected text returns 0 with the entry and the undo ring untouched.
int ChartEdit_Value(const char* text) {
  ChartEntry* e = Entry(C_CurSel);
  if (!e || !text || !text[0]) return 0;
  double v[3];
  ChartEntry value = *e;
  int rgb[3] = {0, 0, 0};
  if (ThreeNumbers(text, v)) {
    if (!std::strchr(text, '.')) {
      for (int i = 0; i < 3; ++i)
        if (v[i] < 0 || v[i] > 255 || v[i] != std::trunc(v[i])) return 0;
      value.flags = static_cast<uint8_t>((value.flags & ~CHART_KIND_MASK) | CHART_KIND_NUMBERS);
      // The data is a union: without the clearing, bytes of a longer earlier kind such as a
      // spectrum would stay in the record.
      std::memset(&value.data, 0, sizeof value.data);
      for (int i = 0; i < 3; ++i) value.data.numbers[i] = rgb[i] = static_cast<int>(v[i]);
    } else {
      if (v[0] < 0 || v[0] > 100 || v[1] < -127 || v[1] > 127 || v[2] < -127 || v[2] > 127) return 0;
      value.flags = static_cast<uint8_t>((value.flags & ~CHART_KIND_MASK) | CHART_KIND_LAB);
      std::memset(&value.data, 0, sizeof value.data);
      for (int i = 0; i < 3; ++i) value.data.lab[i] = static_cast<float>(v[i]);
      CCS_lab_to_rgb(Gl.display_profile, value.data.lab[0], value.data.lab[1], value.data.lab[2], &rgb[0], &rgb[1],
                     &rgb[2]);
    }
  } else {
    if (!ColorAtlas_GetRGB(text, &rgb[0], &rgb[1], &rgb[2])) return 0;
    value.flags = static_cast<uint8_t>((value.flags & ~CHART_KIND_MASK) | CHART_KIND_NUMBERS);
    std::memset(&value.data, 0, sizeof value.data);
    for (int i = 0; i < 3; ++i) value.data.numbers[i] = rgb[i];
  }
  ColorChart_Undo(1);
  e = Entry(C_CurSel);
  // After the colour picker the display bytes stay as picked, and only the colour data follows the
  // text.
  if (!ChartEd.hand_set) {
    // Clamped while still an int, since the cast alone would wrap 300 to 44.
    value.red = static_cast<uint8_t>(std::clamp(rgb[0], 0, 255));
    value.green = static_cast<uint8_t>(std::clamp(rgb[1], 0, 255));
    value.blue = static_cast<uint8_t>(std::clamp(rgb[2], 0, 255));
  }
  value.flags = static_cast<uint8_t>((value.flags | CHART_IN_USE | CHART_DERIVED) & ~CHART_OUT_OF_GAMUT);
  *e = value;
  Next();
  C_Modified = 1;
  return 1;
}

// Replaces the whole entry, name included, with C_Selected. An RGB colour that came without a name
// can be named by its code.
int ChartEdit_TakeFound(int name_by_code) {
  if (!Entry(C_CurSel)) return 0;
  ColorChart_Undo(1);
  ChartEntry* e = Entry(C_CurSel);
  *e = C_Selected;
  if (name_by_code && charts::Kind(*e) == CHART_KIND_RGB && charts::Name(*e).empty())
    charts::SetName(*e, ColorAtlas_GetCode(e->red, e->green, e->blue, 0));
  e->flags |= CHART_IN_USE;
  Next();
  ColorChart_Realloc(0);
  return 1;
}

// Stores the reading's L*a*b* and display colour but keeps the entry's name. Returns 2 and moves
// on when there is a name; 1 means the selection stays, so that the entry can be named first.
int ChartEdit_Reading() {
  ChartEntry* e = Entry(C_CurSel);
  if (!e) return 0;
  ColorChart_Undo(1);
  e = Entry(C_CurSel);
  e->flags = static_cast<uint8_t>((e->flags & ~CHART_KIND_MASK) | CHART_KIND_LAB | CHART_DERIVED);
  std::memset(&e->data, 0, sizeof e->data);
  for (int i = 0; i < 3; ++i) e->data.lab[i] = C_Selected.data.lab[i];
  e->red = C_Selected.red;
  e->green = C_Selected.green;
  e->blue = C_Selected.blue;
  if (charts::Name(*e).empty()) return 1;
  e->flags |= CHART_IN_USE;
  Next();
  return 2;
}

int ChartEdit_Command(int item) {
  if (!Chart) return 0;
  const int pp = PerPage();
  switch (item) {
    case 137: return ColorChart_Undo(2);
    case 208: {
      const long total = static_cast<long>(Chart->count) + pp;
      // The limit is tested before the snapshot, so a refused command adds no undo step.
      if (pp == 0 || total > CHART_MAX_ENTRIES) return -1;
      ColorChart_Undo(1);
      const int old = Chart->count;
      if (!PlainRealloc(static_cast<int>(total))) return -1;
      ChartEntry* e = ChartEntries(Chart);
      const int from = std::min(C_PageStart, old);
      // With 60 entries, 20 a page and page start 20, entries 20-59 move to 40-79 and 20-39 become
      // the new page.
      std::memmove(e + from + pp, e + from, sizeof(ChartEntry) * static_cast<size_t>(old - from));
      for (int i = from; i < from + pp; ++i) e[i].flags = static_cast<uint8_t>(e[i].flags & ~CHART_IN_USE);
      // Returns past the closing ColorChart_Realloc(0), so the count keeps the added page.
      return 1;
    }
    case 209: {
      if (pp == 0 || C_PageStart >= Chart->count) return 0;
      ColorChart_Undo(1);
      ChartEntry* e = ChartEntries(Chart);
      const int n = std::min(pp, Chart->count - C_PageStart);
      std::memmove(e + C_PageStart, e + C_PageStart + n,
                   sizeof(ChartEntry) * static_cast<size_t>(Chart->count - C_PageStart - n));
      std::memset(static_cast<void*>(e + Chart->count - n), 0, sizeof(ChartEntry) * n);
      // The page removed was the last one, so its start now lies in the zeroed tail and the view
      // goes back to the first page.
      if (C_PageStart > 0 && C_PageStart >= Chart->count - n) C_PageStart = 0;
      break;
    }
    case 270: {
      ChartEntry* e = Entry(C_CurSel);
      if (!e) return 0;
      ColorChart_Undo(1);
      std::memset(static_cast<void*>(Entry(C_CurSel)), 0, sizeof(ChartEntry));
      break;
    }
    case 314: {
      if (!Entry(C_CurSel)) return 0;
      ChartEntry* last = Entry(Chart->count - 1);
      if (charts::InUse(*last) && static_cast<long>(Chart->count) + pp > CHART_MAX_ENTRIES) return -1;
      ColorChart_Undo(1);
      ChartEntry* e = ChartEntries(Chart);
      // The last entry drops off only when it is free; the chart then grows.
      if (charts::InUse(e[Chart->count - 1]) && !PlainRealloc(Chart->count + pp)) return -1;
      // Fetched again because the resize may have moved the entries.
      e = ChartEntries(Chart);
      // With 60 entries and entry 10 selected, 49 entries move: 10-58 become 11-59.
      std::memmove(e + C_CurSel + 1, e + C_CurSel, sizeof(ChartEntry) * static_cast<size_t>(Chart->count - C_CurSel - 1));
      std::memset(static_cast<void*>(e + C_CurSel), 0, sizeof(ChartEntry));
      break;
    }
    case 315: {
      if (!Entry(C_CurSel)) return 0;
      ColorChart_Undo(1);
      ChartEntry* e = ChartEntries(Chart);
      std::memmove(e + C_CurSel, e + C_CurSel + 1, sizeof(ChartEntry) * static_cast<size_t>(Chart->count - C_CurSel - 1));
      std::memset(static_cast<void*>(e + Chart->count - 1), 0, sizeof(ChartEntry));
      break;
    }
    default: return 0;
  }
  // Brings the chart back to the editor's rule after entries were cleared or shifted.
  ColorChart_Realloc(0);
  return 1;
}

void ChartEdit_DragStart(ChartDrag* drag, int index) {
  drag->from = index;
  drag->at = index;
  drag->last = index;
  drag->moved = 0;
}

// Rearranges the chart while the drag is still going on. The snapshot is taken at the first move
// only, so the whole drag is one undo step.
int ChartEdit_DragOver(ChartDrag* drag, int index, int control) {
  if (!Chart || index < 0 || index >= Chart->count || index == drag->last) return 0;
  if (!drag->moved) ColorChart_Undo(1);
  drag->moved = 1;
  ChartEntry* e = ChartEntries(Chart);
  if (!control) {
    // Takes back the previous swap before making the new one, so only two patches ever trade
    // places: from 2 over 5 to 7 ends as 2 and 7 exchanged.
    if (drag->last != drag->from) std::swap(e[drag->from], e[drag->last]);
    if (index != drag->from) std::swap(e[drag->from], e[index]);
  } else {
    // With Control the patch is pulled out and put in at index: from 2 to 5, entries 3-5 slide
    // down to 2-4.
    const ChartEntry moving = e[drag->at];
    if (index > drag->at)
      std::memmove(e + drag->at, e + drag->at + 1, sizeof(ChartEntry) * static_cast<size_t>(index - drag->at));
    else
      std::memmove(e + index + 1, e + index, sizeof(ChartEntry) * static_cast<size_t>(drag->at - index));
    e[index] = moving;
    drag->at = index;
  }
  drag->last = index;
  return 1;
}

int ColorChart_Undo(int operation) {
  switch (operation) {
    case 1: {
      C_Modified = 1;
      ChartRec* copy = ColorChart_Copy();
      if (!copy) return 0;
      // Once the ring is full this slot holds the oldest copy, which gives way to the new one.
      std::free(ring[ring_pos % kRing]);
      ring[ring_pos % kRing] = copy;
      ++ring_pos;
      ring_count = std::min(ring_count + 1, kRing);
      return 1;
    }
    case 2: {
      if (ring_count <= 0) return 0;
      --ring_pos;
      --ring_count;
      ChartRec*& slot = ring[ring_pos % kRing];
      if (!slot || !charts::Install(slot)) return 0;
      // The installed copy now belongs to Chart; left in the slot it would be freed by a later
      // snapshot.
      slot = nullptr;
      C_NumPages = PerPage() ? Chart->count / PerPage() : 0;
      // The restored chart may be shorter than the one it replaces, so selection and page are
      // brought back inside it.
      if (C_CurSel >= Chart->count) C_CurSel = Chart->count - 1;
      if (C_PageStart >= Chart->count) C_PageStart = 0;
      return 1;
    }
    case 3:
    case 4:
      for (ChartRec*& slot : ring) {
        std::free(slot);
        slot = nullptr;
      }
      ring_pos = ring_count = 0;
      return 1;
    default: return 0;
  }
}

int ColorChart_UndoCount() { return ring_count; }
