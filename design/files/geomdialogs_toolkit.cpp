// The rotate, resize and repeat dialogs and the mirror picker through the
// toolkit; their rules are the state records of geomdialogs.cpp.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "design/files/files_services.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/imagestore.h"
#include "design/files/geomdialogs_toolkit.h"
#include "design/shell/shell.h"
#include "design/shell/menus.h"
#include "design/shell/shellui_toolkit.h"
#include "design/shell/view.h"
#include "design/drawing/drawing.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

// Builds the windows for the whole-image commands and runs an event loop in each until it is
// confirmed or closed. A loop takes its event from Next and the global Inp, passes it to the rules
// that change the state, and then writes the state back into the controls, so the state decides
// and the screen follows. Results go back through the return value and the caller's record or
// pointers, which are edited in place even when the answer is no. The repeat tool instead works on
// the main toolbar and shares tool_state and tool_unit with its rubber band callback.
// ZK_InstallGeomDialogs connects all of them to the commands' hooks.
void (*GeomDialogOpened)(XwWindow* dialog) = nullptr;

namespace {

// A control that is shown and usable as it is made.
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;

// The repeat tool's toolbar table and loop use these same two numbers as literals, so a change
// here has to be made there too.
constexpr int kOk = 185, kUnits = 306;

XwWindow* Control(XwWindow* w, int id) { return w ? XwFind(w, id) : nullptr; }

// The texts a dialog last wrote into its fields: a refresh rewrites only
// the fields whose value changed, so that text typed into another field and
// not yet entered with Return stays as typed.
struct Shown {
  std::map<int, std::string> text;
};

// Without a Shown the text is written on each call. A control with a companion gets the text in
// the companion, the part that holds it.
void SetText(XwWindow* w, int id, const char* text, Shown* shown = nullptr) {
  if (shown) {
    const auto it = shown->text.find(id);
    // The comparison is with the text last written from here, not with what the field holds now.
    // To force a rewrite after the user has typed, the caller erases the entry first.
    if (it != shown->text.end() && it->second == text) return;
    shown->text[id] = text;
  }
  if (XwWindow* c = Control(w, id)) XwSetText(c->companion ? c->companion : c, text);
}

// The text of a field (an editable combo box's edit part).
const char* GetText(XwWindow* w, int id, char* buffer, size_t size) {
  buffer[0] = 0;
  XwWindow* c = Control(w, id);
  // A field may be found under its negated number only, and its events may carry that number too,
  // which is why several loops take std::abs of Inp.item. With neither number found the result is
  // an empty string.
  if (!c) c = Control(w, -id);
  if (c) XwGetText(c->companion ? c->companion : c, buffer, size);
  return buffer;
}

// The value itself is never converted: only its text depends on the unit, so a change of unit
// needs no more than a fresh call.
void Length(XwWindow* w, int id, int value, int unit, Shown* shown = nullptr) {
  char text[64];
  SetText(w, id, strunit(text, value, unit), shown);
}

// A dialog window centred on the pointer.
XwWindow* Dialog(int width, int height, const char* title) {
  // Only the horizontal centre follows the pointer; the vertical one is the middle of the main
  // window. With main_x 100, pointer_x 300 and a width of 330 the left edge is 400 - 165 = 235. A
  // pointer_x of 0 or less falls back to the middle of the main window.
  const int px = Gl.pointer_x > 0 ? Gl.main_x + Gl.pointer_x : Gl.main_x + Gl.main_width / 2;
  const int py = Gl.main_y + Gl.main_height / 2;
  XwWindow* w = XwCreate(-221, px - width / 2, py - height / 2, width, height, nullptr);
  if (w) XwSetTitle(w, title);
  return w;
}

// Waits for the next event of a dialog: -1 closes it, else the event type.
int Next(XwWindow* w) {
  const int type = XwWaitEvent(w);
  if (type == 0 || type == XE_PRESS2 || type == XE_CLOSE) return -1;
  return type;
}

// Tests watch a dialog once its controls exist (they type into its fields).
void Opened(XwWindow* w) {
  if (GeomDialogOpened) GeomDialogOpened(w);
}

// A pick reaches the rules as the number in Inp.detail and not as text, so the order of the
// entries matters. The null ends the list.
const char* const kShiftList[] = {"1/1", "1/2", "1/3", "1/4", "1/5", nullptr};

// ---------------------------------------------------------------------------
// Rotate

void RotateShow(XwWindow* w, const RotateState& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", s.angle);
  // No Shown is passed, so an angle typed but not entered is replaced as soon as another control
  // is used.
  SetText(w, 335, text);
  if (XwWindow* c = Control(w, 442)) XwSetValue(c, s.cc_wise);
  if (XwWindow* c = Control(w, kOk)) XwEnable(c, RotateOkEnabled(s));
}

// ---------------------------------------------------------------------------
// Resize

void ResizeShow(XwWindow* w, const ResizeState& s) {
  Length(w, 435, s.old_width, s.unit);
  Length(w, 436, s.old_height, s.unit);
  Length(w, 368, s.new_width, s.unit);
  Length(w, 369, s.new_height, s.unit);
  char text[64];
  // The new size in percent of the old: 300 from 200 shows 150.000. An old size of 0 shows 0.000
  // rather than dividing by it.
  std::snprintf(text, sizeof text, "%.3f", s.old_width ? 100.0 * s.new_width / s.old_width : 0.0);
  SetText(w, 444, text);
  std::snprintf(text, sizeof text, "%.3f", s.old_height ? 100.0 * s.new_height / s.old_height : 0.0);
  SetText(w, 445, text);
  if (XwWindow* c = Control(w, 446)) XwSetValue(c, s.keep ? 1 : 0);
  if (XwWindow* c = Control(w, kOk)) XwEnable(c, ResizeOkEnabled(s));
}

// ---------------------------------------------------------------------------
// Repeat

void RepeatShow(XwWindow* w, RepeatState& s, Shown* shown) {
  // The refresh may change the state, hence the reference that is not const, and it has to come
  // before the fields are written from it.
  RepeatRefresh(&s);
  Length(w, 435, s.tile_width, s.unit, shown);
  Length(w, 436, s.tile_height, s.unit, shown);
  Length(w, 368, s.new_width, s.unit, shown);
  Length(w, 369, s.new_height, s.unit, shown);
  Length(w, 437, s.brick, s.unit, shown);
  Length(w, 438, s.drop, s.unit, shown);
  char text[64];
  // The number of tiles that fit, with its fraction: a new width of 250 over a tile of 100 shows
  // 2.500.
  std::snprintf(text, sizeof text, "%.3f", s.tile_width ? double(s.new_width) / s.tile_width : 0.0);
  SetText(w, 439, text, shown);
  std::snprintf(text, sizeof text, "%.3f", s.tile_height ? double(s.new_height) / s.tile_height : 0.0);
  SetText(w, 440, text, shown);
  if (XwWindow* c = Control(w, kOk)) XwEnable(c, RepeatOkEnabled(s));
}

// ---------------------------------------------------------------------------
// Mirror picker: a 3 x 3 grid, the design in the centre, each outer cell
// showing the result of placing the copy on that side.

constexpr int kCell = 72;

// A small asymmetric motif (an "F") in a cell quarter, flipped as told.
void Motif(int x, int y, int size, bool flip_rows, bool flip_columns) {
  const int bars[3][4] = {{0, 0, 2, 8}, {0, 0, 6, 2}, {0, 3, 4, 2}};  // 8 x 8 units
  const int u = size / 8;
  XwSetColor(0x000000);
  for (const auto& b : bars) {
    int bx = b[0], by = b[1];
    // Each bar is x, y, width, height, and a flip measures its place from the opposite edge. The
    // bar {0, 0, 6, 2} moves to x = 8 - 0 - 6 = 2 with columns flipped and to y = 8 - 0 - 2 = 6
    // with rows flipped.
    if (flip_columns) bx = 8 - b[0] - b[2];
    if (flip_rows) by = 8 - b[1] - b[3];
    XwFillRect(x + bx * u, y + by * u, b[2] * u, b[3] * u);
  }
}

// Draws the grid and registers its outer cells as press boxes in the same pass. The centre gets no
// box, so the picker's loop sees the numbers 1 to 8 in drawing order and leaves it to
// MirrorModeOfBox to turn them into modes.
void MirrorDraw(XwWindow* w, int duplicate) {
  XwPush(w);
  XwBoxList(3, 0, 0, 0, 0);
  for (int k = 0; k < 9; ++k) {
    // Cells are counted from the bottom row up: k = 0 lies bottom left at (5, 149) and k = 8 top
    // right at (149, 5).
    const int x = (k % 3) * kCell + 5, y = (2 - k / 3) * kCell + 5;
    XwBox(x, y, 70, 70, 0xFFFFFF);
    if (k == 4) {
      Motif(x + 19, y + 19, 32, false, false);
      continue;
    }
    XwSetColor(0x808080);
    XwDrawRect(x, y, 70, 70);
    XwBoxList(1, x, y, 70, 70);
    // The mode is the cell's number counted from 1, plus 10 when the design is doubled: k = 5
    // gives 6 or 16. The centre would be 5 and is never decoded.
    const int mode = (k + 1) + (duplicate ? 10 : 0);
    const MirrorFlags f = MirrorDecode(mode);
    if (!duplicate) {
      Motif(x + 19, y + 19, 32, f.reverse_rows, f.reverse_columns);
      continue;
    }
    // Two motifs of 32 side by side start at 3 and 35 in the cell of 70. A single one is moved by
    // 16 to 19, which centres it.
    const int nx = f.double_width ? 2 : 1, ny = f.double_height ? 2 : 1;
    // The second motif in a direction has that direction's flag inverted, so neighbours appear as
    // mirror images of each other.
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        Motif(x + 3 + i * 32 + (nx == 1 ? 16 : 0), y + 3 + j * 32 + (ny == 1 ? 16 : 0), 32,
              f.reverse_rows != (j == 1), f.reverse_columns != (i == 1));
  }
  XwBoxList(4, 0, 0, 0, 0);
  XwPop();
}

}  // namespace

// Returns 1 when OK was pressed on a state that RotateOkEnabled accepts. After a 0 the state may
// still hold changed values, so the caller must not apply it.
int RotateDialogToolkit(RotateState* state) {
  RotateState& s = *state;
  static const char* const angles[] = {"15", "30", "45", "90", "180", "270", nullptr};
  static const char* dirs[3];
  // The array is static but filled at each call, so it takes the message texts as they are at that
  // time.
  dirs[0] = MSX[764];
  dirs[1] = MSX[765];
  dirs[2] = nullptr;
  XwWindow* w = Dialog(330, 70, MSX[235]);
  if (!w) return 0;
  XwLabel(w, MSX[235], 0, 5, 5, 100, 24, kOn);
  XwComboBox(w, angles, 335, 105, 5, 95, 24, kOn | XWS_EDITABLE, 0);
  XwComboBox(w, dirs, 442, 205, 5, 120, 24, 0x30000, s.cc_wise);
  XwButton(w, MSX[602], 443, 5, w->height - 30, 100, 24, kOn, 0);
  XwButton(w, MSX[52], kOk, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  RotateShow(w, s);
  XwShow(w, 1);
  Opened(w);
  int accepted = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_EDIT_RETURN && std::abs(Inp.item) == 335) {
      char text[64];
      RotateTyped(&s, GetText(w, 335, text, sizeof text));
    } else if (type == XE_CONTROL) {
      if (Inp.item == kOk) {
        accepted = 1;
        break;
      }
      if (Inp.item == 335) RotatePicked(&s, static_cast<int>(Inp.detail));
      else if (Inp.item == 442) s.cc_wise = static_cast<int>(Inp.detail) ? 1 : 0;
      else if (Inp.item == 443) {
        // The dialog is hidden while Rotate3P runs with pointers to the angle and the direction.
        // It then returns to the screen, the watcher is told again, and the RotateShow below
        // displays what came back.
        XwShow(w, 0);
        Rotate3P(&s.angle, &s.cc_wise);
        XwShow(w, 1);
  Opened(w);
      }
    } else {
      continue;
    }
    RotateShow(w, s);
  }
  // Inp is shared with the whole program, so the event that ended the dialog is cleared before the
  // caller looks at it.
  Inp.type = 0;
  XwDestroy(w);
  // The loop ends on an OK press without a test, so the state is checked here.
  return accepted && RotateOkEnabled(s);
}

int ResizeDialogToolkit(ResizeState* state) {
  ResizeState& s = *state;
  XwWindow* w = Dialog(270, 155, MSX[236]);
  if (!w) return 0;
  const int rows[3] = {5, 35, 65};
  const int labels[3] = {598, 67, 603};
  // The rows are old size, new size and percentages, each with the horizontal field first.
  // ResizeShow writes to these numbers, and ResizeTyped is given them to tell which field was
  // entered.
  const int ids[3][2] = {{435, 436}, {368, 369}, {444, 445}};
  for (int r = 0; r < 3; ++r) {
    XwLabel(w, MSX[labels[r]], 0, 5, rows[r], 100, 24, kOn);
    for (int c = 0; c < 2; ++c)
      XwEditBox(w, "", ids[r][c], 105 + 80 * c, rows[r], 80, 24, kOn | (r == 0 ? XWS_READONLY : 0));
  }
  CreateUnitsWidget(w, 5, 95, 180, 80, 0, s.unit, 0);
  XwCheckBox(w, MSX[604], 446, 5, w->height - 25, kOn, s.keep ? 1 : 0);
  XwButton(w, MSX[52], kOk, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  ResizeShow(w, s);
  XwShow(w, 1);
  Opened(w);
  if (XwWindow* c = Control(w, 368)) XwSetFocus(c);
  int accepted = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_EDIT_RETURN) {
      char text[64];
      ResizeTyped(&s, Inp.item, GetText(w, Inp.item, text, sizeof text));
    } else if (type == XE_CONTROL) {
      if (Inp.item == kOk) {
        // A press on OK with a state that does not qualify leaves the dialog open.
        if (ResizeOkEnabled(s)) {
          accepted = 1;
          break;
        }
      } else if (Inp.item == kUnits) {
        s.unit = change_unit(s.unit);
      } else if (Inp.item == 446) {
        ResizeKeep(&s, Inp.detail != 0);
      } else {
        continue;
      }
    } else {
      continue;
    }
    // Unhandled events skip this with continue: ResizeShow rewrites all the fields, and running it
    // for a mere exposure would wipe out half-typed text.
    ResizeShow(w, s);
  }
  Inp.type = 0;
  XwDestroy(w);
  return accepted;
}

int RepeatDialogToolkit(RepeatState* state, bool mask_shown) {
  RepeatState& s = *state;
  XwWindow* w = Dialog(270, 190, MSX[237]);
  if (!w) return 0;
  const int rows[4] = {5, 35, 65, 95};
  const int labels[4] = {598, 67, 599, 264};
  const int ids[4][2] = {{435, 436}, {368, 369}, {437, 438}, {439, 440}};
  for (int r = 0; r < 4; ++r) {
    XwLabel(w, MSX[labels[r]], 0, 5, rows[r], 100, 24, kOn);
    for (int c = 0; c < 2; ++c) {
      // The shift row gets combo boxes, since a shift can be picked as a fraction from the list as
      // well as typed as a length.
      if (r == 2) XwComboBox(w, kShiftList, ids[r][c], 105 + 80 * c, rows[r], 80, 24, kOn | XWS_EDITABLE, 0);
      else XwEditBox(w, "", ids[r][c], 105 + 80 * c, rows[r], 80, 24, kOn | (r == 0 ? XWS_READONLY : 0));
    }
  }
  CreateUnitsWidget(w, 5, 125, 180, 80, 0, s.unit, 0);
  XwWindow* mask = XwCheckBox(w, MSX[600], 441, 5, w->height - 25, kOn, 0);
  // The box is still made when it does not apply, only hidden, and the handler below tests
  // mask_shown again before it sets the mask.
  if (mask && !mask_shown) XwShow(mask, 0);
  XwButton(w, MSX[52], kOk, w->width - 95, w->height - 30, 90, 24, kOn, 0);
  Shown shown;
  RepeatShow(w, s, &shown);
  XwShow(w, 1);
  Opened(w);
  if (XwWindow* c = Control(w, 368)) XwSetFocus(c);
  int accepted = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_EDIT_RETURN) {
      char text[64];
      const int id = std::abs(Inp.item);
      RepeatTyped(&s, id, GetText(w, id, text, sizeof text));
      shown.text.erase(id);  // the entered field shows the value as taken
    } else if (type == XE_CONTROL) {
      if (Inp.item == kOk) {
        if (RepeatOkEnabled(s)) {
          accepted = 1;
          break;
        }
      } else if (Inp.item == kUnits) {
        s.unit = change_unit(s.unit);
      } else if (Inp.item == 437 || Inp.item == 438) {
        RepeatPicked(&s, Inp.item, static_cast<int>(Inp.detail));
      } else if (Inp.item == 441) {
        s.mask = mask_shown && Inp.detail != 0;
      } else {
        continue;
      }
    } else {
      continue;
    }
    RepeatShow(w, s, &shown);
  }
  Inp.type = 0;
  XwDestroy(w);
  return accepted;
}

int MirrorPickerToolkit(int* duplicate) {
  // Menu(10) is paired with Menu(11) on both ways out, the failed window included; a new early
  // return needs it too.
  Menu(10);
  XwWindow* w = Dialog(224, 249, MSX[605]);
  if (!w) {
    Menu(11);
    return 0;
  }
  XwCheckBox(w, MSX[606], 427, 5, w->height - 25, kOn, *duplicate ? 1 : 0);
  MirrorDraw(w, *duplicate);
  XwShow(w, 1);
  Opened(w);
  int mode = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_PRESS1 && Inp.item >= 1 && Inp.item <= 8) {
      // A press on a cell chooses and closes at once, as there is no OK button. The doubling box
      // is written to *duplicate when toggled, so that choice outlives a closed picker.
      mode = MirrorModeOfBox(Inp.item, *duplicate);
      break;
    }
    if (type == XE_CONTROL && Inp.item == 427) {
      *duplicate = Inp.detail != 0;
      MirrorDraw(w, *duplicate);
    } else if (type == XE_EXPOSE && Inp.detail == 0) {
      MirrorDraw(w, *duplicate);
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  Menu(11);
  return mode;
}

// Works directly on Image: each entry takes effect at once, there is nothing to confirm or take
// back, and the result is 1 whenever the window could be made.
int SetupRepeatDialogToolkit() {
  static int unit = 0;
  unit = set_default_unit(unit);
  ImageRec* rec = &Image;
  XwWindow* w = Dialog(270, 155, MSX[513]);
  if (!w) return 0;
  // Saved here and restored by the XwPop after the dialog is destroyed; the return above comes
  // before it, so the pairs stay balanced.
  XwPush(nullptr);
  Menu(10);
  XwLabel(w, MSX[67], 0, 5, 5, 100, 24, kOn);
  XwEditBox(w, "", 368, 105, 5, 80, 24, kOn | XWS_READONLY);
  XwEditBox(w, "", 369, 185, 5, 80, 24, kOn | XWS_READONLY);
  XwLabel(w, MSX[68], 0, 5, 35, 100, 24, kOn);
  XwEditBox(w, "", 447, 105, 35, 80, 24, kOn);
  XwEditBox(w, "", 448, 185, 35, 80, 24, kOn);
  XwLabel(w, MSX[599], 0, 5, 65, 100, 24, kOn);
  XwComboBox(w, kShiftList, 437, 105, 65, 80, 24, kOn | XWS_EDITABLE, 0);
  XwComboBox(w, kShiftList, 438, 185, 65, 80, 24, kOn | XWS_EDITABLE, 0);
  CreateUnitsWidget(w, 5, 95, 100, 80, 0, unit, 0);
  // One field drives both boxes: any nonzero repeat_view checks the first, and the value 2 checks
  // the second as well.
  XwCheckBox(w, MSX[574], 430, 5, 125, kOn, rec->repeat_view != 0);
  XwCheckBox(w, MSX[3], 431, 105, 125, kOn, rec->repeat_view == 2);
  auto show = [&] {
    Length(w, 368, rec->width, unit);
    Length(w, 369, rec->height, unit);
    Length(w, 447, rec->repeat_width, unit);
    Length(w, 448, rec->repeat_height, unit);
    Length(w, 437, rec->brick_shift, unit);
    Length(w, 438, rec->drop_shift, unit);
    if (XwWindow* c = Control(w, 430)) XwSetValue(c, rec->repeat_view != 0);
    if (XwWindow* c = Control(w, 431)) XwSetValue(c, rec->repeat_view == 2);
  };
  show();
  XwShow(w, 1);
  Opened(w);
  for (int type; (type = Next(w)) >= 0; show()) {
    const int id = std::abs(Inp.item);
    if (type == XE_CONTROL) {
      if (id == kUnits) {
        unit = change_unit(unit);
      } else if (id == 430 || id == 431) {
        SetupRepeatChecked(rec, id, static_cast<int>(Inp.detail));
        UpdateRepeat();
        ToolBar(6);
      } else if (id == 437 || id == 438) {
        SetupRepeatPicked(rec, id, static_cast<int>(Inp.detail));
        // The shifts are redrawn only when repeat_view is 2; in the other views the new value is
        // just kept.
        if (rec->repeat_view == 2) DisplayImage(0);
      }
    } else if (type == XE_EDIT_RETURN) {
      char text[64];
      SetupRepeatTyped(rec, id, GetText(w, id, text, sizeof text), unit);
      // A new repeat size goes through UpdateRepeat and the toolbar, while a typed shift needs at
      // most a redraw.
      if (id == 447 || id == 448) {
        UpdateRepeat();
        ToolBar(6);
      } else if (rec->repeat_view == 2) {
        DisplayImage(0);
      }
    }
  }
  Inp.detail = 0;
  XwDestroy(w);
  XwPop();
  Menu(11);
  wdx_update();  // the repeat view may have changed
  return 1;
}

// Returns the chosen cell, counted from 1 row by row from the top left, or 0 when closed. The
// centre, 5, is never returned.
int TrimChooserToolkit(int px, int py) {
  // Places the cut lines in the 64 wide thumbnails by the half of the design the point lies in: in
  // a width of 200, px = 50 gives 20 and px = 150 gives 40.
  const int hx = px < Image.width / 2 ? 20 : 40, hy = py < Image.height / 2 ? 20 : 40;
  static constexpr uint8_t kFill[9] = {9, 8, 10, 1, 0, 2, 5, 4, 6};
  XwWindow* w = Dialog(218, 218, MSX[441]);
  if (!w) return 0;
  auto draw = [&] {
    XwPush(w);
    XwBoxList(3, 0, 0, 0, 0);
    for (int k = 0; k < 9; ++k) {
      if (k == 4) continue;
      const int x = (k % 3) * 70 + 5, y = (k / 3) * 70 + 5;
      XwBox(x, y, 68, 68, 0x000000);
      XwBox(x + 2, y + 2, 64, 64, 0xFFFFFF);
      const uint8_t f = kFill[k];
      // The bits shade the parts beside the lines: 1 left, 2 right, 8 above, 4 below. The first
      // cell holds 9, so its left and top strips turn grey and the lower right stays white.
      if (f & 1) XwBox(x + 2, y + 2, hx, 64, 0x808080);
      if (f & 2) XwBox(x + 2 + hx, y + 2, 64 - hx, 64, 0x808080);
      if (f & 8) XwBox(x + 2, y + 2, 64, hy, 0x808080);
      if (f & 4) XwBox(x + 2, y + 2 + hy, 64, 64 - hy, 0x808080);
      XwBox(x + 2 + hx, y + 2, 1, 64, 0x0000FF);
      XwBox(x + 2, y + 2 + hy, 64, 1, 0x0000FF);
      XwBoxList(1, x, y, 68, 68);
    }
    XwBoxList(4, 0, 0, 0, 0);
    XwPop();
  };
  draw();
  XwShow(w, 1);
  Opened(w);
  int cell = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_PRESS1 && Inp.item >= 1 && Inp.item <= 8) {
      // The centre has no box, so later presses are moved up by one: box 4 is cell 4, box 5 is
      // cell 6.
      cell = Inp.item >= 5 ? Inp.item + 1 : Inp.item;
      break;
    }
    if (type == XE_EXPOSE) draw();
  }
  Inp.type = 0;
  XwDestroy(w);
  return cell;
}

// The three values are written through the pointers as they are entered, so after a 0 the caller
// may find them changed.
int CircularDialogToolkit(int* radius, int* number, double* angle) {
  static int unit = 0;
  unit = set_default_unit(unit);
  XwWindow* w = Dialog(250, 190, MSX[632]);
  if (!w) return 0;
  XwLabel(w, MSX[67], 324, 5, 5, 100, 24, kOn);
  XwEditBox(w, "", 368, 105, 5, 70, 24, kOn | XWS_READONLY);
  XwEditBox(w, "", 369, 175, 5, 70, 24, kOn | XWS_READONLY);
  XwLabel(w, MSX[747], 0, 5, 35, 170, 24, kOn);
  XwEditBox(w, "", 366, 175, 35, 70, 24, kOn);
  XwLabel(w, MSX[264], 0, 5, 65, 170, 24, kOn);
  XwEditBox(w, "", 367, 175, 65, 70, 24, kOn);
  XwLabel(w, MSX[642], 0, 5, 95, 170, 24, kOn);
  XwEditBox(w, "", 335, 175, 95, 70, 24, kOn);
  XwButton(w, MSX[52], kOk, w->width - 200, w->height - 30, 95, 24, kOn, 0);
  XwButton(w, MSX[41], 186, w->width - 100, w->height - 30, 95, 24, kOn, 0);
  CreateUnitsWidget(w, 5, 125, 170, 70, 0, unit, 0);
  Shown shown;
  auto show = [&] {
    char text[64];
    Length(w, 368, Image.width, unit, &shown);
    Length(w, 369, Image.height, unit, &shown);
    Length(w, 366, *radius, unit, &shown);
    std::snprintf(text, sizeof text, "%d", *number);
    SetText(w, 367, text, &shown);
    std::snprintf(text, sizeof text, "%.2f", *angle);
    SetText(w, 335, text, &shown);
    if (XwWindow* c = Control(w, kOk)) XwEnable(c, CircularOkEnabled(*radius, *number, *angle));
  };
  show();
  XwShow(w, 1);
  Opened(w);
  int accepted = 0;
  // The refresh stands in the loop header, so it runs after ignored events too; the Shown record
  // keeps it from overwriting text still being typed.
  for (int type; (type = Next(w)) >= 0; show()) {
    if (type == XE_EDIT_RETURN) {
      char text[64];
      GetText(w, Inp.item, text, sizeof text);
      shown.text.erase(Inp.item);  // the entered field shows the value as taken
      // Text that is no number reads as 0 here and in the count below, and CircularOkEnabled then
      // decides whether OK stays usable.
      if (Inp.item == 335) *angle = std::atof(text);
      else if (Inp.item == 367) *number = std::atoi(text);
      else if (Inp.item == 366) *radius = strtopixel(text, unit);
    } else if (type == XE_CONTROL) {
      if (Inp.item == kOk && CircularOkEnabled(*radius, *number, *angle)) {
        accepted = 1;
        break;
      }
      if (Inp.item == 186) break;
      if (Inp.item == kUnits) unit = change_unit(unit);
    }
  }
  Inp.type = 0;
  XwDestroy(w);
  return accepted;
}

// Return in the field confirms; there is no OK button. The size and unit are static, so the next
// call starts with the last size accepted.
int InsertSizeDialogToolkit(const char* title) {
  static int unit = 0, size = 0;
  unit = set_default_unit(unit);
  const int label = XwTextWidth(XWF_BOLD, MSX[126]);
  // The window grows with the message text: a label of 100 gives a width of 280, with the field
  // from 110 to 185 and the units after it.
  XwWindow* w = Dialog(label + 180, 35, title);
  if (!w) return 0;
  XwLabel(w, MSX[126], 0, 5, 5, label, 24, kOn | XWS_BOLD);
  XwEditBox(w, "", 310, label + 10, 5, 75, 24, kOn);
  CreateUnitsWidget(w, label + 90, 5, 0, 80, 0, unit, 0);
  Length(w, 310, size, unit);
  XwShow(w, 1);
  Opened(w);
  int result = 0;
  for (int type; (type = Next(w)) >= 0;) {
    if (type == XE_EDIT_RETURN && Inp.item == 310) {
      char text[64];
      const int v = strtopixel(GetText(w, 310, text, sizeof text), unit);
      // Zero, a negative number or unreadable text is not taken, and the dialog waits for another
      // entry.
      if (v > 0) {
        size = result = v;
        break;
      }
    } else if (type == XE_CONTROL && Inp.item == kUnits) {
      unit = change_unit(unit);
      Length(w, 310, size, unit);
    }
  }
  // Closing without a size also forgets the remembered one, so the next call starts at 0.
  if (!result) size = 0;
  Inp.type = 0;
  XwDestroy(w);
  return result;
}

namespace {
// Set only while the repeat tool runs. GW_Select passes its callback nothing but the vertices, so
// the callback finds the tile here and does nothing when this is null.
MakeRepeatState* tool_state = nullptr;
int tool_unit = 0;

// The tile size and shifts on the tool's toolbar.
void ToolTexts() {
  XwWindow* main = Gl.main_window;
  if (!main || !tool_state) return;
  const MakeRepeatState& s = *tool_state;
  char text[64];
  const int ids[4] = {368, 369, 437, 438};
  const int values[4] = {s.Szx, s.Szy, s.Stepx, s.Stepy};
  for (int k = 0; k < 4; ++k)
    if (XwWindow* c = XwGetToolbarItem(main, ids[k]))
      XwSetText(c->companion ? c->companion : c, strunit(text, values[k], tool_unit));
  if (XwWindow* c = XwGetToolbarItem(main, 306)) XwSetValue(c, tool_unit == UNIT_PIXELS ? 0 : 1);
}

// The rubber band moved: the tile follows it, and the folded design with it.
void ToolRect(VertexRec* r) {
  if (!tool_state) return;
  // The tile has to be updated first, since the toolbar texts and the preview are made from it.
  MakeRepeatRect(tool_state, r[0].x, r[0].y, r[1].x, r[1].y);
  ToolTexts();
  MakeRepeat_Preview(6);
  GW_Draw(0);
}
}  // namespace

// Returns 1 for the confirming button and 0 for the other one or an event of type 0. The tile in
// the state is changed as the user works, whichever way it ends.
int MakeRepeatToolToolkit(MakeRepeatState* state) {
  int& unit = tool_unit;
  unit = set_default_unit(unit);
  MakeRepeatState& s = *state;
  tool_state = state;
  static XwToolbarItem table[] = {
      {XTB_KIND(XTB_LABEL) | 60, nullptr, 0, nullptr},
      {XTB_KIND(XTB_EDIT) | 70, "0", 368, nullptr},
      {XTB_KIND(XTB_EDIT) | 70, "0", 369, nullptr},
      {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
      {XTB_KIND(XTB_LABEL) | 60, nullptr, 0, nullptr},
      {XTB_KIND(XTB_EDITCOMBO) | 90, kShiftList, 437, nullptr},
      {XTB_KIND(XTB_EDITCOMBO) | 90, kShiftList, 438, nullptr},
      {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
      {XTB_KIND(XTB_LABEL) | 60, nullptr, 0, nullptr},
      {XTB_KIND(XTB_COMBO) | 60, nullptr, 306, nullptr},
      {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
      {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
      {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr},
      {XTB_KIND(XTB_TEXT) | 70, nullptr, 185, nullptr},
      {XTB_KIND(XTB_TEXT) | 70, nullptr, 186, nullptr},
      {0, nullptr, 0, nullptr},
  };
  // The texts are filled in by position, so a row added to or taken from the table means
  // renumbering these lines.
  table[0].data = MSX[67];
  table[4].data = MSX[511];
  table[8].data = MSX[208];
  table[9].data = get_unit_list();
  table[13].data = MSX[52];
  table[14].data = MSX[13];
  XwWindow* main = Gl.main_window;
  ZK_SetCursor(1027);
  Menu(10);
  SetToolbar(table, SHUI_ToolbarToLoop);  // the menu titles stay locked, this toolbar works
  XwWindow* tb = main ? Gl.toolbar_window : nullptr;
  Overlay(3);  // the preview's level
  MakeRepeat_Preview(3);
  Overlay(3);  // the rubber band's, erased back to the preview
  VertexRec rect[2] = {};
  // The same two vertices serve the whole loop; redraw changes them in place before each GW_Draw.
  GW_SetVertex(rect);
  auto redraw = [&] {
    MakeRepeat_Preview(6);
    rect[0] = {0, 0, 0, 0};
    // The corners are inclusive: a tile 100 wide runs from 0 to 99.
    rect[1] = {s.Szx - 1, s.Szy - 1, 0, 0};
    GW_Draw(0);
    if (tb) ToolTexts();
  };
  redraw();
  Opened(tb);
  int confirmed = 0;
  for (;;) {
    // Waits directly and not through Next, so XE_PRESS2 and XE_CLOSE do not end the tool.
    const int type = XwWaitEvent(0);
    if (type == 0) break;
    if (type == XE_MOTION) {
      GW_Move();
    } else if (type == XE_PRESS1) {
      if (GW_Select(0, ToolRect)) {
        MakeRepeat_Preview(6);
        GW_Draw(0);
      }
    } else if (type == DW_EVENT_TOOLBAR) {
      const int id = Inp.item;
      if (id == 185 || id == 186) {
        confirmed = id == 185;
        break;
      }
      if (id == 306) {
        unit = change_unit(unit);
      } else if (id == 368 || id == 369 || id == 437 || id == 438) {
        char text[64] = "";
        if (XwWindow* c = main ? XwGetToolbarItem(main, id) : nullptr)
          XwGetText(c->companion ? c->companion : c, text, sizeof text);
        MakeRepeatTyped(&s, id, text, unit);
      } else {
        continue;
      }
      redraw();
    } else if (type == '+' || (type >= 263 && type <= 265) || (type >= 522 && type <= 529)) {
      // These types are handed to ComputeDisplayOrigin, and the preview and band are drawn again
      // only when it reports a change.
      if (ComputeDisplayOrigin(type)) redraw();
    }
  }
  SetToolbar(nullptr, nullptr);
  Menu(11);
  // One call for each of the two Overlay(3) levels taken above.
  Overlay(4);
  Overlay(4);
  ZK_SetCursor(2048);
  MakeRepeat_Preview(4);
  UpdateRepeat();
  // Cleared before returning, so no pointer to the caller's record is left for a later callback.
  tool_state = nullptr;
  return confirmed;
}

void ZK_InstallGeomDialogs() {
  MakeRepeat_Tool = MakeRepeatToolToolkit;
  SetupRepeat_Dialog = SetupRepeatDialogToolkit;
  Trim_Chooser = TrimChooserToolkit;
  Circular_Dialog = CircularDialogToolkit;
  InsertRemove_SizeDialog = InsertSizeDialogToolkit;
  Rotate_Dialog = RotateDialogToolkit;
  Resize_Dialog = ResizeDialogToolkit;
  Repeat_Dialog = RepeatDialogToolkit;
  Mirror_Picker = MirrorPickerToolkit;
}
