// The thumbnails dialog of the colourways mode: base name, largest size,
// colourway range, folder, format and compression, then one thumbnail per
// colourway written by the chart core (thumbnails_internal.h). The settings
// are read at each opening and written when the thumbnails are saved.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/charts/charts.h"
#include "design/charts/charts_toolkit.h"
#include "design/charts/thumbnails_internal.h"
#include "design/imagestore/imagestore.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"
#include "zef/zef.h"

namespace {

// Runs the thumbnails dialog as a modal loop. SaveThumbnails, called with event 3, keeps a Dialog
// on its stack, points D at it, loads the settings and the design's name, and then passes events
// to Handle until that returns 1. The helpers work through D, so it has to be set before they are
// called. Choices go into D->prefs and the range as they are made, while the text boxes are read
// again when the user saves.
enum : int16_t {
  kBase = 311, kWidth = 368, kHeight = 369, kFirst = 485, kLast = 486, kFolder = 414, kFormat = 411,
  kCompression = 413, kSave = 185, kCancel = 186,
};
constexpr uint32_t kOn = XWS_ENABLED | XWS_VISIBLE;
constexpr const char* kPrefsFile = "ThumbnailsPrefs";

// The text is untyped because a combo takes a list of names where the other kinds take a single
// string.
XwDialogItem Item(uint8_t kind, const void* text, int16_t id, int16_t x, int16_t y, int16_t width) {
  XwDialogItem d{};
  d.kind = kind;
  d.text = text;
  d.id = id;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = 24;
  d.style = kOn;
  return d;
}

struct Dialog {
  XwWindow* wnd = nullptr;
  thumbs::Format formats[thumbs::kFormatsMax];
  int count = 0;
  thumbs::Prefs prefs{};
  // Holds pointers to the names inside Image.colorways, not copies, and ends with a null.
  std::vector<const char*> ways;     // colourway names for the combos
  std::vector<const char*> formats_shown;
  // Colourway indices, both included in the range.
  int first = 0, last = 0;
};
// Not null only while SaveThumbnails runs the dialog, which also makes it the sign that one is
// open.
Dialog* D = nullptr;

// Null before the window exists or when it lacks the control, so callers test the result.
XwWindow* Ctl(int id) { return D && D->wnd ? XwFind(D->wnd, id) : nullptr; }

void ShowNumber(int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  if (XwWindow* c = Ctl(id)) XwSetText(c, text);
}

void ShowCompressions() {
  XwWindow* c = Ctl(kCompression);
  // With no formats offered there is no entry for prefs.format to point at.
  if (!c || D->count == 0) return;
  const thumbs::Format& f = D->formats[D->prefs.format];
  XwSetText(c, f.names);
  // Set after the new list, as it is an index into it. Each format has its own slot, so going back
  // to a format shows the compression chosen for it before.
  XwSetValue(c, D->prefs.compression[D->prefs.format]);
}

// Both combos are set because a choice in one may have moved the other end.
void ShowRange() {
  if (XwWindow* c = Ctl(kFirst)) XwSetValue(c, D->first);
  if (XwWindow* c = Ctl(kLast)) XwSetValue(c, D->last);
}

// strtol gives 0 for an empty box or for letters, which the clamp turns into 16. The number is
// written back so that the box shows what is kept: "5" becomes "16".
int ReadSize(int id) {
  char text[32] = "";
  if (XwWindow* c = Ctl(id)) XwGetText(c, text);
  const int v = thumbs::ClampSize(std::strtol(text, nullptr, 10));
  ShowNumber(id, v);
  return v;
}

// The boxes' texts as they stand when the user saves.
void TakeTexts() {
  if (XwWindow* c = Ctl(kBase)) XwGetText(c, D->prefs.base);
  if (XwWindow* c = Ctl(kFolder)) XwGetText(c, D->prefs.folder);
  // A size typed without Return has not been taken yet, so both boxes are read again here.
  D->prefs.width = static_cast<int16_t>(ReadSize(kWidth));
  D->prefs.height = static_cast<int16_t>(ReadSize(kHeight));
}

// The settings are written first, so they are kept even when the thumbnails fail or no format is
// offered.
void Save() {
  TakeTexts();
  if (!OS_WriteUserFile(kPrefsFile, &D->prefs, sizeof D->prefs)) Error(nullptr);
  if (D->count == 0) return;
  char failed[ZEF_MAX_PATH];
  // The result is not needed here, because thumbs::Save shows failures to the user itself.
  thumbs::Save(D->prefs, D->formats[D->prefs.format], D->first, D->last, failed, sizeof failed);
}

void Create() {
  int x = 100, y = 100;
  if (Gl.main_window) {
    // 207 and 77 are half of the dialog's 415 x 155, which centres it. Over a main window of 1400
    // x 1000 at 0, 0 it opens at 493, 423.
    x = Gl.main_window->x + Gl.main_window->width / 2 - 207;
    y = Gl.main_window->y + Gl.main_window->height / 2 - 77;
  }
  D->wnd = XwCreate(-221, x, y, 415, 155, SaveThumbnails);
  if (!D->wnd) return;
  XwSetTitle(D->wnd, MSX[71]);
  // The combos are created with lists that hold only the ending null; Fill puts in the real ones.
  D->ways.push_back(nullptr);
  D->formats_shown.push_back(nullptr);
  const XwDialogItem table[] = {
      Item(XD_LABEL, MSX[62], 0, 5, -150, 80),
      Item(XD_EDIT, "", kBase, 85, -150, 125),
      Item(XD_LABEL, MSX[19], 0, 210, -150, 100),
      Item(XD_EDIT, "", kWidth, 315, -150, 45),
      Item(XD_EDIT, "", kHeight, 360, -150, 45),
      Item(XD_LABEL, MSX[71], 0, 5, -120, 80),
      Item(XD_COMBO, D->ways.data(), kFirst, 85, -120, 158),
      Item(XD_COMBO, D->ways.data(), kLast, 245, -120, 160),
      Item(XD_LABEL, MSX[40], 0, 5, -90, 80),
      Item(XD_EDIT, "", kFolder, 85, -90, 320),
      Item(XD_LABEL, MSX[63], 0, 5, -60, 80),
      Item(XD_COMBO, D->formats_shown.data(), kFormat, 85, -60, 203),
      Item(XD_COMBO, D->formats[0].names, kCompression, 290, -60, 115),
      Item(XD_BUTTON, MSX[52], kSave, -190, -30, 90),
      Item(XD_BUTTON, MSX[41], kCancel, -95, -30, 90),
      XwDialogItem{},
  };
  XwCreateDialogItems(D->wnd, table, 0, 0);
}

// Loads the lists and then the settings into the controls. Each combo gets its list before its
// value, since the value is an index into that list.
void Fill() {
  D->ways.clear();
  for (int k = 0; Image.colorways && k < Image.n_colorways && k < CW_MAX; ++k) D->ways.push_back(Image.colorways[k].name);
  D->ways.push_back(nullptr);
  D->formats_shown.clear();
  for (int i = 0; i < D->count; ++i) D->formats_shown.push_back(D->formats[i].rec->name);
  D->formats_shown.push_back(nullptr);
  if (XwWindow* c = Ctl(kFolder)) XwSetText(c, D->prefs.folder);
  if (XwWindow* c = Ctl(kBase)) XwSetText(c, D->prefs.base);
  ShowNumber(kWidth, D->prefs.width);
  ShowNumber(kHeight, D->prefs.height);
  if (XwWindow* c = Ctl(kFormat)) {
    XwSetText(c, D->formats_shown.data());
    XwSetValue(c, D->prefs.format);
  }
  ShowCompressions();
  if (XwWindow* c = Ctl(kFirst)) XwSetText(c, D->ways.data());
  if (XwWindow* c = Ctl(kLast)) XwSetText(c, D->ways.data());
  ShowRange();
}

// One event of the dialog: 1 when it closes.
int Handle(int type) {
  // Both end the dialog without saving anything.
  if (type == 0 || type == XE_CLOSE) return 1;
  // Return in the folder box changes nothing here; its text is picked up when the user saves.
  if (type == XE_EDIT_RETURN) {
    if (Inp.item == kBase) {
      if (XwWindow* c = Ctl(kBase)) XwGetText(c, D->prefs.base);
    } else if (Inp.item == kWidth) {
      D->prefs.width = static_cast<int16_t>(ReadSize(kWidth));
    } else if (Inp.item == kHeight) {
      D->prefs.height = static_cast<int16_t>(ReadSize(kHeight));
    }
    return 0;
  }
  if (type != XE_CONTROL) return 0;
  // A combo's choice comes with its event (the box may show another by now).
  const int chosen = Inp.detail >= 0 && Inp.detail < 0x10000 ? static_cast<int>(Inp.detail) : -1;
  switch (Inp.item) {
    // The dialog closes whether or not the files could be written.
    case kSave: Save(); return 1;
    case kCancel: return 1;
    case kFormat:
      // A choice outside the list leaves the format as it was.
      if (chosen >= 0 && chosen < D->count) D->prefs.format = static_cast<uint8_t>(chosen);
      ShowCompressions();
      return 0;
    case kCompression:
      // The choice is checked against the current format's own list and stored in that format's
      // slot only.
      if (D->count && chosen >= 0 && chosen < D->formats[D->prefs.format].compressions &&
          D->prefs.format < thumbs::kCompressionSlots)
        D->prefs.compression[D->prefs.format] = static_cast<uint8_t>(chosen);
      return 0;
    case kFolder: {
      char folder[ZEF_DIALOG_PATH];
      if (XwWindow* c = Ctl(kFolder)) XwGetText(c, folder);
      // The buffer carries the box's text into the call and the folder out of it. When the call
      // returns 0, settings and box stay unchanged.
      if (ZEF_ListDirDialog(folder)) {
        std::snprintf(D->prefs.folder, sizeof D->prefs.folder, "%s", folder);
        if (XwWindow* c = Ctl(kFolder)) XwSetText(c, D->prefs.folder);
      }
      return 0;
    }
    case kFirst:
    case kLast:
      // The comparison gives 0 for the first combo and 1 for the last, as ChooseRange expects. A
      // chosen of -1 leaves the range alone.
      thumbs::ChooseRange(Inp.item == kLast, chosen, &D->first, &D->last);
      ShowRange();
      return 0;
  }
  return 0;
}

}  // namespace

// Serves both as the command that opens the dialog and as the callback of its window. Event 3
// opens it and returns after it has closed; events not dealt with here are returned unchanged.
int SaveThumbnails(int event) {
  if (event == 5 || (event == XE_EXPOSE && Inp.detail == 0)) {
    if (D && D->wnd) XwSet(D->wnd);
    return 0;
  }
  if (event != 3) return event;
  // A second request while the dialog is open is ignored, as it would replace D under the running
  // loop.
  if (D) return 0;
  Dialog dialog;
  D = &dialog;
  D->count = thumbs::ListFormats(D->formats);
  const int ways = Image.colorways ? std::min<int>(Image.n_colorways, CW_MAX) : 0;
  D->first = 0;
  // Without colourways the range is 0..0; thumbs::Save then cuts it to nothing and writes no file.
  D->last = std::max(ways - 1, 0);
  uint8_t bytes[sizeof(thumbs::Prefs)];
  const long n = OS_ReadUserFile(kPrefsFile, bytes, sizeof bytes);
  // Needed when there is no settings file, because ReadPrefs is then not called.
  thumbs::Defaults(&D->prefs);
  if (n > 0) thumbs::ReadPrefs(std::span<const uint8_t>(bytes, static_cast<size_t>(n)), D->formats, D->count, &D->prefs);
  // Replaces the base name from the settings file, so each opening proposes the name of the
  // current design.
  thumbs::BaseName(Image.path, D->prefs.base, sizeof D->prefs.base);
  Menu(10);
  Create();
  if (D->wnd) {
    Fill();
    XwShow(D->wnd, 1);
    for (;;) {
      const int type = XwWaitEvent(0);
      // Events of windows outside the dialog are dropped, which makes it modal. Type 0 is let
      // through whatever its window, so that Handle can end the loop.
      if (type != 0 && Inp.window != D->wnd && !IsSubWindow(D->wnd, Inp.window)) continue;
      if (Handle(type)) break;
    }
    XwDestroy(D->wnd);
  }
  // Pairs with Menu(10) above, and also runs when the window could not be created.
  Menu(11);
  Inp.type = 0;
  // The Dialog is a local variable, so D must not keep its address after the return.
  D = nullptr;
  return 0;
}
