// Interface services: the calls every subsystem makes, answered by the table
// of interface operations in use, and the headless table that answers when no
// window session is open and fills the empty entries of every other table.
// The display calls and the program's end are empty in it until the shell
// enters its own (ShellUI_Enter); until then they do nothing.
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
void HeadlessEndSession(int) {}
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

// The display and the program's end stay empty until the shell enters them.
constexpr ShellUiOps kHeadlessStart = {
    .message_box = HeadlessBox,
    .beep = HeadlessBeep,
    .progress = HeadlessProgress,
    .status_bar = HeadlessStatusBar,
    .menu = HeadlessMenu,
    .tool_bar = HeadlessToolBar,
    .display_image = nullptr,
    .display_line = nullptr,
    .get_line = nullptr,
    .clear_canvas = nullptr,
    .update_scroll_bars = nullptr,
    .rulers = nullptr,
    .orient = HeadlessOrient,
    .end = nullptr,
    .end_session = HeadlessEndSession,
    .menu_item = HeadlessMenuItem,
    .wait_event = HeadlessWaitEvent,
    .post_event = HeadlessPostEvent,
    .popup_menu = HeadlessPopupMenu,
    .set_event = HeadlessSetEvent,
    .main_timer = HeadlessMainTimer,
    .drain_events = HeadlessDrainEvents,
};

ShellUiOps headless = kHeadlessStart;
const ShellUiOps* ops = &headless;

// The entry of the table in use, or the headless table's when it is empty
// (null when neither has one).
template <auto Field>
auto Entry() {
  return ops->*Field ? ops->*Field : headless.*Field;
}

}  // namespace

const ShellUiOps* ShellUI_Set(const ShellUiOps* table) {
  const ShellUiOps* previous = ops;
  ops = table ? table : &headless;
  return previous;
}

void ShellUI_Enter(const ShellUiOps* shell) {
  if (!shell) {
    headless = kHeadlessStart;
    return;
  }
  auto take = [shell](auto field) {
    if (shell->*field) headless.*field = shell->*field;
  };
  take(&ShellUiOps::message_box);
  take(&ShellUiOps::beep);
  take(&ShellUiOps::progress);
  take(&ShellUiOps::status_bar);
  take(&ShellUiOps::menu);
  take(&ShellUiOps::tool_bar);
  take(&ShellUiOps::display_image);
  take(&ShellUiOps::display_line);
  take(&ShellUiOps::get_line);
  take(&ShellUiOps::clear_canvas);
  take(&ShellUiOps::update_scroll_bars);
  take(&ShellUiOps::rulers);
  take(&ShellUiOps::orient);
  take(&ShellUiOps::end);
  take(&ShellUiOps::end_session);
  take(&ShellUiOps::menu_item);
  take(&ShellUiOps::wait_event);
  take(&ShellUiOps::post_event);
  take(&ShellUiOps::popup_menu);
  take(&ShellUiOps::set_event);
  take(&ShellUiOps::main_timer);
  take(&ShellUiOps::drain_events);
}

const ShellUiOps* ShellUI_Get() { return ops; }
const ShellUiOps* ShellUI_Headless() { return &headless; }
int ShellUI_HeadlessMenuLocks() { return headless_menu_locks; }

void MainTimer(int id, int milliseconds) { Entry<&ShellUiOps::main_timer>()(id, milliseconds); }
void DrainEvents() { Entry<&ShellUiOps::drain_events>()(); }
void PostEvent(int type) { Entry<&ShellUiOps::post_event>()(type); }

void ShellUI_Reset() {
  ops = &headless;
  headless = kHeadlessStart;  // no shell entries entered
  headless_menu_locks = 0;
  headless_progress_levels = 0;
  headless_posted = 0;
}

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
  int pressed = Entry<&ShellUiOps::message_box>()(kind ? kind : "", title_text, message ? message : "", list, n);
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

void Beep() { Entry<&ShellUiOps::beep>()(); }
int Progress(intptr_t op, intptr_t value) { return Entry<&ShellUiOps::progress>()(op, value); }
int StatusBar(intptr_t op) { return Entry<&ShellUiOps::status_bar>()(op); }
int Menu(int op) { return Entry<&ShellUiOps::menu>()(op); }
int ToolBar(int op) { return Entry<&ShellUiOps::tool_bar>()(op); }
int Orient(int op) { return Entry<&ShellUiOps::orient>()(op); }

// The display and the end: nothing (End: 1, an end that did not happen) until
// the shell has entered them.
int DisplayImage(int flags) {
  const auto entry = Entry<&ShellUiOps::display_image>();
  return entry ? entry(flags) : 0;
}
void DisplayLine(int y, const uint32_t* values) {
  if (const auto entry = Entry<&ShellUiOps::display_line>()) entry(y, values);
}
void _GetLine(int y, int x0, int x1) {
  if (const auto entry = Entry<&ShellUiOps::get_line>()) entry(y, x0, x1);
}
void ClearCanvas(int flag) {
  if (const auto entry = Entry<&ShellUiOps::clear_canvas>()) entry(flag);
}
void UpdateScrollBars() {
  if (const auto entry = Entry<&ShellUiOps::update_scroll_bars>()) entry();
}
int Rulers(int code) {
  const auto entry = Entry<&ShellUiOps::rulers>();
  return entry ? entry(code) : 0;
}
int End(int mode) {
  const auto entry = Entry<&ShellUiOps::end>();
  return entry ? entry(mode) : 1;
}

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
