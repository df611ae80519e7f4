// Headless control backend: controls are only their records (XwCtl holds what
// a platform control would), menus only their XwMenuRec, and a pop-up chooses
// what the test asked for with XwHeadlessPopupChoice.
#include <cstring>
#include <string>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

namespace {

constexpr int kPathMax = XM_DEPTH_MAX + 1;
int ChoicePath[kPathMax];
int ChoiceDepth = 0;  // 0: the next pop-up chooses nothing
XwMenuRec LastPopup;  // copy of the last pop-up's top menu, as it was shown

std::string FileChoice;
bool HaveFileChoice = false;

// The session ends: scripted answers not yet used and the last pop-up (whose
// swatches have gone) are forgotten.
void HeadlessEnd() {
  ChoiceDepth = 0;
  LastPopup = XwMenuRec{};
  HaveFileChoice = false;
  FileChoice.clear();
  FileChoice.shrink_to_fit();
}

void Create(XwCtl*) {}
void Destroy(XwCtl*) {}
void Update(XwCtl*, int) {}
void Focus(XwCtl*) {}
void SelectText(XwCtl*) {}
std::string Text(XwCtl* c) { return c ? c->title : std::string(); }
void Bar(XwWindow*, const std::vector<XwMenuRec*>&) {}
void MenuUpdate(XwMenuRec*) {}
void MenuDestroy(XwMenuRec*) {}

// Walks the path through the menus as a user would: only shown, enabled
// entries can be opened or chosen.
void Popup(XwMenuRec* top, int, int, XwMenuRec** chosen, int* position) {
  XwAtSessionEnd(HeadlessEnd);
  LastPopup = *top;
  for (XwMenuEntry& e : LastPopup.entries) e.sub = nullptr;
  int depth = ChoiceDepth;
  ChoiceDepth = 0;
  XwMenuRec* menu = top;
  for (int i = 0; i < depth && menu; i++) {
    int p = ChoicePath[i];
    if (p < 1 || p > int(menu->entries.size())) return;
    const XwMenuEntry& entry = menu->entries[size_t(p - 1)];
    if (entry.disabled || entry.hidden || entry.separator) return;
    if (i + 1 < depth) {
      menu = entry.sub;
      continue;
    }
    if (entry.sub) return;  // an entry that opens a sub-menu is not a choice
    *chosen = menu;
    *position = p;
  }
}

bool FileChooser(int, const char*, const char*, const char*, const char*, std::string* chosen) {
  const bool have = HaveFileChoice;
  HaveFileChoice = false;
  if (!have) return false;
  *chosen = FileChoice;
  return true;
}

}  // namespace

void XwHeadlessFileChoice(const char* path) {
  XwAtSessionEnd(HeadlessEnd);
  HaveFileChoice = path != nullptr;
  if (path) {
    // Scripted answers are Mac Roman like every toolkit text; the chooser
    // hands back UTF-8 as a real one does.
    char utf8[4096];
    XwMacRomanToUtf8(path, utf8, sizeof utf8);
    FileChoice = utf8;
  }
}

void XwHeadlessPopupChoice(const int* path, int depth) {
  XwAtSessionEnd(HeadlessEnd);
  ChoiceDepth = 0;
  if (!path || depth <= 0 || depth > kPathMax) return;
  memcpy(ChoicePath, path, sizeof(int) * size_t(depth));
  ChoiceDepth = depth;
}

const XwMenuRec& XwHeadlessLastPopup() { return LastPopup; }

const XwCtlBackend XwCtlHeadless = {
    "headless", Create, Destroy, Update, Focus, SelectText, Text, Bar, MenuUpdate, MenuDestroy, Popup,
    FileChooser,
};
