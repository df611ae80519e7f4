// Interface services: the calls every subsystem makes, answered by the table
// of interface operations in use, and the headless table that answers when no
// window session is open. The headless table passes the display calls and the
// program's end on to the shell's entries in ShellHooks, once the shell has
// filled them; until then they do nothing.
#include "design/base/shellui.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/base/globals.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

namespace {

constexpr int kMaxButtons = 4;  // a message box has at most four buttons
constexpr const char* kProgramTitle = "Velmora III";

// --- the headless table
int headless_menu_locks = 0;
int headless_progress_levels = 0;  // at most 4 nest


int HeadlessBox(const char* kind, const char* title, const char* message, const char* const*,
                int count) {
  // Nobody can answer: report on the standard error and take the last
  // button, which by convention is the cautious one.
  std::fprintf(stderr, "%s%s%s%s\n", title ? title : "", title ? ": " : "",
               kind && kind[0] == 'e' ? "error: " : "", message ? message : "");
  return count > 0 ? count : 1;
}
void HeadlessBeep() {}
int HeadlessDisplayImage(int flags) {
  return ShellHooks.display_image ? ShellHooks.display_image(flags) : 0;
}
void HeadlessDisplayLine(int y, const uint32_t* values) {
  if (ShellHooks.display_line) ShellHooks.display_line(y, values);
}
void HeadlessGetLine(int y, int x0, int x1) {
  if (ShellHooks.get_line) ShellHooks.get_line(y, x0, x1);
}
void HeadlessClearCanvas(int flag) {
  if (ShellHooks.clear_canvas) ShellHooks.clear_canvas(flag);
}
void HeadlessUpdateScrollBars() {
  if (ShellHooks.update_scroll_bars) ShellHooks.update_scroll_bars();
}
int HeadlessRulers(int code) { return ShellHooks.rulers ? ShellHooks.rulers(code) : 0; }
int HeadlessProgress(intptr_t op, intptr_t) {
  if (op >= 4096) {
    if (headless_progress_levels < 4) ++headless_progress_levels;
  } else if (op == 0) {
    if (headless_progress_levels > 0) --headless_progress_levels;
  }
  return 0;  // no stop is ever asked for
}
int HeadlessStatusBar(intptr_t) { return 0; }
int HeadlessMenu(int op) {
  if (op == 10) ++headless_menu_locks;
  if (op == 11 && headless_menu_locks > 0) --headless_menu_locks;
  return 0;
}
int HeadlessToolBar(int) { return 0; }
int HeadlessOrient(int) { return 0; }
void HeadlessEnd(int) {}
void HeadlessMenuItem(XwMenuItem*, intptr_t, uint32_t, const char*) {}
int headless_posted = 0;
int HeadlessWaitEvent() {
  if (headless_posted > 0) {
    --headless_posted;
    return 1030;
  }
  return 0;
}
void HeadlessPostEvent(int type) {
  if (type == 1030) ++headless_posted;
}
int HeadlessPopupMenu(XwMenuItem*) { return 0; }
void HeadlessSetEvent(int, int) {}
void HeadlessMainTimer(int, int) {}
void HeadlessDrainEvents() {}

const ShellUiOps kHeadless = {
    HeadlessBox,          HeadlessBeep,         HeadlessProgress,      HeadlessStatusBar,
    HeadlessMenu,         HeadlessToolBar,      HeadlessDisplayImage,  HeadlessDisplayLine,
    HeadlessGetLine,      HeadlessClearCanvas,  HeadlessUpdateScrollBars, HeadlessRulers,
    HeadlessOrient,       HeadlessEnd,          HeadlessMenuItem,      HeadlessWaitEvent,
    HeadlessPostEvent,    HeadlessPopupMenu,    HeadlessSetEvent,      HeadlessMainTimer,
    HeadlessDrainEvents,
};

const ShellUiOps* ops = &kHeadless;

}  // namespace

ShellHooksRec ShellHooks;

const ShellUiOps* ShellUI_Set(const ShellUiOps* table) {
  const ShellUiOps* previous = ops;
  ops = table ? table : &kHeadless;
  return previous;
}
const ShellUiOps* ShellUI_Get() { return ops; }
const ShellUiOps* ShellUI_Headless() { return &kHeadless; }
int ShellUI_HeadlessMenuLocks() { return headless_menu_locks; }

void MainTimer(int id, int milliseconds) { ops->main_timer(id, milliseconds); }
void DrainEvents() { ops->drain_events(); }
void PostEvent(int type) { ops->post_event(type); }

int ConfirmList(const char* kind, const char* message, const char* const* buttons, int count) {
  const char* list[kMaxButtons];
  int n = 0;
  for (int i = 0; i < count && n < kMaxButtons; ++i)
    if (buttons[i]) list[n++] = buttons[i];
  if (n == 0) {
    list[0] = MSX[52];
    list[1] = MSX[41];
    n = 2;
  }
  char title[64];
  const char* title_text = nullptr;
  const char* word = nullptr;
  switch (kind ? kind[0] : 0) {
    case '!': word = "Warning"; break;
    case '?': word = "Request"; break;
    case 'e': word = "Error"; break;
    case 'i': word = "Info"; break;
  }
  if (word) {
    std::snprintf(title, sizeof title, "%s %s", kProgramTitle, word);
    title_text = title;
  }
  Menu(10);
  int pressed = ops->message_box(kind ? kind : "", title_text, message ? message : "", list, n);
  Menu(11);
  if (pressed < 1) pressed = 1;
  if (pressed > n) pressed = n;
  return n - pressed;
}

int Confirm(const char* kind, const char* message, ...) {
  const char* buttons[kMaxButtons];
  int n = 0;
  va_list args;
  va_start(args, message);
  for (const char* b = va_arg(args, const char*); b; b = va_arg(args, const char*))
    if (n < kMaxButtons) buttons[n++] = b;
  va_end(args);
  return ConfirmList(kind, message, buttons, n);
}

void Beep() { ops->beep(); }
int Progress(intptr_t op, intptr_t value) { return ops->progress(op, value); }
int StatusBar(intptr_t op) { return ops->status_bar(op); }
int Menu(int op) { return ops->menu(op); }
int ToolBar(int op) { return ops->tool_bar(op); }
int DisplayImage(int flags) { return ops->display_image(flags); }
void DisplayLine(int y, const uint32_t* values) { ops->display_line(y, values); }
void _GetLine(int y, int x0, int x1) { ops->get_line(y, x0, x1); }
void ClearCanvas(int flag) { ops->clear_canvas(flag); }
void UpdateScrollBars() { ops->update_scroll_bars(); }
int Rulers(int code) { return ops->rulers(code); }
int Orient(int op) { return ops->orient(op); }
int End(int mode) { return ShellHooks.end ? ShellHooks.end(mode) : 1; }

namespace {

// Catalogue message of an error number, 0 when the number has none. The
// image-file library's numbers have the library's own slots, in its order.
int MessageOf(int number) {
  if (number > ZEF_STOPPED && number <= ZEF_ERR_CODEC) return MSG_ZEF_FIRST + (number - ZEF_STOPPED);
  switch (number) {
    case ENOMEM: return 198;
    case EACCES: return 45;
    case ENOENT: return 46;
    case ENOSPC: return 47;
  }
  return 0;
}

// The text for an error number: its catalogue message; when it has none or
// the slot is empty, the library's or the system's own text, else message 51.
std::string TextOf(int number) {
  const int message = MessageOf(number);
  if (message && MSX[message][0]) return std::string(MSX[message], strnlen(MSX[message], 64));
  if (const char* text = ZEF_ErrorText(number)) return text;
  char buffer[256];
  const char* text = strerror_r(number, buffer, sizeof buffer);
  if (text && *text && std::strncmp(text, "Unknown error", 13) != 0) return text;
  if (MSX[51][0]) return std::string(MSX[51], strnlen(MSX[51], 64));
  return "Error " + std::to_string(number);
}

}  // namespace

void Error(const char* message) {
  const int number = errno;
  if (!Gl.main_window) return;
  std::string text;
  if (message) {
    text = message;
  } else {
    if (number == 0 || number == ZEF_STOPPED) return;
    text = TextOf(number);
  }
  Beep();
  Confirm("e", text.c_str(), MSX[250], nullptr);
  errno = number;
}
