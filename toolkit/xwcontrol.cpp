// Controls: the nine constructors, texts and values, the handlers that turn
// the user's actions on a control into numbered events for the window it sits
// in, and the drawing of the controls the toolkit draws itself (icon, menu and
// toggle buttons, icon labels, colour swatches). Each control record owns its
// platform side (XwCtl, in XwWindow::ctl), freed with the record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

namespace {

// At most one edit box is recorded here, and null means that none has the focus. XwCtlFocus makes
// the changes. XH_DESTROY and the session's end just clear it without reporting anything, since
// there is no longer a box to report about.
XwWindow* FocusEdit = nullptr;  // the edit box holding the keyboard focus

// The session ends: its controls have gone with their windows.
void ControlsEnd() { FocusEdit = nullptr; }

// The test goes by kind and style bits, not by XwCtl::kind, so it holds before the platform side
// exists. Controls that pass keep their text in w->text and their value in w->value and are
// painted by XwCtlDraw. The others keep a title in XwCtl and are brought up to date through the
// backend.
bool DrawnByToolkit(const XwWindow* w) {
  if (w->kind == XW_KIND_COLOR) return true;
  if (w->kind == XW_KIND_BUTTON) return w->style & (XWS_ICON | XWS_MENU | XWS_TOGGLE);
  if (w->kind == XW_KIND_LABEL) return w->style & XWS_ICON;
  return false;
}

// An editable combo is two records: the combo with its list, and an edit box in w->companion that
// holds the text. Code that reads or changes text, focus, visibility or the enabled state has to
// pass the request on to the companion.
bool IsEditableCombo(const XwWindow* w) {
  return w->kind == XW_KIND_COMBO && (w->style & XWS_EDITABLE);
}

// The text with " ..." or ":" appended as the style asks.
std::string StyledText(const char* text, uint32_t style) {
  // With both bits set the dots come first, so "Open" becomes "Open ...:". The result already
  // carries the suffix. Running it through here again would append the suffix twice.
  std::string s = text ? text : "";
  if (style & XWS_DOTS) s += " ...";
  if (style & XWS_COLON) s += ":";
  return s;
}

// w->text is a C allocation made by strdup, so it has to be released with free, not delete. A
// fresh record's null text is fine, because free ignores null.
void SetOwnText(XwWindow* w, const std::string& text) {
  free(w->text);
  w->text = strdup(text.c_str());
}

// Position of a control's rectangle in its top-level window.
void TopLevelOffset(const XwWindow* w, int* x, int* y) {
  *x = 0;
  *y = 0;
  const XwWindow* parent = w->parent;
  // A control's x and y count from its parent. Only a virtual parent shifts them, by its ox and
  // oy. Directly in a top-level window the offset stays 0, 0.
  if (parent && parent->kind == XW_KIND_VIRTUAL) {
    *x = parent->ox;
    *y = parent->oy;
  }
}

void ScreenPosition(const XwWindow* w, int* x, int* y) {
  TopLevelOffset(w, x, y);
  *x += w->x;
  *y += w->y;
  if (XwWindow* top = XwTopLevel(const_cast<XwWindow*>(w))) {
    *x += top->x;
    *y += top->y;
  }
}

// The platform control's rectangle: the record's rectangle inset by kind.
void PlaceRect(XwWindow* w, int x, int y, int width, int height) {
  // Callers pass parent coordinates, already inset for the kind, while XwCtl holds top-level
  // coordinates. The record's own x, y, width and height stay untouched. An inset that exceeds a
  // small control's size gives 0 rather than a negative size: an edit box 6 wide less 8 would be
  // -2 and becomes 0.
  XwCtl* c = XwCtlOf(w);
  int ox, oy;
  TopLevelOffset(w, &ox, &oy);
  x += ox;
  y += oy;
  c->x = x;
  c->y = y;
  c->width = std::max(width, 0);
  c->height = std::max(height, 0);
}

// The colour a control's rectangle is erased with: its parent's background.
uint32_t ParentBackground(const XwWindow* w) {
  // The search goes outward from the parent. At each level a brush wins over a plain background
  // colour, and a level with neither passes the question on. It ends at the first real window, so
  // nothing beyond that window can show through, and white is the answer when no level had a
  // colour.
  for (const XwWindow* p = w->parent; p; p = p->parent) {
    if (p->brush) return XwBrushColour(p->brush);
    if (p->background != XC_NONE) return p->background & 0xFFFFFF;
    if (p->kind == XW_KIND_WINDOW) break;
  }
  return 0xFFFFFF;
}

// Events go to the parent, not to the control, with the control's number as the item. A control
// without a parent posts nothing.
void PostControl(XwWindow* w, int type, int item, intptr_t detail) {
  if (w->parent) XwSendEvent(w->parent, type, item, detail, 0);
}

// Reports of a control: none for id 0 or a disabled control.
bool Reports(const XwWindow* w) { return w && w->id != 0 && w->enabled; }

// The XU_ bits in what name the parts of XwCtl that have changed. Callers store the new values in
// XwCtl first and call this afterwards, because the backend is handed just the record and the
// bits.
void Update(XwWindow* w, int what) {
  XwCtl* c = XwCtlOf(w);
  if (c) XwCtlB()->update(c, what);
}

void Redraw(XwWindow* w) {
  if (DrawnByToolkit(w) && (w->state & XW_STATE_SHOWN)) XwCtlDraw(w);
}

// First half of making a control. A constructor then sets XwCtl's kind, rectangle, items and
// range, and finishes with ActivateWindowControl. Positions and sizes are narrowed to 16 bits
// here. Null comes back when no record could be made, and the constructors hand that null on to
// their caller.
XwWindow* CreateWindowControl(XwWindow* parent, uint8_t kind, int id, int x, int y, int width,
                              int height, uint32_t style, intptr_t value) {
  XwWindow* w = XwNewChild(parent);
  if (!w) return nullptr;
  w->kind = kind;
  w->id = id;
  w->x = static_cast<int16_t>(x);
  w->y = static_cast<int16_t>(y);
  w->width = static_cast<int16_t>(width);
  w->height = static_cast<int16_t>(height);
  w->style = style;
  w->value = static_cast<int32_t>(value);
  w->enabled = (style & XWS_ENABLED) ? 1 : 0;
  auto* c = new XwCtl;
  c->owner = w;
  w->ctl = c;
  // Installed with each control made, so the window module can reach this module as soon as one
  // control exists. Setting the hook again changes nothing, and registering the same session end
  // twice has no effect.
  XwControlHook = XwControlOp;
  XwAtSessionEnd(ControlsEnd);
  ResetClipMask(parent);
  return w;
}

// An edit box that belongs to an editable combo carries the combo's id negated, while its events
// report the positive number. Item 7 is therefore looked up as 7 first, and as -7 if that is
// missing or is not an edit box, which finds the companion of combo 7.
void SelectEditText(XwWindow* window, int item) {
  if (!window) return;
  XwWindow* edit = XwFind(window, item);
  if (!edit || edit->kind != XW_KIND_EDIT) edit = XwFind(window, -item);
  if (edit && edit->kind == XW_KIND_EDIT) XwCtlB()->select_text(XwCtlOf(edit));
}

// Sets the text, the active state and the visibility of a new control and
// makes its platform side.
void ActivateWindowControl(XwWindow* w, const char* text) {
  // Second half of making a control. The backend's create sees just the XwCtl, so kind, rectangle,
  // items, value and range must be filled in before this call. Title, active state and visibility
  // are added here, then create runs, and an update with all bits follows.
  XwCtl* c = XwCtlOf(w);
  // For an icon control the constructor's text argument was really an icon pointer, so it must not
  // be read as a string here.
  bool icon = (w->kind == XW_KIND_BUTTON || w->kind == XW_KIND_LABEL) && (w->style & XWS_ICON);
  if (!icon && text) {
    if (w->kind == XW_KIND_EDIT)
      c->title = text;
    else
      c->title = StyledText(text, w->style);
  }
  // Being active is narrower than being enabled: a read-only edit box is enabled but not active.
  // XwCtlClick depends on the difference, because such a box still reports clicks.
  c->active = (w->style & XWS_ENABLED) && !(w->kind == XW_KIND_EDIT && (w->style & XWS_READONLY));
  c->visible = w->style & XWS_VISIBLE;
  if (c->visible) w->state |= XW_STATE_SHOWN;
  XwEditFocusHook = SelectEditText;
  XwCtlB()->create(c);
  XwCtlB()->update(c, XU_ALL);
  // A shown control's rectangle is erased in its parent's background (and a
  // toolkit-drawn control drawn there).
  if (w->state & XW_STATE_SHOWN) XwCtlDraw(w);
}

// Clamps a scroll value to the range: [minimum, maximum + 1 - page] for a
// scroll bar, [minimum, maximum] for a slider.
int Clamp(const XwWindow* w, int value) {
  auto* range = static_cast<const XwScrollRange*>(w->data);
  if (!range) return value;
  // A scroll bar's value is the first visible position, so the last page limits it: a range of 0
  // to 99 with page 10 ends at 99 + 1 - 10 = 90. A slider has no page and reaches its maximum.
  int upper = range->maximum;
  if (XwCtlOf(const_cast<XwWindow*>(w))->kind == XP_SCROLLBAR) upper = range->maximum + 1 - range->page;
  // When the page is larger than the range, the upper end falls below the minimum: maximum 5 with
  // page 10 gives -4. It is raised to the minimum, because std::clamp is undefined when its bounds
  // are reversed.
  upper = std::max(upper, range->minimum);
  return std::clamp(value, range->minimum, upper);
}

void SetFocusBit(XwWindow* w, bool on) {
  if (on)
    w->state |= XW_STATE_EDIT_FOCUS;
  else
    w->state &= ~XW_STATE_EDIT_FOCUS;
}

int PositiveId(const XwWindow* w) { return std::abs(w->id); }

// The platform's focus change for one edit box.
void FocusChanged(XwWindow* w, bool gained) {
  // The state bit remembers what was last reported, so a change to the state already held posts
  // nothing. XwCtlKey relies on this when it clears the bit itself before giving up the focus.
  bool has = w->state & XW_STATE_EDIT_FOCUS;
  if (gained == has) return;
  SetFocusBit(w, gained);
  if (w->id != 0) PostControl(w, XE_EDIT_FOCUS, PositiveId(w), gained ? 1 : 0);
}

// The next edit box after w among its parent's children, cyclically: shown,
// enabled and not read-only.
XwWindow* NextEditBox(XwWindow* w) {
  XwWindow* parent = w->parent;
  if (!parent) return nullptr;
  int n = parent->nchild, me = -1;
  for (int i = 0; i < n; i++)
    if (parent->children[i] == w) me = i;
  // The search starts behind w and wraps around: with three children and w at index 2 it tries 0,
  // 1 and 2. The last step is w itself, so a sole usable edit box is its own successor, and
  // XwCtlFocus then finds nothing to change.
  for (int k = 1; k <= n; k++) {
    XwWindow* c = parent->children[(me + k) % n];
    if (c && c->kind == XW_KIND_EDIT && (c->state & XW_STATE_SHOWN) && c->enabled &&
        !(c->style & XWS_READONLY))
      return c;
  }
  return nullptr;
}

// The backend holds the current text, since the user may have typed after title was last set. The
// result is cut to XC_EDIT_TEXT_MAX - 1 bytes, which leaves room for a terminating zero within
// that limit.
std::string EditText(XwWindow* w) {
  std::string text = XwCtlB()->text(XwCtlOf(w));
  if (text.size() >= size_t(XC_EDIT_TEXT_MAX)) text.resize(XC_EDIT_TEXT_MAX - 1);
  return text;
}

// Replaces the items but leaves the chosen index as it was. For a combo the maximum follows the
// item count, because its value runs from 1 to that count.
void SetItems(XwWindow* w, const char* const* strings) {
  XwCtl* c = XwCtlOf(w);
  c->items = XwStringList(strings);
  if (w->kind == XW_KIND_COMBO) c->maximum = static_cast<int>(c->items.size());
  Update(w, XU_ITEMS | XU_RANGE | XU_VALUE);
}

}  // namespace

// Gives null for a null record, for a kind outside the range from button to list, and for a
// control whose platform side is gone. Most functions here use it as their entry check, so calling
// them for a plain window does nothing. The kind range matters because ctl is cast without any
// other check.
XwCtl* XwCtlOf(XwWindow* w) {
  return w && w->kind >= XW_KIND_BUTTON && w->kind <= XW_KIND_LIST ? static_cast<XwCtl*>(w->ctl)
                                                                      : nullptr;
}

// ---------------------------------------------------------------------------
// Constructors

XwWindow* XwButton(XwWindow* parent, const void* text, int id, int x, int y, int width,
                   int height, uint32_t style, intptr_t value) {
  if (!parent) return nullptr;
  bool drawn = style & (XWS_ICON | XWS_MENU | XWS_TOGGLE);
  // For a menu button, value is not a number but the address of its XwMenuItem table. The table
  // goes into w->extra, and the record's value starts at 0, since XwCtlDraw reads 1 and 2 as
  // pressed.
  intptr_t initial = (style & XWS_MENU) ? 0 : value;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_BUTTON, id, x, y, width, height, style, initial);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  auto label = static_cast<const char*>(text);
  if (drawn) {
    c->kind = XP_PANE;
    PlaceRect(w, x, y, width, height);
    if (style & XWS_MENU) w->extra = reinterpret_cast<void*>(value);
    if (style & XWS_ICON) {
      // The icon stays the caller's. XW_STATE_DATA_NOT_OWNED marks data as borrowed, so the icon
      // has to outlive the control.
      w->data = const_cast<void*>(text);
      w->state |= XW_STATE_DATA_NOT_OWNED;
      label = nullptr;
    } else {
      SetOwnText(w, StyledText(label, style));
    }
  } else if (style & XWS_BEVEL) {
    c->kind = XP_BEVEL;
    c->value = static_cast<int>(value);
    PlaceRect(w, x, y, width, height);
  } else {
    c->kind = XP_PUSH;
    // The platform button is inset within the area asked for, while the record becomes 3 higher.
    // XH_MOVE works back from the record: for a height of 20 the button gets 16 here, the record
    // holds 23, and a later move computes 23 - 7 = 16 again. Change both places together.
    PlaceRect(w, x + 2, y + 1, width - 6, height - 4);
    w->height = static_cast<int16_t>(height + 3);
  }
  ActivateWindowControl(w, label);
  return w;
}

XwWindow* XwCheckBox(XwWindow* parent, const char* text, int id, int x, int y, uint32_t style,
                     int value) {
  if (!parent) return nullptr;
  std::string title = StyledText(text, style);
  // The caller gives no width, so it is measured from the text including its suffix, plus 22 for
  // the mark. ActivateWindowControl receives the plain text further down, because it appends the
  // suffix itself.
  int best = XwTextWidth(XWF_NORMAL, title.c_str()) + 22;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_CHECK, id, x, y + 2, best, 16, style, value);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  c->kind = (style & XWS_RADIO) ? XP_RADIO : XP_CHECK;
  c->value = value;
  c->maximum = 1;
  PlaceRect(w, x, y + 2, best, 16);
  ActivateWindowControl(w, text);
  return w;
}

XwWindow* XwEditBox(XwWindow* parent, const char* text, int id, int x, int y, int width,
                    int height, uint32_t style) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_EDIT, id, x, y, width, height, style, 0);
  if (!w) return nullptr;
  XwCtlOf(w)->kind = XP_EDIT;
  PlaceRect(w, x + 4, y + 5, width - 8, height - 10);
  // Null is turned into an empty string so that the title is set. No suffix is ever added to an
  // edit box's text, because the text belongs to the user.
  ActivateWindowControl(w, text ? text : "");
  return w;
}

XwWindow* XwComboBox(XwWindow* parent, const char* const* strings, int id, int x, int y,
                     int width, int height, uint32_t style, int current) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_COMBO, id, x, y, width, height, style, current);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  c->kind = XP_POPUP;
  c->items = XwStringList(strings);
  c->maximum = static_cast<int>(c->items.size());
  // Two numberings are in use: XwCtl counts items from 1, with 0 for none, and the record counts
  // from 0, with -1 for none. A current of 0 gives c->value 1 and w->value 0. Whoever changes one
  // must change the other.
  c->value = current + 1;
  if (style & XWS_EDITABLE) {
    PlaceRect(w, x + width - 23, y, 23, 15);
    // The companion is a plain edit box: the combo's own style bits (always
    // a menu, editable) would make it read-only.
    uint32_t edit_style = style & ~uint32_t(0xF00000);
    // The negated id keeps the companion apart from the combo in XwFind, and PositiveId turns it
    // back for events. With a width of 100 the edit box takes 75 and the arrow starts at 77 with a
    // width of 23, which leaves a gap of 2.
    w->companion = XwEditBox(parent, "", -id, x, y, width - 25, height, edit_style);
    ActivateWindowControl(w, "");
  } else {
    PlaceRect(w, x + 1, y + 2, width - 3, height);
    ActivateWindowControl(w, "ComboBox");
  }
  return w;
}

XwWindow* XwLabel(XwWindow* parent, const void* text, int id, int x, int y, int width,
                  int height, uint32_t style) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_LABEL, id, x, y, width, height, style, 1);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  auto label = static_cast<const char*>(text);
  if (style & XWS_ICON) {
    c->kind = XP_PANE;
    PlaceRect(w, x, y, width, height);
    w->data = const_cast<void*>(text);
    w->state |= XW_STATE_DATA_NOT_OWNED;
    label = nullptr;
  } else {
    c->kind = XP_STATIC;
    int d = (height - 16) / 2;
    PlaceRect(w, x + 2, y + d, width - 9, height - 2 * d);
    c->bold = style & XWS_BOLD;
    c->align = static_cast<int>(style & (XWS_CENTER | XWS_RIGHT | XWS_LEFT));
    c->value = 1;
  }
  ActivateWindowControl(w, label);
  return w;
}

XwWindow* XwSlider(XwWindow* parent, int id, int x, int y, int width, int height,
                   uint32_t style, int minimum, int maximum, int value) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_SLIDER, id, x, y, width, height, style, value);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  c->kind = XP_SLIDER;
  // The range is a C allocation held in w->data without the not-owned mark. Should calloc fail,
  // data stays null, and XwCtlTrack and XwCtlTrackEnd then ignore the user's actions. The two
  // zeros are step and page, which a slider does not have.
  auto* range = static_cast<XwScrollRange*>(calloc(1, sizeof(XwScrollRange)));
  if (range) *range = {minimum, maximum, 0, 0};
  w->data = range;
  c->minimum = minimum;
  c->maximum = maximum;
  c->value = value;
  if (height < width)
    PlaceRect(w, x, y + 1, width - 3, height);
  else
    PlaceRect(w, x, y, width, height - 3);
  ActivateWindowControl(w, nullptr);
  return w;
}

XwWindow* XwScrollBar(XwWindow* parent, int id, int x, int y, int width, int height,
                      uint32_t style, int minimum, int maximum, int step, int page, int value) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_SLIDER, id, x, y, width, height, style, value);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  c->kind = XP_SCROLLBAR;
  auto* range = static_cast<XwScrollRange*>(calloc(1, sizeof(XwScrollRange)));
  if (range) *range = {minimum, maximum, step, page};
  w->data = range;
  c->minimum = minimum;
  // The platform side gets the highest reachable value, the same bound Clamp works out, while the
  // range in w->data keeps the maximum as given. For 0 to 99 with page 10 these are 90 and 99.
  c->maximum = maximum - page + 1;
  c->view = page;
  c->value = value;
  PlaceRect(w, x, y, width, height);
  ActivateWindowControl(w, nullptr);
  return w;
}

XwWindow* XwColor(XwWindow* parent, const char* text, int id, int x, int y, int width,
                  int height, uint32_t style, uint32_t colour) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_COLOR, id, x, y, width, height, style,
                                    static_cast<int32_t>(colour));
  if (!w) return nullptr;
  XwCtlOf(w)->kind = XP_PANE;
  PlaceRect(w, x, y, width, height);
  // The text goes into w->text because XwCtlDraw paints it over the colour. ActivateWindowControl
  // is therefore given no title.
  SetOwnText(w, StyledText(text, style));
  ActivateWindowControl(w, nullptr);
  return w;
}

XwWindow* XwListBox(XwWindow* parent, const char* const* strings, int id, int x, int y,
                    int width, int height, uint32_t style) {
  if (!parent) return nullptr;
  XwWindow* w = CreateWindowControl(parent, XW_KIND_LIST, id, x, y, width, height, style, -1);
  if (!w) return nullptr;
  XwCtl* c = XwCtlOf(w);
  c->kind = XP_LIST;
  c->items = XwStringList(strings);
  c->value = -1;
  PlaceRect(w, x + 2, y + 2, width - 4, height - 4);
  ActivateWindowControl(w, nullptr);
  return w;
}

// ---------------------------------------------------------------------------
// Texts and values

void XwSetText(XwWindow* w, const void* text) {
  if (!w) return;
  auto s = static_cast<const char*>(text);
  if (w->kind == XW_KIND_WINDOW) {
    SetOwnText(w, s ? s : "");
    XwSetTitle(w, s ? s : "");
    return;
  }
  XwCtl* c = XwCtlOf(w);
  if (!c) return;
  // Whatever current window the caller was drawing into is saved here and restored by XwPop, so
  // redrawing a control cannot change it. The early returns stand before the push to keep the pair
  // balanced.
  XwPush(nullptr);
  if (w->kind == XW_KIND_EDIT) {
    c->title = s ? s : "";
    Update(w, XU_TITLE);
  } else if (IsEditableCombo(w)) {
    // The text goes to the companion edit box. The list of an editable combo is replaced through
    // XwSetValue instead.
    XwSetText(w->companion, text);
  } else if (w->kind == XW_KIND_COMBO) {
    // For a plain combo, and for a list box below, text is not a string but an array of strings.
    SetItems(w, static_cast<const char* const*>(text));
  } else if (w->kind == XW_KIND_LIST) {
    XwUpdateListBox(w, static_cast<const char* const*>(text));
  } else if (w->kind == XW_KIND_COLOR ||
             (w->kind == XW_KIND_BUTTON && (w->style & (XWS_MENU | XWS_TOGGLE)))) {
    SetOwnText(w, StyledText(s, w->style));
    Redraw(w);
  } else if (!DrawnByToolkit(w)) {
    // Icon buttons and icon labels without a menu or toggle bit match none of the branches, so
    // setting a text on them has no effect.
    c->title = StyledText(s, w->style);
    Update(w, XU_TITLE);
  }
  XwPop();
}

char* XwGetText(XwWindow* w, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  buffer[0] = 0;
  if (!w) return buffer;
  std::string text;
  if (w->kind == XW_KIND_WINDOW) {
    text = w->text ? w->text : (w == W_Start ? SessionTitle : "");
  } else if (XwCtl* c = XwCtlOf(w)) {
    if (w->kind == XW_KIND_EDIT) {
      text = EditText(w);
    } else if (IsEditableCombo(w)) {
      if (w->companion) text = EditText(w->companion);
    } else if (w->kind == XW_KIND_COMBO) {
      // With nothing chosen c->value is 0, and 0 - 1 as a size_t is the largest possible index.
      // The one comparison with the size therefore covers both no choice and an index past the
      // end, and the text stays empty.
      size_t index = size_t(c->value - 1);
      if (index < c->items.size()) text = c->items[index];
    } else if (DrawnByToolkit(w)) {
      text = w->text ? w->text : "";
    } else {
      text = c->title;
    }
  }
  // snprintf cuts the text to size - 1 bytes and terminates it, so a short buffer receives the
  // beginning of the text.
  snprintf(buffer, size, "%s", text.c_str());
  return buffer;
}

void XwSetValue(XwWindow* w, intptr_t value) {
  if (!w) return;
  if (w->kind == XW_KIND_WINDOW) {
    w->value = static_cast<int32_t>(value);  // the document-modified mark
    return;
  }
  XwCtl* c = XwCtlOf(w);
  if (!c) return;
  XwPush(nullptr);
  int v = static_cast<int>(value);
  // What value means depends on the kind: a state or colour for drawn controls, a number to show
  // as text in an edit box, a string array for an editable combo, an index from 0 for a plain
  // combo or a list, and the plain value otherwise. No event is posted for any of them.
  if (DrawnByToolkit(w)) {
    w->value = v;
    c->value = v;
    Redraw(w);
  } else if (w->kind == XW_KIND_EDIT) {
    // The longest int, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
    char text[16];
    snprintf(text, sizeof text, "%d", v);
    c->title = text;
    Update(w, XU_TITLE);
  } else if (IsEditableCombo(w)) {
    SetItems(w, reinterpret_cast<const char* const*>(value));
  } else if (w->kind == XW_KIND_COMBO) {
    w->value = v;
    c->value = v + 1;
    Update(w, XU_VALUE);
  } else if (w->kind == XW_KIND_LIST) {
    // A row outside the list clears the selection instead of being clamped to the nearest row.
    w->value = v >= 0 && v < int(c->items.size()) ? v : -1;
    c->value = w->value;
    Update(w, XU_VALUE);
  } else {
    w->value = v;
    c->value = v;
    Update(w, XU_VALUE);
  }
  XwPop();
}

// Gives values in the caller's terms: combos and lists count from 0 with -1 for none. An edit
// box's text goes through atoi, so text that does not start with a number yields 0, as does a
// record without a platform side.
int XwGetValue(XwWindow* w) {
  XwCtl* c = XwCtlOf(w);
  if (!c) return 0;
  if (w->kind == XW_KIND_LIST) return w->value;
  if (w->kind == XW_KIND_EDIT) return atoi(EditText(w).c_str());
  if (w->kind == XW_KIND_COMBO) return c->value - 1;
  if (DrawnByToolkit(w)) return w->value;
  return c->value;
}

void XwSetSliderRange(XwWindow* w, int minimum, int maximum, int value) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_SLIDER) return;
  if (auto* range = static_cast<XwScrollRange*>(w->data)) *range = {minimum, maximum, 0, 0};
  c->minimum = minimum;
  c->maximum = maximum;
  c->value = value;
  w->value = value;
  Update(w, XU_RANGE | XU_VALUE);
}

void XwSetScrollRange(XwWindow* w, int minimum, int maximum, int step, int page, int value) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_SLIDER) return;
  if (auto* range = static_cast<XwScrollRange*>(w->data)) *range = {minimum, maximum, step, page};
  c->minimum = minimum;
  // Must stay the same sum as in XwScrollBar and Clamp, or the platform's end position and the
  // toolkit's would differ. The value is stored as passed, since Clamp is applied to the user's
  // movements and not here.
  c->maximum = maximum - page + 1;
  c->view = page;
  c->value = value;
  w->value = value;
  Update(w, XU_RANGE | XU_VALUE);
}

void XwUpdateListBox(XwWindow* w, const char* const* strings) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_LIST) return;
  c->items = XwStringList(strings);
  // A row number of the old list says nothing about the new one, so the selection is dropped in
  // both records.
  c->value = -1;
  w->value = -1;
  Update(w, XU_ITEMS | XU_VALUE);
}

XwCtlInfo XwControlInfo(XwWindow* w) {
  XwCtlInfo info{};
  XwCtl* c = XwCtlOf(w);
  if (!c) return info;
  // An edit box's title can lag behind what was typed, so it is fetched from the backend first.
  // The pointers in the result lead into the control's own strings and hold until its title or
  // items change or it is destroyed.
  if (w->kind == XW_KIND_EDIT) c->title = XwCtlB()->text(c);
  info.title = c->title.c_str();
  info.items = static_cast<int>(c->items.size());
  info.item0 = c->items.empty() ? "" : c->items[0].c_str();
  info.value = c->value;
  info.minimum = c->minimum;
  info.maximum = c->maximum;
  info.active = c->active;
  info.x = c->x;
  info.y = c->y;
  info.width = c->width;
  info.height = c->height;
  info.focus = FocusEdit == w;
  return info;
}

// ---------------------------------------------------------------------------
// The window module's calls for controls

void XwControlOp(XwWindow* w, int op) {
  XwCtl* c = XwCtlOf(w);
  if (!c) return;
  switch (op) {
    case XH_DESTROY:
      // The focus is forgotten directly rather than through XwCtlFocus, which would post an event
      // for a record on its way out. The backend's destroy comes before delete because it still
      // needs the XwCtl.
      if (FocusEdit == w) FocusEdit = nullptr;
      XwCtlB()->destroy(c);
      delete c;
      w->ctl = nullptr;
      break;
    case XH_MOVE: {
      int x = w->x, y = w->y, x2 = w->x + w->width, y2 = w->y + w->height;
      if (w->state & XW_STATE_SHOWN) XwCtlDraw(w);
      // Each case applies the insets of its kind to the record's rectangle, which already holds
      // the new position. XwCtl::kind decides, because one window kind can have several platform
      // forms: a button may be a push button, a bevel button or a pane.
      switch (c->kind) {
        case XP_PUSH: PlaceRect(w, x + 2, y + 1, x2 - 4 - (x + 2), y2 - 3 - (y + 1) - 3); break;
        case XP_EDIT: PlaceRect(w, x + 4, y + 4, x2 - 4 - (x + 4), y2 - 4 - (y + 4)); break;
        case XP_POPUP:
          if (IsEditableCombo(w))
            PlaceRect(w, x2 - 22, y, 22, 20);
          else
            PlaceRect(w, x + 1, y + 2, x2 - 2 - (x + 1), y2 - y);
          break;
        case XP_STATIC: {
          int d = (w->height - 16) / 2;
          PlaceRect(w, x + 2, y + d, x2 - 7 - (x + 2), y2 - d - (y + d));
          break;
        }
        case XP_LIST: PlaceRect(w, x + 2, y + 2, w->width - 4, w->height - 4); break;
        default: PlaceRect(w, x, y, w->width, w->height); break;
      }
      Update(w, XU_GEOMETRY);
      Redraw(w);
      break;
    }
    case XH_SHOW: {
      bool shown = w->state & XW_STATE_SHOWN;
      // The companion is a record of its own, so its shown bit is copied before the same operation
      // runs on it. That call reads the bit from the companion, not from the combo.
      if (IsEditableCombo(w) && w->companion) {
        if (shown)
          w->companion->state |= XW_STATE_SHOWN;
        else
          w->companion->state &= ~XW_STATE_SHOWN;
        XwControlOp(w->companion, XH_SHOW);
      }
      c->visible = shown;
      // A hidden box must not go on receiving keys, so the focus is given up in the regular way
      // and the loss is reported.
      if (!shown && FocusEdit == w) XwCtlFocus(nullptr);
      Update(w, XU_VISIBLE);
      if (shown)
        Redraw(w);
      else if (DrawnByToolkit(w))
        XwCtlDraw(w);  // erases the rectangle
      break;
    }
    case XH_ENABLE:
      if (IsEditableCombo(w) && w->companion) {
        w->companion->enabled = w->enabled;
        XwControlOp(w->companion, XH_ENABLE);
      }
      // Enabling the record does not make a read-only edit box active. This is the same rule
      // ActivateWindowControl applies at the start.
      c->active = w->enabled && !(w->kind == XW_KIND_EDIT && (w->style & XWS_READONLY));
      Update(w, XU_ACTIVE);
      Redraw(w);
      break;
    case XH_FOCUS:
      if (w->kind == XW_KIND_EDIT)
        XwCtlFocus(w);
      else if (IsEditableCombo(w))
        XwCtlFocus(w->companion);
      break;
  }
}

// ---------------------------------------------------------------------------
// User actions

void XwCtlHit(XwWindow* w) {
  XwCtl* c = XwCtlOf(w);
  // Both tests are needed: enabled is the record's state, active the platform side's. A check box
  // flips its value and a radio button sets it to 1, each before the report, so the event's detail
  // is the new value. Other radio buttons of a group are not touched here.
  if (!c || !w->enabled || !c->active) return;
  switch (c->kind) {
    case XP_CHECK:
      c->value = c->value ? 0 : 1;
      w->value = c->value;
      Update(w, XU_VALUE);
      break;
    case XP_RADIO:
      c->value = 1;
      w->value = 1;
      Update(w, XU_VALUE);
      break;
    case XP_PANE:
      if (w->style & XWS_MENU) return;  // menu buttons answer the click
      // A drawn button reports the click with detail 0 and keeps its value. A toggle button
      // therefore changes its look when the program calls XwSetValue, not by the click itself.
      if (Reports(w)) PostControl(w, XE_CONTROL, w->id, 0);
      return;
    case XP_PUSH:
    case XP_BEVEL:
      break;
    case XP_SLIDER:
    case XP_SCROLLBAR:
      XwCtlTrackEnd(w, 0);
      return;
    default:
      return;
  }
  if (Reports(w)) PostControl(w, XE_CONTROL, w->id, c->value);
}

void XwCtlClick(XwWindow* w) {
  XwCtl* c = XwCtlOf(w);
  if (!c || !w->enabled) return;
  int sx, sy;
  ScreenPosition(w, &sx, &sy);
  if (w->kind == XW_KIND_EDIT) {
    // This has to come before the test of c->active, because a read-only edit box is never active
    // and its click would be lost. Boxes that can be edited post nothing for a click.
    if ((w->style & XWS_READONLY) && Reports(w)) PostControl(w, XE_CONTROL, w->id, 0);
    return;
  }
  if (!c->active) return;
  if (w->kind == XW_KIND_BUTTON && (w->style & XWS_MENU)) {
    auto* table = static_cast<XwMenuItem*>(w->extra);
    if (!table) {
      if (Reports(w)) PostControl(w, XE_CONTROL, w->id, 0);
      return;
    }
    int chosen = XwPopupTable(table, sx, sy + w->height);
    // The event carries the id of the chosen menu item, not the button's, so a button with id 0
    // can still report choices. An item of 0 means nothing was chosen.
    if (chosen != 0 && w->enabled) PostControl(w, XE_CONTROL, chosen, 0);
    return;
  }
  if (w->kind == XW_KIND_BUTTON || (w->kind == XW_KIND_LABEL && c->kind == XP_PANE)) {
    XwCtlHit(w);
    return;
  }
  if (w->kind == XW_KIND_COLOR) {
    // The pointer position in Inp is replaced by the screen position of the swatch's lower left
    // corner before the click is posted.
    Inp.root_x = sx;
    Inp.root_y = sy + w->height;
    if (Reports(w)) PostControl(w, XE_CONTROL, w->id, 0);
    return;
  }
  if (w->kind == XW_KIND_LABEL) {
    if (Reports(w)) PostControl(w, XE_CONTROL, w->id, -1);
    return;
  }
  if (w->kind == XW_KIND_COMBO) {
    int count = static_cast<int>(c->items.size());
    // With just two items the click switches to the other one without opening a menu. When the
    // first is chosen, c->value is 1 and index 1 is taken; otherwise index 0 is. XWS_ALWAYS_MENU
    // turns this shortcut off.
    if (!IsEditableCombo(w) && count == 2 && !(w->style & XWS_ALWAYS_MENU)) {
      XwCtlChoose(w, c->value == 1 ? 1 : 0);
      return;
    }
    // One entry more than there are items is made and left in its initial state to end the table,
    // since XwPopupTable is given no count. Ids start at 1 so that 0 can mean no choice, and
    // chosen - 1 is the item's index. The texts point into c->items, which must not change while
    // the menu is open.
    std::vector<XwMenuItem> table(c->items.size() + 1);
    for (size_t i = 0; i < c->items.size(); i++) {
      table[i].text = c->items[i].c_str();
      table[i].id = intptr_t(i) + 1;
      table[i].flags = int(i) + 1 == c->value ? XM_CHECKED : 0;
    }
    int chosen = count ? XwPopupTable(table.data(), sx, sy + (IsEditableCombo(w) ? 4 : 0)) : 0;
    if (chosen > 0) XwCtlChoose(w, chosen - 1);
  }
}

void XwCtlChoose(XwWindow* w, int index) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_COMBO || !w->enabled) return;
  if (index < 0 || index >= int(c->items.size())) return;
  c->value = index + 1;
  w->value = index;
  Update(w, XU_VALUE);
  if (IsEditableCombo(w) && w->companion) {
    // The chosen item's text replaces whatever was typed in the edit box. If that box had the
    // focus it loses it, which posts the focus event ahead of the combo's own event.
    XwCtlOf(w->companion)->title = c->items[size_t(index)];
    Update(w->companion, XU_TITLE);
    if (FocusEdit == w->companion) XwCtlFocus(nullptr);
  }
  if (Reports(w)) PostControl(w, XE_CONTROL, w->id, index);
}

void XwCtlFocus(XwWindow* edit) {
  if (edit && (edit->kind != XW_KIND_EDIT || !XwCtlOf(edit))) return;
  if (edit == FocusEdit) return;
  XwWindow* old = FocusEdit;
  // FocusEdit changes before anything is reported, so a nested call for the same box ends at the
  // comparison above. The old box reports its loss before the new one reports its gain, and the
  // backend is told last. Null takes the focus away from all boxes.
  FocusEdit = edit;
  if (old) FocusChanged(old, false);
  if (edit) FocusChanged(edit, true);
  XwCtlB()->focus(edit ? XwCtlOf(edit) : nullptr);
}

void XwCtlTyped(XwWindow* edit, const char* text) {
  XwCtl* c = XwCtlOf(edit);
  if (!c || edit->kind != XW_KIND_EDIT) return;
  c->title = text ? text : "";
  Update(edit, XU_TITLE);
}

// Returns 0 for Escape, Return and Tab, which are dealt with here, and 1 for other keys and for
// controls that are not edit boxes.
int XwCtlKey(XwWindow* w, int key) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_EDIT) return 1;
  int item = PositiveId(w);
  if (key == XK_ESCAPE) {
    // The box loses the focus with this one report.
    SetFocusBit(w, false);
    // The bit was cleared just before, so when XwCtlFocus reaches FocusChanged it finds no change
    // and posts no second event.
    PostControl(w, XE_EDIT_FOCUS, item, 0);
    if (FocusEdit == w) XwCtlFocus(nullptr);
    return 0;
  }
  if (key == XK_RETURN || key == XK_TAB) {
    // The return event is posted before the focus moves, so the window learns that the entry is
    // finished before it sees the focus events of the two boxes.
    PostControl(w, XE_EDIT_RETURN, item, 0);
    if (w->style & XWS_RETURN_UNFOCUS)
      XwCtlFocus(nullptr);
    else if (XwWindow* next = NextEditBox(w))
      XwCtlFocus(next);
    return 0;
  }
  if (w->id != 0 && w->enabled) PostControl(w, XE_EDIT_KEY, item, key);
  return 1;
}

void XwCtlTrack(XwWindow* w, int part, int thumb_value) {
  XwCtl* c = XwCtlOf(w);
  auto* range = w ? static_cast<XwScrollRange*>(w->data) : nullptr;
  if (!c || !range || w->kind != XW_KIND_SLIDER || !w->enabled || !c->active) return;
  if (c->kind == XP_SCROLLBAR && (w->style & XWS_NO_TRACKING)) {
    // Without tracking, XwCtl follows the thumb while the record keeps the value from before the
    // drag. XwCtlTrackEnd needs that old value as the base for steps and pages.
    if (part == XP_THUMB) c->value = thumb_value;  // the thumb moves, the value waits
    return;
  }
  int v = w->value;
  switch (part) {
    case XP_UP: v -= range->step; break;
    case XP_DOWN: v += range->step; break;
    case XP_PAGE_UP: v -= range->page; break;
    case XP_PAGE_DOWN: v += range->page; break;
    case XP_THUMB: v = thumb_value; break;
    default: return;
  }
  v = Clamp(w, v);
  // No event is sent when the value stays put, as when stepping down at the end of the range: with
  // a limit of 90, value 90 plus step 5 is clamped back to 90.
  if (v == w->value) return;
  w->value = v;
  c->value = v;
  Update(w, XU_VALUE);
  if (w->id != 0) DirectSendEvent(w->parent, XE_SCROLL_TRACK, w->id, v);
}

void XwCtlTrackEnd(XwWindow* w, int first_part) {
  XwCtl* c = XwCtlOf(w);
  auto* range = w ? static_cast<XwScrollRange*>(w->data) : nullptr;
  if (!c || !range || w->kind != XW_KIND_SLIDER || !w->enabled || !c->active) return;
  // With tracking, XwCtlTrack has already stored the value and it is just reported once more.
  // Without it the movement is worked out now: from w->value 10 with step 5, first_part XP_DOWN
  // gives 15. Other parts, including the 0 that XwCtlHit passes, take the thumb position left in
  // c->value.
  int detail = c->value;
  if (c->kind == XP_SCROLLBAR && (w->style & XWS_NO_TRACKING)) {
    int v = w->value;
    switch (first_part) {
      case XP_UP: v -= range->step; break;
      case XP_DOWN: v += range->step; break;
      case XP_PAGE_UP: v -= range->page; break;
      case XP_PAGE_DOWN: v += range->page; break;
      default: v = c->value; break;
    }
    detail = Clamp(w, v);
    c->value = detail;
    Update(w, XU_VALUE);
  }
  w->value = detail;
  if (w->id != 0) PostControl(w, XE_SCROLL_END, w->id, detail);
}

void XwCtlListClick(XwWindow* w, int row) {
  XwCtl* c = XwCtlOf(w);
  if (!c || w->kind != XW_KIND_LIST || !w->enabled || !c->active) return;
  // The row is noted before the range test, so a click below the last item leaves its row here
  // while the selection stays as it is. A click on an item resets the note to -1 and reports the
  // row.
  c->last_click = row;
  if (row < 0 || row >= int(c->items.size())) return;
  c->value = row;
  w->value = row;
  Update(w, XU_VALUE);
  c->last_click = -1;
  if (w->id != 0) PostControl(w, XE_CONTROL, w->id, row);
}

// ---------------------------------------------------------------------------
// Toolkit-drawn controls

namespace {

// Mixes a colour toward the background: the text alpha of a state.
uint32_t Blend(uint32_t colour, uint32_t background, double alpha) {
  // Each of the three colour bytes is mixed on its own, and 0.5 rounds to the nearest value. Black
  // on white at alpha 0.4 gives 255 * 0.6 = 153 per byte, so 0x999999; at 0.8 it gives 51, so
  // 0x333333.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    double a = (colour >> shift) & 0xFF, b = (background >> shift) & 0xFF;
    out |= static_cast<uint32_t>(a * alpha + b * (1 - alpha) + 0.5) << shift;
  }
  return out;
}

}  // namespace

// Paints the whole rectangle: first the parent's background, then the control itself if the
// toolkit draws it and it is shown. For a hidden control or one drawn by the platform just the
// erasing remains, and XwControlOp uses that when a drawn control is hidden.
void XwCtlDraw(XwWindow* w) {
  XwWindow* top = XwTopLevel(w);
  if (!top || !top->platform || !top->platform->surface || w->width <= 0 || w->height <= 0)
    return;
  // The surface of the window the control lies in (a virtual window's own,
  // or the top-level window's) and the control's place in it.
  const XwWindow* parent = w->parent && w->parent->kind == XW_KIND_VIRTUAL ? w->parent : top;
  const XwSurfaceRef s = XwSurfaceOf(parent);
  if (!s.surface) return;
  int tx = s.ox + w->x, ty = s.oy + w->y, width = w->width, height = w->height;
  // Draw with the control as the current window, clipped to its rectangle.
  cairo_t* cr = cairo_create(s.surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1.0);
  // The origin moves to the control's corner and the clip is its rectangle, so the drawing below
  // counts from 0, 0 and cannot spill onto neighbours.
  cairo_translate(cr, tx, ty);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  ResetClipMask(w);
  cairo_rectangle_int_t r = {0, 0, width, height};
  // The prepared context and clip are put into the record before XwPush makes it the current
  // window, so the drawing calls that follow work with this clip and origin.
  w->gc = cr;
  w->clip = cairo_region_create_rectangle(&r);
  XwPush(w);

  uint32_t background = ParentBackground(w);
  XwBox(0, 0, width, height, background);
  if ((w->state & XW_STATE_SHOWN) && DrawnByToolkit(w)) {
    XwCtl* c = XwCtlOf(w);
    bool active = w->enabled && c && c->active;
    double alpha = 1.0;
    // Text and icons fade with the state: 0.4 when inactive or when the value is -1, 0.8 for the
    // pressed values 1 and 2, and full strength otherwise.
    if (!active || w->value == -1)
      alpha = 0.4;
    else if (w->value == 1 || w->value == 2)
      alpha = 0.8;
    uint32_t text_colour = Blend(0, background, alpha);
    bool menu_arrow = w->kind == XW_KIND_BUTTON && (w->style & XWS_MENU) && w->extra;
    if (w->kind == XW_KIND_COLOR) {
      uint32_t colour = static_cast<uint32_t>(w->value) & 0xFFFFFF;
      if (w->style & XWS_WELL) {
        XwDrawHole(0, 0, width, height, colour);
        XwBox(3, 3, width - 6, height - 6, colour);
      } else if (w->style & XWS_SWATCH_BEVEL) {
        XwDrawBevel(0, 0, width, height, 0);
        XwBox(3, 3, width - 6, height - 6, colour);
      } else {
        XwBox(0, 0, width, height, colour);
        XwSetColor(0);
        XwDrawRect(0, 0, width, height);
      }
      // Colour swatches replace the faded text colour by white or black, whichever stands out. The
      // brightness is a weighted sum of the three bytes: 0x00FF00 gives 0.59 * 255 = 150, above
      // 128, so its text is black, while 0x0000FF gives 76 and white text.
      int luma = static_cast<int>(0.3 * (colour & 0xFF) + 0.59 * ((colour >> 8) & 0xFF) +
                                  0.11 * ((colour >> 16) & 0xFF));
      text_colour = luma <= 128 ? 0xFFFFFF : 0x000000;
    } else if (w->kind == XW_KIND_BUTTON || w->kind == XW_KIND_LABEL) {
      bool pressed = active && (w->value == 1 || w->value == 2);
      XwDrawBevel(0, 0, width, height, (w->style & XWS_TOGGLE) ? (pressed ? 2 : 1) : (pressed ? 2 : 0));
      if (menu_arrow) XwDrawIcon(&IC_OPT_MENU, width - 11, (height - IC_OPT_MENU.height) / 2, 0, 0, text_colour, XC_NONE);
    }
    const char* text = w->text;
    if (text && text[0]) {
      if (menu_arrow || (w->kind == XW_KIND_BUTTON && (w->style & XWS_MENU))) {
        XwDrawText(FT_BUTTON, XT_LEFT, 0, 0, width - (menu_arrow ? 11 : 0), height, text, text_colour, XC_NONE);
      } else {
        // Cut to the width less 6 (XwTextTrim), then placed.
        int flags = (w->style & XWS_LEFT_TEXT) ? XT_LEFT : 0;
        XwDrawText(FT_SMALL, flags, 0, 0, width, height, text, text_colour, XC_NONE);
      }
    }
    if ((w->kind == XW_KIND_BUTTON || w->kind == XW_KIND_LABEL) && (w->style & XWS_ICON) && w->data) {
      auto* icon = static_cast<XwIcon*>(w->data);
      // An icon is centred, unless the button also has a menu arrow, which takes the right 11
      // pixels. The icon then sits 3 from the left edge.
      int ix = menu_arrow ? 3 : (width - icon->width) / 2;
      int iy = (height - icon->height) / 2;
      XwDrawIcon(icon, ix, iy, 0, 0, text_colour, XC_NONE);
    }
  }
  XwPop();
  ResetClipMask(w);
  XwDamage(top, tx, ty, width, height);
}
