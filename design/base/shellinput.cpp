// Input and modal-loop services: the current event, the pointer record and the
// function code, and the calls answered by the shell's entries in ShellInput.
// Owns SH_Inp's own record, Mouse, ActFunc and FuncParm; the entries are the
// shell's.
#include "design/base/shellinput.h"

#include "design/base/shellui.h"
#include "toolkit/xw.h"

namespace {
// Passes input, overlay and cursor calls to their entries in ShellInput, and answers for an entry
// that is null. Those answers cancel input or leave things as they are. Event state is shared
// through SH_Inp, which starts on this record but can be pointed at another, so the functions read
// and write through the pointer.
XwEvent own_event;
constexpr MouseRec kNoPointer = {0, 0, 0, 0, -1};
}  // namespace

XwEvent* SH_Inp = &own_event;
MouseRec Mouse = kNoPointer;
int32_t ActFunc = 0;
int32_t FuncParm = 0;
ShellInputOps ShellInput;

void SI_Reset() {
  // Clears the base's own record, not another one that SH_Inp may point at.
  own_event = {};
  SH_Inp = &own_event;
  Mouse = kNoPointer;
  ActFunc = 0;
  FuncParm = 0;
}

void SetFunction(int code, int post) {
  // Set before the event is posted, so code woken by the 1030 already reads the new function.
  ActFunc = code;
  if (post) PostEvent(1030);
}

int GetFunction() { return ActFunc; }

int WaitEvent() {
  if (ShellInput.wait_event) return ShellInput.wait_event();
  // Stores just the type here, so a later EventManager call without an entry returns this same
  // value.
  SH_Inp->type = ShellUI_Get()->wait_event();
  return SH_Inp->type;
}

int EventManager() { return ShellInput.event_manager ? ShellInput.event_manager() : SH_Inp->type; }

void UpdateMousePosition() {
  if (ShellInput.update_mouse_position) ShellInput.update_mouse_position();
}

void ZK_HideWindow(XwWindow* window) {
  // Type 0 marks the event as consumed.
  if (ShellInput.hide_window) ShellInput.hide_window(window);
  else SH_Inp->type = 0;
}

int GetVertex(VertexRec* vertices, int index, int flags, VertexPreview preview, int capacity) {
  // Without an entry the caller sees 1030, as if the function had changed, and the vertices stay
  // untouched.
  return ShellInput.get_vertex ? ShellInput.get_vertex(vertices, index, flags, preview, capacity) : 1030;
}

int GetRegion(VertexRec* vertices, int* count, int flags, int capacity) {
  if (ShellInput.get_region) return ShellInput.get_region(vertices, count, flags, capacity);
  // Keeps *count equal to the returned 0; count itself may be null.
  if (count) *count = 0;
  return 0;
}

int GetWindow(VertexRec* rectangle) { return ShellInput.get_window ? ShellInput.get_window(rectangle) : 0; }

void GW_SetVertex(VertexRec* rectangle) {
  if (ShellInput.gw_set_vertex) ShellInput.gw_set_vertex(rectangle);
}
void GW_Move() {
  if (ShellInput.gw_move) ShellInput.gw_move();
}
void GW_Draw(int show) {
  if (ShellInput.gw_draw) ShellInput.gw_draw(show);
}
int GW_Select(int show, void (*callback)(VertexRec* rectangle)) {
  // Without an entry the callback is not run.
  return ShellInput.gw_select ? ShellInput.gw_select(show, callback) : 0;
}

void Overlay(int op) {
  if (ShellInput.overlay) ShellInput.overlay(op);
}
void SetOverlayWriteRect(int x, int y, int w, int h) {
  if (ShellInput.set_overlay_write_rect) ShellInput.set_overlay_write_rect(x, y, w, h);
}
void SetOverlayColor() {
  if (ShellInput.set_overlay_color) ShellInput.set_overlay_color();
}
void DrawPolygon_display(const VertexRec* vertices, int n, int flags) {
  if (ShellInput.draw_polygon) ShellInput.draw_polygon(vertices, n, flags);
}
int ZK_SetCursor(int code) { return ShellInput.set_cursor ? ShellInput.set_cursor(code) : 0; }
void ZK_SetCursorMarks(int mode, int x, int y) {
  if (ShellInput.set_cursor_marks) ShellInput.set_cursor_marks(mode, x, y);
}
