// Picking colour indexes (or layers): the modal loop GetColors that collects
// picks from the image, a region, the colour table panel, a typed code or a
// chart into the caller's array, and SelectColor, which opens and closes the
// picking strip. The picked-index table lives for one GetColors call; the
// array belongs to the caller. The strip and the code box are windows of the
// interface library, reached through COL_PickingUi (null: headless).
#include <algorithm>
#include <cstring>
#include <vector>

#include "design/colors/colors.h"
#include "design/colors/colors_internal.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

const PickingUi* COL_PickingUi = nullptr;

namespace {

constexpr uint16_t kSeparator = 65535;
constexpr int kRegionVertices = 12000;

uint16_t* C_Array = nullptr;
uint16_t C_Sel = 0;
uint16_t C_Max = 0;
std::vector<uint8_t> C_Check;  // 65536 bytes while picking
uint16_t SC_flags = 0;
int second_group = 0;
int strip_open = 0;
int strip_flags = 0;
int saved_mode = 0;

void Redraw() {
  if (COL_PickingUi && COL_PickingUi->strip) COL_PickingUi->strip(6);
}

void Append(uint16_t entry) {
  C_Array[C_Sel++] = entry;
  if (entry != kSeparator) C_Check[entry] = 1;
}

// A finish request: 1 when the loop ends.
int Finish() {
  if (C_Sel == 0) return 0;
  if (!(SC_flags & 16)) return 1;
  if (!second_group) {
    SC_flags &= ~4;
    C_Max = static_cast<uint16_t>(C_Sel + 2);
    Append(kSeparator);
    second_group = 1;
    return 0;
  }
  return C_Array[C_Sel - 1] != kSeparator;
}

void RemoveLast() {
  const uint16_t last = C_Array[--C_Sel];
  if (last != kSeparator) {
    // Forgotten only when no earlier entry holds it (the target group may repeat).
    bool again = false;
    for (int k = 0; k < C_Sel; ++k) again |= C_Array[k] == last;
    if (!again) C_Check[last] = 0;
  } else if ((SC_flags & 16) && second_group) {
    SC_flags |= 4;
    second_group = 0;
    C_Max = 0;
  }
}

}  // namespace

int COL_PickCount() { return C_Sel; }

namespace {
// Appends an entry unless the selection is complete or it is a refused repeat.
void PickEntry(uint32_t index) {
  if (!C_Array) return;
  if (C_Max && C_Sel >= C_Max) return;
  if (index >= kSeparator) return;  // entries are 16 bits wide
  if (C_Check[index] && (SC_flags & 4)) {
    if (SC_flags & 8) Beep();
    return;
  }
  Append(static_cast<uint16_t>(index));
}
}  // namespace

void SelectIndex(uint32_t value) { PickEntry(value & (RLE_size ? RLE_size->index_mask : 0xFFFFFFu)); }

void COL_GetLine(int row, int x0, int x1) {
  const ImageRec& im = Image;
  int n = x1 - x0 + 1;
  if (n <= 0 || !ImageHasRows(&im)) return;
  std::vector<uint32_t> buf;
  auto pick = [&](int y, int x, int count) {
    buf.resize(static_cast<size_t>(count));
    EXP_LineRead(buf.data(), y, x, count);
    const uint32_t vmask = RLE_size->value_mask;
    uint32_t last = 0xFFFFFFFFu;
    for (uint32_t v : buf) {
      v &= vmask;
      if (v == last) continue;  // a run yields one pick
      last = v;
      SelectIndex(v);
    }
  };
  if (!im.repeat_view) {
    if (row < 0 || row >= im.height || x0 >= im.width) return;
    if (x0 < 0) {
      n += x0;
      x0 = 0;
    }
    n = std::min(n, im.width - x0);
    if (n <= 0) return;
    pick(row, x0, n);
    return;
  }
  int done = 0;
  while (done < n) {
    int x = x0 + done, y = row;
    GetRepeatXY(&x, &y);
    if (y < 0 || y >= im.height || x < 0 || x >= im.width) return;
    const int piece = std::min(n - done, im.width - x);  // to the tile's right edge
    pick(y, x, piece);
    done += piece;
  }
}

int GetIndexes(int region) {
  int x = SH_Inp->x, y = SH_Inp->y;
  GetRealXY(&x, &y);
  GetRepeatXY(&x, &y);
  if (x >= 0 && y >= 0 && x < Image.width && y < Image.height) SelectIndex(RLE_GetPixel(&Image, y, x));
  if (!region) return 0;
  std::vector<VertexRec> v(kRegionVertices);
  v[0].x = x;
  v[0].y = y;
  int count = 1;
  GetRegion(v.data(), &count, 0x60000, kRegionVertices);
  Overlay(8);
  Overlay(5);
  if (count < 3) return 0;
  SC_flags &= ~8;
  FillPolygon(nullptr, v.data(), count, 0, COL_GetLine);
  SC_flags |= 8;
  return 1;
}

void COL_PickBegin(uint16_t* array, int max, int flags) {
  C_Array = array;
  C_Sel = 0;
  C_Max = static_cast<uint16_t>(std::clamp(max, 0, 65535));
  C_Check.assign(65536, 0);
  SC_flags = static_cast<uint16_t>(flags | 4 | 8);
  second_group = 0;
}

void COL_PickReset() {
  COL_PickEnd();
  C_Sel = C_Max = 0;
  SC_flags = 0;
  second_group = strip_open = strip_flags = saved_mode = 0;
}

void COL_PickEnd() {
  C_Check.clear();
  C_Check.shrink_to_fit();
  C_Array = nullptr;
}

int COL_PickEvent(int type) {
  switch (type) {
    case XE_PRESS1:
      if (Image.n_layers > 0 || SH_Inp->window != Gl.canvas_window) return 0;
      GetIndexes(SC_flags & 2);
      break;
    case 512:
      if (C_Sel == 0) {
        EventManager();
        return 0;
      }
      RemoveLast();
      break;
    case XE_PRESS2:
      if (C_Sel) RemoveLast();
      break;
    case 514: {
      if (!(SC_flags & 1) || !COL_PickingUi || !COL_PickingUi->get_code) return 0;
      int r, g, b;
      if (!COL_PickingUi->get_code(&r, &g, &b)) return 0;
      ColorEntry& e = Image.colors[Image.ncolors];
      e.r = static_cast<uint8_t>(r);
      e.g = static_cast<uint8_t>(g);
      e.b = static_cast<uint8_t>(b);
      PickEntry(Image.ncolors);
      break;
    }
    case EVENT_COLOR_CHOSEN:
      if (!(SC_flags & 1) || (C_Max && C_Sel != C_Max - 1)) return 0;
      PickEntry(Image.ncolors);
      break;
    case EVENT_COLOR_PICKED:
      // A row of the panel: a colour index or a layer, taken as it is.
      if (Gl.picked_index >= 0) PickEntry(static_cast<uint32_t>(Gl.picked_index));
      break;
    case 32:
      if (SC_flags & 32) {
        if (C_Sel && C_Array[C_Sel - 1] != kSeparator) Append(kSeparator);
        break;
      }
      if (Finish()) return 1;
      break;
    case 1032:
      if (Finish()) return 1;
      break;
    case 1030: C_Sel = 0; return 1;
    default: EventManager(); return 0;
  }
  Redraw();
  return C_Max && C_Sel >= C_Max;
}

int GetColors(int max, int flags, uint16_t* list) {
  if (!list) return 0;
  COL_PickBegin(list, max, flags);
  if (flags & 2) Overlay(3);
  Redraw();
  ZK_SetCursor(1027);
  for (;;) {
    // The raw wait: only the events the loop leaves go to the event layer.
    ++SH_EventsTaken;
    const int type = ShellUI_Get()->wait_event();
    SH_Inp->type = type;
    if (COL_PickEvent(type)) break;
  }
  if (flags & 2) Overlay(4);
  const int count = C_Sel;
  COL_PickEnd();
  ZK_SetCursor(2048);
  return count;
}

void SelectColor(int op, const char* prompt, int flags) {
  if (op == 3) {
    if (strip_open) return;
    strip_open = 1;
    strip_flags = flags;
    C_Sel = 0;
    if (COL_PickingUi && COL_PickingUi->open) COL_PickingUi->open(prompt, flags);
    if (flags & 2) ZK_ColorTable(3);
    saved_mode = GetColorTableMode();
    SetColorTableMode(4);
  } else if (op == 4) {
    if (!strip_open) return;
    strip_open = 0;
    if (COL_PickingUi && COL_PickingUi->close) COL_PickingUi->close();
    SetColorTableMode(saved_mode);
    if (strip_flags & 2) ZK_ColorTable(4);
  } else if (op == 5 || op == 6) {
    if (COL_PickingUi && COL_PickingUi->strip) COL_PickingUi->strip(op);
  }
}

int COL_StripOpen() { return strip_open; }
const uint16_t* COL_PickArray() { return C_Array; }
