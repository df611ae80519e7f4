// Event layer: the shell's WaitEvent and EventManager, the handling every tool
// and dialog gets for free (panels on F1..F12, undo and redo, the view keys,
// picking and protecting the colour under the pointer), the pointer record
// Mouse, the temporary hiding of floating panels and the save reminder. Reads
// and changes the current event through SH_Inp and the base's Mouse; owns the
// hidden-panel table and the reminder's time.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"
#include "design/shell/view2.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

namespace {

// At most this many windows are hidden at a time. When no slot is free, SH_HideWindow leaves a
// further window as it is.
constexpr int kHiddenPanels = 32;
constexpr int kHideTimer = 17239;
// Calls in a row with the pointer outside the hidden panel before it is shown again.
constexpr int kHideTicks = 4;

// One hidden panel. A null window marks the slot as free, and ticks counts the calls in a row that
// found the pointer outside the panel's rectangle.
struct Hidden {
  XwWindow* window;
  uint8_t ticks;
};
Hidden hidden[kHiddenPanels];
// Start of the reminder period. 0 means that no period is running, and TimerSave then starts one
// at its next call with a modified image.
time_t reminder_since = 0;

bool ImageOpen() { return Image.state != IMG_STATE_NONE && Image.width > 0; }

// Gives the type that the event is to have after a view key: 1031 when the main view moved, 0 when
// nothing is left to do. The caller stores the result in SH_Inp->type, so tools do not see the raw
// key.
int ViewKey(int type) {
  if (SH_Inp->window && SH_Inp->window == Gl.second_view_window && Gl.second_view_on) {
    // The second view's own zoom and origin, or the main view's when they
    // are synchronised (the event then reads 1031).
    SH_Inp->type = 0;
    if (Compute2ndDisplayOrigin(type)) Display2ndImage();
    return SH_Inp->type;
  }
  if (!ImageOpen()) return 0;
  if (ComputeDisplayOrigin(type)) {
    MoveImage();
    return 1031;
  }
  return 0;
}

// The index under the pointer for the colour keys, or -1 (after a beep).
int64_t ColourUnderPointer() {
  // Mouse may lag behind the event, so it is brought up to date first. The call leaves the event
  // type as it was.
  SH_UpdateMousePosition();
  if (Mouse.color < 0) {
    Beep();
    return -1;
  }
  // The canvas value can carry more than the index, so only the index bits are kept. With the
  // default mask 0x01000005 becomes 5. The range test has to follow the masking.
  const uint32_t mask = RLE_size ? RLE_size->index_mask : 0xFFFFFFu;
  const uint32_t index = static_cast<uint32_t>(Mouse.color) & mask;
  if (index >= Image.ncolors) {
    Beep();
    return -1;
  }
  return index;
}

// Flips the protection of one index and shows the new state briefly as a cursor. On the two early
// returns the event stays '-', while a completed toggle turns it into 1026.
void ToggleProtection(uint32_t index) {
  if (Check_area() >= 0) return;
  if (SH_Inp->window != Gl.canvas_window) return;
  int state;
  if (Image.n_layers == 0 || Image.image_type == IMG_TYPE_FULLCOLOR) {
    const uint8_t* prot = Image.extra ? Image.extra->protection : nullptr;
    const uint32_t plain = index & (RLE_size ? RLE_size->index_mask : 0xFFFFFFu);
    // The state after the toggle, worked out from the table before SetProt runs: 1 when neither
    // entry is set or there is no table, otherwise 0.
    state = !(prot && (prot[index] || prot[plain]));
    SetProt(index, 7);
  } else {
    state = Q_SetProtIndex(index);
  }
  SetGraphicContext(1);
  SH_SetCursor((state ? 8 : 9) + 1024);
  OS_Sleep(300);
  SH_SetCursor(2048);
  SH_Inp->type = 1026;
}

// Tone of one layer in a colour index. The combinations table has n_layers bytes per index, so
// index 5, layer 2 of 4 reads byte 22. That byte is a level which selects the tone in the layer's
// position table. Without tables, or past the last layer, the tone is 0; the caller keeps the
// index in range and the layer non-negative.
int LayerTone(uint32_t index, int layer) {
  if (!Image.combinations || !Image.layers || layer >= Image.n_layers) return 0;
  const uint8_t level = Image.combinations[static_cast<size_t>(index) * Image.n_layers + layer];
  return Image.layers[layer].position[level];
}

}  // namespace

// Raised for each fetch by the three functions below. It wraps round to 0, so compare two readings
// for difference, not for size.
uint32_t SH_EventsTaken = 0;

// The type is stored first because SH_EventManager reads it from SH_Inp. The result is what the
// manager left there, so a key that the shell used up comes back as 0 or as another type.
int SH_WaitEvent() {
  ++SH_EventsTaken;
  const int type = ShellUI_Get()->wait_event();
  SH_Inp->type = type;
  return SH_EventManager();
}

int GrabEvent() {
  ++SH_EventsTaken;
  const int type = ShellView_Get()->grab_event();
  SH_Inp->type = type;
  return SH_EventManager();
}

// Fetches events until bit 0 of the state is clear. They bypass SH_EventManager, so keys pressed
// meanwhile have no effect here. The loop relies on grab_event keeping SH_Inp->state current.
void WaitSelectReleased() {
  while (SH_Inp->state & 1) {
    ++SH_EventsTaken;
    if (ShellView_Get()->grab_event() == 0 && !(SH_Inp->state & 1)) break;
  }
}

// The type is kept in a local because the handlers may overwrite SH_Inp->type. The result is read
// back from SH_Inp at the end, so whatever a handler leaves there is what the tool receives.
int SH_EventManager() {
  const int type = SH_Inp->type;
  switch (type) {
    case '*': case '/': {
      const int64_t index = ColourUnderPointer();
      if (index < 0) break;
      GetColorFromImage(static_cast<uint32_t>(index));
      // GetColorFromImage has already changed the event to 1024, so the local type is tested. The
      // loop then selects the layers that it left out for having tone 0, and the colour table is
      // refreshed again to show that.
      if (type == '/') {
        for (int l = 0; l < Image.n_layers && l < DW_LAYER_MAX; ++l) Dw.selected[l] = 1;
        ZK_ColorTable(5);
      }
      break;
    }
    case '-': {
      const int64_t index = ColourUnderPointer();
      if (index >= 0) ToggleProtection(static_cast<uint32_t>(index));
      break;
    }
    case '+': SH_Inp->type = ViewKey(type); break;
    case XK_F1:
      if (ImageOpen()) ImageInfo(3);
      // Used up even without an image, so no tool receives the key.
      SH_Inp->type = 0;
      break;
    case XK_F1 + 1: CoordsPanel(7, 0); break;
    case XK_F1 + 2: ColorAtlas(7); break;
    case XK_F1 + 3: ColorChart(7); break;
    case XK_F1 + 4: CurrentColor(7, 0); break;
    case XK_F1 + 5:
      if (ImageOpen()) Orient(7);
      SH_Inp->type = 0;
      break;
    case XK_F1 + 6: RasterPanel(7); break;
    case XK_F1 + 7: case XK_F1 + 8: case XK_F1 + 9: SH_Inp->type = ViewKey(type); break;
    case XK_F1 + 10:
      if (Image.image_type == IMG_TYPE_GREYS) TonesProtection(3, -1);
      else if (Image.image_type == IMG_TYPE_FULLCOLOR) FullColorTable(3);
      else ZK_ColorTable(7);
      break;
    case XK_F1 + 11: GraphicContext(7); break;
    case XK_BACKSPACE:
      // In function 90 the key is left untouched for that function to handle.
      if (GetFunction() == 90) break;
      if (SH_Inp->state & (XS_CONTROL | XS_SHIFT)) Redo();
      else Undo();
      break;
    case XK_ESCAPE: ToggleColormapState(); break;
    case XK_F13:
      if (!ImageOpen()) {
        SH_Inp->type = 0;
        break;
      }
      Gl.repeat_frame_on = !Gl.repeat_frame_on;
      UpdateDisplay(1);
      break;
    case XK_HOME: case XK_END: case XK_PAGEUP: case XK_PAGEDOWN:
    case XK_UP: case XK_LEFT: case XK_DOWN: case XK_RIGHT:
      SH_Inp->type = ViewKey(type);
      break;
    case XE_MOTION: SH_UpdateMousePosition(); break;
    case XE_PRESS2:
      if (SH_Inp->window && SH_Inp->window == Gl.second_view_window && Gl.second_view_on) View2ndImageOptions();
      break;
    case XE_PRESS1:
      if (SH_Inp->window && SH_Inp->window == Gl.canvas_window) {
        Gl.reference_x = Gl.pointer_x;
        Gl.reference_y = Gl.pointer_y;
        if (Gl.coords_window) CoordsPanel(5, 0);
      }
      SH_UpdateMousePosition();
      break;
    default: break;
  }
  return SH_Inp->type;
}

// Brings Mouse, the pointer position in Gl and the open panels up to date with the event. The
// panel calls share SH_Inp and may change its type, so the type is saved here and put back after
// them.
void SH_UpdateMousePosition() {
  const int type = SH_Inp->type;
  if (SH_Inp->window && SH_Inp->window == Gl.canvas_window) {
    int x = SH_Inp->x, y = SH_Inp->y;
    GetRealXY(&x, &y);
    int cx = x, cy = y;
    GetDisplayXY(&cx, &cy);
    // The position has gone to image coordinates and back. If it matches the last one, the canvas
    // read and the panel refreshes are skipped.
    if (cx == Mouse.x && cy == Mouse.y) {
      SH_Inp->type = type;
      return;
    }
    Mouse.x = cx;
    Mouse.y = cy;
    Mouse.image_x = x;
    Mouse.image_y = y;
    Gl.pointer_x = x;
    Gl.pointer_y = y;
    Mouse.color = -1;
    const int m = std::max<int>(1, Gl.magnification);
    // BackGround holds one value per image pixel shown, in rows of SCRX values at every
    // magnification. At magnification 4 with SCRX 800, display point (10, 9) reads 2 * 800 + 2 =
    // 1602. Outside the canvas or the image extent the colour stays -1.
    if (BackGround && cx >= 0 && cy >= 0 && cx < SCRX && cy < SCRY && x >= 0 && y >= 0 &&
        x < Gl.extent_width && y < Gl.extent_height)
      Mouse.color = BackGround[static_cast<size_t>(cy / m) * SCRX + cx / m];
  } else {
    // Off the canvas, the panels are refreshed once to clear the colour, and further motion there
    // costs nothing.
    if (Mouse.color == -1) return;
    Mouse.color = -1;
  }
  // While bit 0 of the state is set the panels are not redrawn, though the position above is still
  // recorded.
  if (!(SH_Inp->state & 1)) {
    if (Gl.coords_window) CoordsPanel(6, 0);
    if (Gl.current_color_window) CurrentColor(6, 0);
    if (Image.n_layers > 0 && Gl.color_table_window) ZK_ColorTable(6);
    if (Cfg.flags & PREFS_RULERS) Rulers(6);
  }
  SH_Inp->type = type;
}

// Makes an image colour the current drawing colour. Which drawing settings change depends on the
// image type. An index outside the palette leaves the density alone.
void GetColorFromImage(uint32_t index) {
  const ColorEntry* c = Image.colors && index < Image.ncolors ? &Image.colors[index] : nullptr;
  switch (Image.image_type) {
    case IMG_TYPE_BILEVEL:
      // Density runs against brightness: red 255 gives 0 and red 0 gives 255.
      if (c) Dw.settings.density = static_cast<uint8_t>(255 - c->r);
      Dw.color = index;
      break;
    case IMG_TYPE_GREYS:
      if (c) Dw.settings.density = static_cast<uint8_t>(255 - c->r);
      break;
    case IMG_TYPE_FULLCOLOR:
      std::memset(Dw.tones, 0, sizeof Dw.tones);
      // Starts at layer 1, so tone 0 keeps the zero from the memset.
      for (int l = 1; l < Image.n_layers && l < DW_LAYER_MAX; ++l) Dw.tones[l] = static_cast<uint8_t>(LayerTone(index, l));
      break;
    case IMG_TYPE_CMYK: case IMG_TYPE_LAYERED:
      std::memset(Dw.tones, 0, sizeof Dw.tones);
      // With one layer highlighted, only that layer's tone and the density are taken, and the
      // selection is left alone. Otherwise the selection follows the tones, and a layer with tone
      // 0 is deselected.
      if (Dw.layer_view == 1 && Gl.highlight) {
        const int l = Dw.current_layer;
        if (l >= 0 && l < DW_LAYER_MAX) {
          Dw.tones[l] = static_cast<uint8_t>(LayerTone(index, l));
          Dw.settings.density = Dw.tones[l];
        }
      } else {
        for (int l = 0; l < Image.n_layers && l < DW_LAYER_MAX; ++l) {
          Dw.tones[l] = static_cast<uint8_t>(LayerTone(index, l));
          Dw.selected[l] = Dw.tones[l] != 0;
        }
      }
      break;
    default:  // indexed colour
      Dw.color = index;
      ColorTable_Scroll();
      if (Gl.highlight) SetColormap(96);
      break;
  }
  SetGraphicContext(0);
  ZK_ColorTable(5);
  Gl.picked_index = static_cast<int32_t>(index);
  SH_Inp->type = 1024;
}

// Serves both to hide a panel and to bring it back. The first call for a window hides it and
// starts its timer; each later call checks the pointer and, at the fourth in a row outside, shows
// the window, stops the timer and frees the slot.
void SH_HideWindow(XwWindow* window) {
  if (!window) return;
  const ShellViewOps* ops = ShellView_Get();
  Hidden* entry = nullptr;
  for (Hidden& h : hidden)
    if (h.window == window) entry = &h;
  if (entry) {
    const int rx = SH_Inp->root_x, ry = SH_Inp->root_y;
    const bool inside = rx >= window->x && rx <= window->x + window->width && ry >= window->y &&
                        ry <= window->y + window->height;
    if (inside) {
      // One call with the pointer inside starts the count again: after three outside and one
      // inside, four more are needed.
      entry->ticks = 0;
    } else if (++entry->ticks >= kHideTicks) {
      ops->show_window(window, 1);
      ops->timer(window, kHideTimer, 0);
      entry->window = nullptr;
      entry->ticks = 0;
    }
  } else {
    for (Hidden& h : hidden) {
      if (h.window) continue;
      h.window = window;
      h.ticks = 0;
      ops->show_window(window, 0);
      ops->timer(window, kHideTimer, 500);
      break;
    }
  }
  SH_Inp->type = 0;
}

// Asks about saving once the image has stayed modified for longer than the set time. It has to be
// called repeatedly: the first call with a modified image only starts the period. With 10 minutes
// set, the question is due after more than 600 seconds.
void TimerSave() {
  if (Image.state < IMG_STATE_MODIFIED) {
    reminder_since = 0;
    return;
  }
  const time_t now = std::time(nullptr);
  if (reminder_since == 0) {
    reminder_since = now;
    return;
  }
  const int minutes = Cfg.save_reminder_minutes;
  if (minutes <= 0 || now - reminder_since <= static_cast<time_t>(minutes) * 60) return;
  // The period is not restarted here, so the question is only put off to a later call when the
  // button is up and the pointer is free.
  if (!Gl.image_path[0] || (SH_Inp->state & 1) || ShellView_Get()->pointer_grabbed()) return;
  Beep();
  Cfg.save_reminder_minutes = 0;  // no second reminder while the question is open
  if (Confirm("?", Gl.image_path, MSX[31], MSX[41], nullptr) == 1) SaveImage(Gl.image_path, 32);
  // The clock is read again because the question may have stayed open for long. A new period
  // starts whatever the answer was.
  reminder_since = std::time(nullptr);
  Cfg.save_reminder_minutes = static_cast<int16_t>(minutes);
}
