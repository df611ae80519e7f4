// Dialog tables, the in-place edit field and the toolkit's message box. The
// builder only makes controls (the dialog window and its callback are the
// caller's); the two helpers are modal and destroy their windows and controls
// before they return.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

// Turns a dialog table into controls, one constructor call per row, and runs three blocking
// exchanges with the user: an edit field, a button box and the platform's file chooser. The edit
// field and the button box make their controls, offer the new window to XwModalHook if one is set,
// then loop on events until an answer comes or the event type is 0. The button box reaches its
// drawing callback through the file-level Box. The file chooser leaves the waiting to the backend
// and converts texts between Mac Roman and UTF-8 around that call.
void (*XwModalHook)(XwWindow* modal) = nullptr;

// ---------------------------------------------------------------------------
// Dialog tables

void XwCreateDialogItems(XwWindow* window, const XwDialogItem* table, int x_offset,
                         int y_offset) {
  if (!window || !table) return;
  for (const XwDialogItem* d = table; d->kind != XD_END; d++) {
    // A negative coordinate counts back from the right or bottom edge and ignores the offset: x =
    // -80 in a window 300 wide gives 220.
    int x = d->x < 0 ? window->width + d->x : d->x + x_offset;
    int y = d->y < 0 ? window->height + d->y : d->y + y_offset;
    // One pointer, two readings: a single string, or for combo and list boxes a list of strings.
    // Only the reading that fits d->kind may be used.
    auto text = static_cast<const char*>(d->text);
    auto strings = static_cast<const char* const*>(d->text);
    int value = static_cast<int>(d->value);
    int minimum = static_cast<int>(d->minimum), maximum = static_cast<int>(d->maximum);
    switch (d->kind) {
      case XD_BUTTON:
        XwButton(window, text ? text : "", d->id, x, y, d->width, d->height, d->style,
                 static_cast<intptr_t>(value));
        break;
      case XD_CHECK:
        XwCheckBox(window, text ? text : "", d->id, x, y, d->style, value);
        break;
      case XD_EDIT: {
        XwWindow* edit = XwEditBox(window, text ? text : "", d->id, x, y, d->width, d->height,
                                   d->style);
        // A row without text is a numeric field and takes its content from the row's value.
        if (!text) XwSetValue(edit, value);
        break;
      }
      case XD_COMBO:
        XwComboBox(window, strings, d->id, x, y, d->width, d->height, d->style, value);
        break;
      case XD_LABEL:
        XwLabel(window, text ? text : "", d->id, x, y, d->width, d->height, d->style);
        break;
      case XD_SLIDER:
        XwSlider(window, d->id, x, y, d->width, d->height, d->style, minimum, maximum, value);
        break;
      case XD_SCROLL:
        XwScrollBar(window, d->id, x, y, d->width, d->height, d->style, minimum, maximum,
                    static_cast<int>(d->step), static_cast<int>(d->page), value);
        break;
      case XD_COLOR:
        XwColor(window, text ? text : "", d->id, x, y, d->width, d->height, d->style,
                d->value);
        break;
      case XD_LIST:
        XwListBox(window, strings, d->id, x, y, d->width, d->height, d->style);
        break;
      default:
        break;  // other kinds make nothing
    }
  }
}

// ---------------------------------------------------------------------------
// In-place edit field

int XwEditField(XwWindow* window, int x, int y, int width, int height, char* buffer,
                size_t size) {
  if (!window || !buffer || size == 0) return 0;
  XwPush(nullptr);
  int box_height = std::max(height, 22);
  // A field lower than 22 gets a box centred on it: height 16 at y 100 gives (22 - 16) / 2 = 3, so
  // the box spans 97 to 119.
  int box_y = height > 21 ? y : y - (22 - height) / 2;
  // The caller's text may fill the whole buffer, so a terminator is forced before it is read as a
  // string.
  buffer[size - 1] = 0;
  XwWindow* edit = XwEditBox(window, buffer, 0, x, box_y, width, box_height, 0x30000);
  XwCtlFocus(edit);
  if (XwModalHook) XwModalHook(edit);
  int accepted = 0;
  for (;;) {
    int type = XwGrabEvent();
    if (type == 0) break;  // nothing can arrive any more (headless): cancelled
    // The edit box was made with id 0, hence the test on Inp.item. Only this branch copies the
    // text out; a cancelled edit leaves the caller's text as it was.
    if (type == XE_EDIT_RETURN && Inp.window == window && Inp.item == 0) {
      XwGetText(edit, buffer, size);
      accepted = 1;
      break;
    }
    if (type == XE_PRESS2) break;
  }
  // Every way out of the loop comes through here, which keeps XwPush and XwPop paired.
  XwDestroy(edit);
  XwPop();
  return accepted;
}

// ---------------------------------------------------------------------------
// Message box

namespace {

// What ConfirmProc draws. The callback is given only an event type, so the contents travel in
// file-level state. The message is borrowed from XwConfirm's caller, who is blocked while the box
// is up.
struct ConfirmState {
  char kind = '!';
  const char* message = "";
};
ConfirmState Box;

// The toolkit's own icons, drawn in place of the system's stop and note icons
// and the application's icon.
void DrawStopIcon(int x, int y, int size) {
  // Colour words hold red in the low byte, so this is a red. At size 64 the disc is 48 across, the
  // bar 8 by 20 and the dot below it 8 by 8.
  XwSetColor(0x2020C8);
  XwFillEllipse(x + size / 8, y + size / 8, size * 3 / 4, size * 3 / 4);
  XwBox(x + size / 2 - size / 16, y + size / 4, size / 8, size * 5 / 16, 0xFFFFFF);
  XwBox(x + size / 2 - size / 16, y + size * 5 / 8, size / 8, size / 8, 0xFFFFFF);
}

void DrawNoteIcon(int x, int y, int size) {
  XwSetColor(0xC07830);
  XwFillEllipse(x + size / 8, y + size / 8, size * 3 / 4, size * 3 / 4);
  XwBox(x + size / 2 - size / 16, y + size / 4, size / 8, size / 8, 0xFFFFFF);
  XwBox(x + size / 2 - size / 16, y + size * 7 / 16, size / 8, size * 5 / 16, 0xFFFFFF);
}

void DrawAppIcon(int x, int y, int size) {
  XwBox(x + size / 8, y + size / 8, size * 3 / 4, size * 3 / 4, 0x6E3A8C);
  XwSetColor(0xFFFFFF);
  // At size 64 the two strokes run from (16,16) down to (32,48) and up to (48,16), relative to x
  // and y.
  int l = x + size / 4, r = x + size * 3 / 4, t = y + size / 4, b = y + size * 3 / 4;
  XwDrawLine(l, t, (l + r) / 2, b);
  XwDrawLine((l + r) / 2, b, r, t);
  XwSetColor(0);
  XwDrawRect(x + size / 8, y + size / 8, size * 3 / 4, size * 3 / 4);
}

int ConfirmProc(int type) {
  if (type == XE_EXPOSE) {
    XwPush(Inp.window);
    if (Box.kind == 'i') {
      DrawAppIcon(10, 5, 64);
    } else {
      if (Box.kind == '?')
        DrawNoteIcon(10, 5, 64);
      else
        DrawStopIcon(10, 5, 64);
      // Drawn after the large icon because it overlaps that icon's lower right corner.
      DrawAppIcon(58, 53, 32);
    }
    XwDrawText(FT_ALERT, XT_LEFT, 100, 25, 0, 0, Box.message, 0x000000, XC_NONE);
    XwPop();
    return 0;
  }
  return type == XE_CONTROL ? XE_CONTROL : 0;
}

}  // namespace

int XwConfirm(const char* kind, const char* title, const char* message, ...) {
  (void)title;  // accepted, not shown
  const char* labels[XC_CONFIRM_BUTTONS];
  int n = 0;
  va_list ap;
  va_start(ap, message);
  // The label list must end with a null pointer, which alone stops this loop. Labels beyond the
  // limit are read but dropped, so the array cannot overflow.
  while (const char* label = va_arg(ap, const char*)) {
    if (n < XC_CONFIRM_BUTTONS) labels[n++] = label;
  }
  va_end(ap);
  if (n == 0) labels[n++] = "OK";  // a box without buttons could never be answered
  // A box opened while another one waits would overwrite the outer box's text and icon, so each
  // return below puts them back.
  ConfirmState saved = Box;
  Box.kind = kind && kind[0] ? kind[0] : '!';
  Box.message = message ? message : "";
  // The message starts at x 100 and keeps 10 free on its right. Buttons take 105 each plus one
  // spare slot, so three of them need 420.
  int width = std::max({410, 105 * (n + 1), XwTextWidth(FT_ALERT, Box.message) + 110});
  XwWindow* box = XwCreate(-250, Inp.root_x - width / 2, Inp.root_y - 50, width, 100, ConfirmProc);
  if (!box) {
    Box = saved;
    return 0;
  }
  // Placed from the right edge: two buttons in a box 410 wide start at 200 and 305, and the last
  // ends 5 short of the edge.
  for (int k = 0; k < n; k++)
    XwButton(box, labels[k], 10001 + k, width - 105 * (n - k), 70, 100, 24, 0x30000, 1);
  XwShow(box, 1);
  if (XwModalHook) XwModalHook(box);
  int answer = 0;
  for (;;) {
    int type = XwWaitEvent(box);
    if (type == 0) break;  // nothing can arrive any more (headless)
    if (type == XE_CONTROL && Inp.window == box) {
      // Id 10001 becomes answer 1, which leaves 0 to mean that no button was chosen.
      answer = Inp.item - 10000;
      break;
    }
  }
  Inp.type = 0;
  XwDestroy(box);
  Box = saved;
  return answer;
}

namespace {

// A chooser's UTF-8 answer as a Mac Roman text; false when the name has a
// character Mac Roman lacks (a replaced character would name another file).
bool ChosenToMacRoman(const std::string& utf8, std::string* out) {
  // A Mac Roman character takes at most three bytes in UTF-8; the extra byte in each buffer is for
  // the terminator.
  std::vector<char> roman(utf8.size() + 1), back(utf8.size() * 3 + 1);
  XwUtf8ToMacRoman(utf8.c_str(), roman.data(), roman.size());
  XwMacRomanToUtf8(roman.data(), back.data(), back.size());
  if (utf8 != back.data()) return false;
  *out = roman.data();
  return true;
}

std::string ToUtf8(const char* roman) {
  if (!roman) return {};
  std::vector<char> utf8(std::strlen(roman) * 3 + 1);
  XwMacRomanToUtf8(roman, utf8.data(), utf8.size());
  return utf8.data();
}

}  // namespace

int XwFileChooser(int kind, const char* title, char* path, int path_size, char* folder,
                  int folder_size, const char* filter) {
  if (kind < XW_CHOOSE_OPEN || kind > XW_CHOOSE_FOLDER) return 0;
  if (kind != XW_CHOOSE_FOLDER && (!path || path_size <= 0)) return 0;
  // A folder can be returned in either buffer, so one usable buffer is enough.
  if (kind == XW_CHOOSE_FOLDER && (!folder || folder_size <= 0) && (!path || path_size <= 0)) return 0;

  // The start folder: the one given, else the folder part of the start path.
  std::string start_path = path && path_size > 0 ? std::string(path, strnlen(path, size_t(path_size))) : "";
  std::string start_folder = folder && folder_size > 0 ? std::string(folder, strnlen(folder, size_t(folder_size))) : "";
  std::string start_name = start_path;
  // Without a given folder, "/home/docs/a.txt" starts in "/home/docs" with the name "a.txt". A
  // given folder wins, but the name still loses its folder part.
  size_t slash = start_path.rfind('/');
  if (slash != std::string::npos) {
    if (start_folder.empty()) start_folder = start_path.substr(0, slash);
    start_name = start_path.substr(slash + 1);
  }

  std::string chosen_utf8;
  // The converted strings are temporaries that live only until this call returns.
  if (!XwCtlB()->file_chooser(kind, ToUtf8(title).c_str(), ToUtf8(start_folder.c_str()).c_str(),
                              ToUtf8(start_name.c_str()).c_str(), filter, &chosen_utf8))
    return 0;
  std::string chosen;
  if (chosen_utf8.empty() || !ChosenToMacRoman(chosen_utf8, &chosen)) return 0;

  std::string chosen_folder = chosen;
  if (kind != XW_CHOOSE_FOLDER) {
    size_t cut = chosen.rfind('/');
    // The root keeps its slash: "/a.txt" gives "/", "/docs/a.txt" gives "/docs", and a name
    // without a slash gives an empty folder.
    chosen_folder = cut == std::string::npos ? "" : cut == 0 ? "/" : chosen.substr(0, cut);
  }
  // Everything must fit before anything is written.
  const bool to_path = kind != XW_CHOOSE_FOLDER || (!folder || folder_size <= 0);
  // An equal length is refused too, as the terminator needs a byte: a buffer of 32 holds 31
  // characters.
  if (to_path && chosen.size() >= size_t(path_size)) return 0;
  if (folder && folder_size > 0 && chosen_folder.size() >= size_t(folder_size)) return 0;
  if (to_path) std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  if (folder && folder_size > 0) std::memcpy(folder, chosen_folder.c_str(), chosen_folder.size() + 1);
  return 1;
}
