// GTK 3 control backend: every control is a GTK widget at its platform
// rectangle in the GtkFixed of its top-level window, the menu bar a GtkMenuBar
// in the strip above the content, pop-ups GtkMenus tracked in a nested loop.
// Toolkit-drawn controls are drawn into the backing surface by the toolkit and
// covered by an input-only GtkEventBox that takes their clicks. Texts cross
// the boundary as UTF-8. Owns the widgets of each XwCtl and XwMenuRec.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cstring>
#include <map>
#include <string>

#include "toolkit/xw_internal.h"
#include "toolkit/xwctl_internal.h"

namespace {

// The GTK side of one XwCtl, made by Create, held in c->native and freed by Destroy. outer is what
// gets placed, sized, shown and destroyed; inner is what carries text or state and may be the same
// widget, or null for a pane, which is only a click area.
struct Widget {
  GtkWidget* outer = nullptr;   // what sits in the GtkFixed
  GtkWidget* inner = nullptr;   // the control proper (entry, label, tree view ...)
  // Borrowed: the tree view holds the only lasting reference, so this is valid just as long as the
  // list widget lives.
  GtkListStore* store = nullptr;
  // Set for sliders and scroll bars only. Update tests it for null to tell whether the control has
  // a range, and the range widget owns it.
  GtkAdjustment* adjustment = nullptr;
  int first_part = 0;           // scroll bar: the part hit first while tracking
  GtkWidget* radio_off = nullptr;  // radio: the unseen partner that is on while it is off
};

struct MenuNative {
  GtkWidget* menu = nullptr;
  std::vector<GtkWidget*> items;
};

bool Updating = false;  // the toolkit, not the user, is changing a widget
// The entry that Focus last gave the keyboard to, not owned. Destroy and the session end must
// clear it, because Focus asks it for its top-level window later.
GtkWidget* FocusedEntry = nullptr;
// The menu bar now packed in each window. The pointers are borrowed, and an entry is removed by
// the bar's own "destroy" signal.
std::map<XwPlatform*, GtkWidget*> Bars;
// These three carry the result of a pop-up out of the signal handlers: OnItem writes the menu and
// position, PopupClosed ends the wait, and Popup resets them before tracking and reads them
// afterwards. They are single globals, so they hold the result of one pop-up at a time.
bool PopupDone = false;
XwMenuRec* PopupMenu = nullptr;
int PopupPosition = 0;

// The session ends: its windows took their controls and menu bars with them.
void GtkCtlEnd() {
  // Only pointers are dropped here. Destroying the widgets again would touch memory their windows
  // have already released.
  Bars.clear();
  FocusedEntry = nullptr;
  PopupDone = false;
  PopupMenu = nullptr;
  PopupPosition = 0;
}

// Silences the signal handlers while the toolkit changes a widget, since GTK emits "toggled",
// "value-changed" and the like for program changes too. The earlier value is saved before the flag
// is raised, so a guard inside another one leaves the flag up until the outer one ends.
struct UpdateGuard {
  bool saved = Updating;
  UpdateGuard() { Updating = true; }
  ~UpdateGuard() { Updating = saved; }
};

std::string Utf8(const std::string& macroman) {
  // A Mac Roman character takes at most three bytes in UTF-8, so the buffer fits the worst case
  // plus the terminator: two characters get 7 bytes.
  std::vector<char> out(macroman.size() * 3 + 1);
  XwMacRomanToUtf8(macroman.c_str(), out.data(), out.size());
  return out.data();
}

std::string MacRoman(const char* utf8) {
  if (!utf8) return {};
  // Each Mac Roman character comes from at least one UTF-8 byte, so the result is never longer
  // than the input and its length plus the terminator is enough.
  std::vector<char> out(strlen(utf8) + 1);
  XwUtf8ToMacRoman(utf8, out.data(), out.size());
  return out.data();
}

Widget* W(XwCtl* c) { return static_cast<Widget*>(c->native); }

// The container that the control's coordinates refer to, or null while the top-level window has no
// platform part yet. Create then makes no widget, and the other functions skip the control because
// its native pointer is unset.
GtkWidget* FixedOf(XwCtl* c) {
  XwWindow* top = XwTopLevel(c->owner);
  return top && top->platform ? static_cast<GtkWidget*>(top->platform->fixed) : nullptr;
}

void Compact() {
  // The style sheet applies to the whole screen, so it is installed once per process and stays in
  // place across sessions.
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  // Each widget must fit the rectangle its control record gives it: compact
  // paddings, frames drawn inside the box (an inset shadow takes no room),
  // small check marks, and sliders of scroll bars that keep a size of their
  // own (the catch-all rule would make them vanish).
  gtk_css_provider_load_from_data(
      css,
      ".xw, .xw * { min-height: 0; min-width: 0; font-size: 11px; }"
      ".xw button, button.xw { padding: 0 4px; }"
      ".xw entry, entry.xw { padding: 0 3px; border: none; border-radius: 3px;"
      "  box-shadow: inset 0 0 0 1px #b6b6b3; }"
      ".xw entry:focus, entry.xw:focus { box-shadow: inset 0 0 0 1px #3584e4; }"
      "checkbutton.xw, radiobutton.xw { padding: 0; }"
      "checkbutton.xw check, radiobutton.xw radio { min-width: 12px; min-height: 12px; margin: 0 4px 0 0; padding: 0; }"
      "scale.xw { padding: 6px 6px; }"
      ".xw scale slider, scale.xw slider { min-height: 12px; min-width: 12px; margin: -4px; }"
      ".xw scrollbar slider, scrollbar.xw slider { min-width: 8px; min-height: 8px; }",
      -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so the local one can go.
  g_object_unref(css);
}

// ---------------------------------------------------------------------------
// Signals of the controls

void OnClicked(GtkButton*, gpointer data) {
  if (!Updating) XwCtlClick(static_cast<XwCtl*>(data)->owner);
}

// Push and bevel buttons report a hit, while the pop-up button reports a click through OnClicked.
// Both stay silent under an UpdateGuard.
void OnPushed(GtkButton*, gpointer data) {
  if (!Updating) XwCtlHit(static_cast<XwCtl*>(data)->owner);
}

// Up and Down on a pop-up with the keyboard focus act on it, as on a combo
// box: they choose the entry before or after the current one (reported as a
// choice from its list), and Alt+Down, or Down on an editable one, opens the
// list. Left alone they would move the focus to the control above or below,
// so that a following Return would open that control's list instead.
gboolean OnPopupKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  const bool down = e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down;
  const bool up = e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up;
  if (!down && !up) return FALSE;
  // Only the real modifiers are kept. Caps Lock or Num Lock in the state would otherwise make a
  // plain arrow look modified.
  const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
  XwWindow* w = static_cast<XwCtl*>(data)->owner;
  // A disabled pop-up still swallows the arrow, because returning FALSE would let GTK move the
  // focus away.
  if (Updating || !w || !w->enabled) return TRUE;
  if (down && ((mods & GDK_MOD1_MASK) || (w->style & XWS_EDITABLE))) {
    XwCtlClick(w);
    return TRUE;
  }
  if (mods || (w->style & XWS_EDITABLE)) return TRUE;
  // Choices count from 1, as in Update: with entry 3 current, Down asks for 4 and Up for 2.
  XwCtlChoose(w, XwGetValue(w) + (down ? 1 : -1));
  return TRUE;
}

// Reports a left press on controls that have no click signal of their own: panes, static texts and
// read-only entries. GDK sends a double click as two plain presses plus an extra double-press
// event; the type test drops the extra one, so the toolkit gets two clicks. Returning TRUE keeps
// GTK's own handling away, so a read-only entry starts no text selection.
gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return TRUE;
  // GTK took the press, so the toolkit saw no pointer event: the control's
  // report carries the press's own screen position, where a pop-up it opens
  // (a chooser, a menu) belongs.
  Inp.root_x = static_cast<int>(e->x_root);
  Inp.root_y = static_cast<int>(e->y_root);
  XwCtlClick(static_cast<XwCtl*>(data)->owner);
  return TRUE;
}

// A GTK radio button alone in its group cannot be turned off (its group
// needs one on), and a click on one that is on does nothing: each radio has
// an unseen partner in its group that is on while the radio is off, and the
// toolkit decides which radios of a window are on.
void SetToggle(Widget* w, bool on) {
  // Turning the partner on is what turns the visible radio off, since the group allows one active
  // member. A check box has no partner and is set directly, as is a radio being turned on.
  if (!on && w->radio_off) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w->radio_off), TRUE);
  else gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w->inner), on);
}

// GTK has already flipped the widget when this runs. A difference from c->value means the user did
// it, so the toolkit gets a hit and decides; the widget is then set to whatever c->value holds
// afterwards. With value 0, a click shows on, the hit is reported, and if the value is still 0 the
// mark goes off again.
void OnToggled(GtkToggleButton* b, gpointer data) {
  if (Updating) return;
  auto* c = static_cast<XwCtl*>(data);
  if ((gtk_toggle_button_get_active(b) ? 1 : 0) != c->value) XwCtlHit(c->owner);
  UpdateGuard guard;
  SetToggle(W(c), c->value != 0);
}

// Runs before the entry's own key handling, so the toolkit can take a key first. TRUE stops the
// key here, FALSE lets the entry type or act on it. Keys for which XwGtkKeyCode gives 0 go
// straight to the entry.
gboolean OnEntryKey(GtkWidget* entry, GdkEventKey* e, gpointer data) {
  auto* c = static_cast<XwCtl*>(data);
  if (e->keyval == GDK_KEY_KP_Decimal || e->keyval == GDK_KEY_KP_Separator) {
    // The keypad's decimal key always types a point.
    int position = gtk_editable_get_position(GTK_EDITABLE(entry));
    // The insertion advances position past the new character, which the next call uses to move the
    // caret. The toolkit hears of the key after the text has changed, and TRUE keeps GTK from
    // adding the locale's own separator as well.
    gtk_editable_insert_text(GTK_EDITABLE(entry), ".", 1, &position);
    gtk_editable_set_position(GTK_EDITABLE(entry), position);
    XwCtlKey(c->owner, '.');
    return TRUE;
  }
  int key = XwGtkKeyCode(e->keyval);
  if (key && !XwCtlKey(c->owner, key)) return TRUE;
  return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  if (!Updating) XwCtlFocus(static_cast<XwCtl*>(data)->owner);
  return FALSE;
}

// Reports the loss only while the toolkit still counts this control as focused. If it has already
// moved the focus elsewhere, a late focus-out must not clear the new holder.
gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<XwCtl*>(data);
  if (!Updating && XwControlInfo(c->owner).focus) XwCtlFocus(nullptr);
  return FALSE;
}

// The drag position is reported as a whole number; the fraction GTK allows is cut off.
void OnSlider(GtkRange* range, gpointer data) {
  if (!Updating)
    XwCtlTrack(static_cast<XwCtl*>(data)->owner, XP_THUMB, static_cast<int>(gtk_range_get_value(range)));
}

// Ends tracking with the part that began it. A slider never sets first_part, so it ends as a thumb
// drag. The part is copied and cleared before the report, so the next press starts fresh. FALSE
// lets GTK finish its own handling of the release.
gboolean OnTrackEnd(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* c = static_cast<XwCtl*>(data);
  int part = W(c)->first_part ? W(c)->first_part : XP_THUMB;
  W(c)->first_part = 0;
  XwCtlTrackEnd(c->owner, part);
  return FALSE;
}

// Turns GTK's kind of scrolling into a control part and reports it with the value GTK proposes.
// Jumps and thumb drags fall under the default and count as the thumb.
gboolean OnScrollChange(GtkRange*, GtkScrollType scroll, gdouble value, gpointer data) {
  auto* c = static_cast<XwCtl*>(data);
  int part = XP_THUMB;
  switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD: case GTK_SCROLL_STEP_UP: case GTK_SCROLL_STEP_LEFT:
      part = XP_UP; break;
    case GTK_SCROLL_STEP_FORWARD: case GTK_SCROLL_STEP_DOWN: case GTK_SCROLL_STEP_RIGHT:
      part = XP_DOWN; break;
    case GTK_SCROLL_PAGE_BACKWARD: case GTK_SCROLL_PAGE_UP: case GTK_SCROLL_PAGE_LEFT:
      part = XP_PAGE_UP; break;
    case GTK_SCROLL_PAGE_FORWARD: case GTK_SCROLL_PAGE_DOWN: case GTK_SCROLL_PAGE_RIGHT:
      part = XP_PAGE_DOWN; break;
    default: break;
  }
  // Only the first change after a press sets this, so the part given to OnTrackEnd stays the one
  // the user pressed even if later changes are of another kind.
  if (!W(c)->first_part) W(c)->first_part = part;
  XwCtlTrack(c->owner, part, static_cast<int>(value));
  return TRUE;  // the toolkit sets the value it decided on
}

// Reports the row under the pointer, counted from 0, or -1 for a release below the last row. It
// acts on the release and returns FALSE, so the tree view still does its own work. GTK hands out a
// path only when a row was hit, so only then is it freed.
gboolean OnListRelease(GtkWidget* view, GdkEventButton* e, gpointer data) {
  GtkTreePath* path = nullptr;
  int row = -1;
  if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), int(e->x), int(e->y), &path, nullptr,
                                    nullptr, nullptr)) {
    row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  XwCtlListClick(static_cast<XwCtl*>(data)->owner, row);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Making and updating controls

GtkWidget* Label(const std::string& text) { return gtk_label_new(Utf8(text).c_str()); }

// Builds the widget tree for the control's kind and puts it in the window's GtkFixed. It neither
// sizes nor shows anything: Update does that through XU_GEOMETRY and XU_VISIBLE, and fills in
// titles, items and ranges too. Each signal gets c itself as its data, so the record must outlive
// the widget.
void Create(XwCtl* c) {
  GtkWidget* fixed = FixedOf(c);
  if (!fixed) return;
  XwAtSessionEnd(GtkCtlEnd);
  Compact();
  auto* w = new Widget;
  c->native = w;
  XwWindow* owner = c->owner;
  switch (c->kind) {
    case XP_PUSH:
    case XP_BEVEL:
      w->outer = w->inner = gtk_button_new_with_label("");
      g_signal_connect(w->inner, "clicked", G_CALLBACK(OnPushed), c);
      break;
    case XP_PANE:
      w->outer = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(w->outer), FALSE);
      gtk_widget_add_events(w->outer, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(w->outer, "button-press-event", G_CALLBACK(OnPress), c);
      break;
    case XP_CHECK:
    case XP_RADIO:
      w->outer = w->inner = c->kind == XP_RADIO ? gtk_radio_button_new_with_label(nullptr, "")
                                                : gtk_check_button_new_with_label("");
      if (c->kind == XP_RADIO) {
        w->radio_off = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(w->inner));
        // The partner is never put in a container, so nobody would own its floating reference.
        // Sinking it makes this record the owner until Destroy releases it.
        g_object_ref_sink(w->radio_off);
        // A new radio button starts out on. It is brought to the record's value before "toggled"
        // is connected, so this first change is not reported.
        SetToggle(w, c->value != 0);
      }
      g_signal_connect(w->inner, "toggled", G_CALLBACK(OnToggled), c);
      break;
    case XP_EDIT:
      w->outer = w->inner = gtk_entry_new();
      // An entry normally asks for room for many characters, and a GtkFixed child never gets less
      // than its minimum. One character lets a narrow field keep the width of its record.
      gtk_entry_set_width_chars(GTK_ENTRY(w->inner), 1);
      if (owner->style & XWS_READONLY) {
        gtk_editable_set_editable(GTK_EDITABLE(w->inner), FALSE);
        gtk_widget_set_can_focus(w->inner, FALSE);
        gtk_widget_add_events(w->inner, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(w->inner, "button-press-event", G_CALLBACK(OnPress), c);
      }
      g_signal_connect(w->inner, "key-press-event", G_CALLBACK(OnEntryKey), c);
      g_signal_connect(w->inner, "focus-in-event", G_CALLBACK(OnFocusIn), c);
      g_signal_connect(w->inner, "focus-out-event", G_CALLBACK(OnFocusOut), c);
      break;
    case XP_POPUP: {
      w->outer = gtk_button_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
      w->inner = gtk_label_new("");
      gtk_label_set_xalign(GTK_LABEL(w->inner), 0);
      gtk_label_set_ellipsize(GTK_LABEL(w->inner), PANGO_ELLIPSIZE_END);
      gtk_box_pack_start(GTK_BOX(box), w->inner, TRUE, TRUE, 0);
      // A small arrow: the editable combo box's button is 23 x 15.
      GtkWidget* arrow = gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_MENU);
      gtk_image_set_pixel_size(GTK_IMAGE(arrow), 10);
      gtk_box_pack_end(GTK_BOX(box), arrow, FALSE, FALSE, 0);
      gtk_container_add(GTK_CONTAINER(w->outer), box);
      g_signal_connect(w->outer, "clicked", G_CALLBACK(OnClicked), c);
      g_signal_connect(w->outer, "key-press-event", G_CALLBACK(OnPopupKey), c);
      break;
    }
    case XP_STATIC:
      w->outer = gtk_event_box_new();
      gtk_event_box_set_visible_window(GTK_EVENT_BOX(w->outer), FALSE);
      w->inner = gtk_label_new("");
      gtk_label_set_ellipsize(GTK_LABEL(w->inner), PANGO_ELLIPSIZE_END);
      gtk_container_add(GTK_CONTAINER(w->outer), w->inner);
      gtk_widget_add_events(w->outer, GDK_BUTTON_PRESS_MASK);
      g_signal_connect(w->outer, "button-press-event", G_CALLBACK(OnPress), c);
      break;
    case XP_SLIDER: {
      // The longer side gives the direction, fixed when the widget is made: 200 x 16 is
      // horizontal, 16 x 200 vertical, and a square counts as vertical.
      GtkOrientation o = owner->height < owner->width ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL;
      w->adjustment = gtk_adjustment_new(c->value, c->minimum, c->maximum, 1, 1, 0);
      w->outer = w->inner = gtk_scale_new(o, w->adjustment);
      gtk_scale_set_draw_value(GTK_SCALE(w->inner), FALSE);
      g_signal_connect(w->inner, "value-changed", G_CALLBACK(OnSlider), c);
      g_signal_connect(w->inner, "button-release-event", G_CALLBACK(OnTrackEnd), c);
      break;
    }
    case XP_SCROLLBAR: {
      GtkOrientation o = owner->height < owner->width ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL;
      // A placeholder range. The real limits need the view size and step, which Update sets.
      w->adjustment = gtk_adjustment_new(0, 0, 1, 1, 1, 0);
      w->outer = w->inner = gtk_scrollbar_new(o, w->adjustment);
      g_signal_connect(w->inner, "change-value", G_CALLBACK(OnScrollChange), c);
      g_signal_connect(w->inner, "button-release-event", G_CALLBACK(OnTrackEnd), c);
      break;
    }
    case XP_LIST: {
      w->store = gtk_list_store_new(1, G_TYPE_STRING);
      w->inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(w->store));
      // The view took its own reference, so dropping this one ties the store's life to the view's.
      g_object_unref(w->store);
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w->inner), FALSE);
      gtk_tree_view_append_column(GTK_TREE_VIEW(w->inner),
                                  gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(),
                                                                           "text", 0, nullptr));
      w->outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w->outer), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
      // A scroll bar that takes its room and always shows, not an overlay
      // indicator that appears only under the pointer.
      gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(w->outer), FALSE);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w->outer), GTK_SHADOW_IN);
      gtk_container_add(GTK_CONTAINER(w->outer), w->inner);
      g_signal_connect(w->inner, "button-release-event", G_CALLBACK(OnListRelease), c);
      break;
    }
    default:
      // Other kinds get a bare box without signals, so they can still be placed, shown and
      // destroyed like the rest.
      w->outer = gtk_event_box_new();
      break;
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(w->outer), "xw");
  gtk_fixed_put(GTK_FIXED(fixed), w->outer, c->x, c->y);
}

// Brings the widget in line with the record for the aspects named in the bits of what, and may be
// called with several at once. The guard covers it all, so none of these changes comes back as
// user input.
void Update(XwCtl* c, int what) {
  Widget* w = W(c);
  if (!w || !w->outer) return;
  UpdateGuard guard;
  XwWindow* owner = c->owner;
  if (what & XU_GEOMETRY) {
    if (GtkWidget* fixed = FixedOf(c)) gtk_fixed_move(GTK_FIXED(fixed), w->outer, c->x, c->y);
    // To GTK a request of -1 means the widget's own size, and lower numbers are refused, so an
    // empty rectangle is asked for as 1 x 1.
    gtk_widget_set_size_request(w->outer, std::max(c->width, 1), std::max(c->height, 1));
  }
  if (what & (XU_TITLE | XU_ITEMS | XU_VALUE)) {
    switch (c->kind) {
      case XP_PUSH:
      case XP_BEVEL:
        gtk_button_set_label(GTK_BUTTON(w->inner), Utf8(c->title).c_str());
        break;
      case XP_CHECK:
      case XP_RADIO:
        gtk_button_set_label(GTK_BUTTON(w->inner), Utf8(c->title).c_str());
        SetToggle(w, c->value != 0);
        break;
      case XP_EDIT:
        // Only a title change writes the text. Rewriting it on a value or item update would
        // replace what the user has typed since.
        if (what & XU_TITLE) gtk_entry_set_text(GTK_ENTRY(w->inner), Utf8(c->title).c_str());
        break;
      case XP_POPUP: {
        // The value counts from 1 with 0 for no choice. Value 3 gives index 2; value 0 wraps to
        // the largest size_t, fails the bounds test and shows an empty label. An editable pop-up
        // shows no text here either way.
        size_t index = size_t(c->value - 1);
        bool editable = owner->style & XWS_EDITABLE;
        std::string shown = !editable && index < c->items.size() ? c->items[index] : "";
        gtk_label_set_text(GTK_LABEL(w->inner), Utf8(shown).c_str());
        break;
      }
      case XP_STATIC: {
        std::string text = Utf8(c->title);
        if (c->bold) {
          // The escaping variant is needed because a title may hold markup characters: R&D must
          // show as it stands rather than break the parse.
          char* markup = g_markup_printf_escaped("<b>%s</b>", text.c_str());
          gtk_label_set_markup(GTK_LABEL(w->inner), markup);
          g_free(markup);
        } else {
          gtk_label_set_text(GTK_LABEL(w->inner), text.c_str());
        }
        // Centre wins if both bits are set, and with neither the text starts at the left.
        float x = c->align & XWS_CENTER ? 0.5f : c->align & XWS_RIGHT ? 1.0f : 0.0f;
        gtk_label_set_xalign(GTK_LABEL(w->inner), x);
        break;
      }
      case XP_LIST: {
        // The rows are refilled only when the items change, but the selection below is redone each
        // time, since clearing the store loses it.
        if (what & XU_ITEMS) {
          gtk_list_store_clear(w->store);
          for (const std::string& item : c->items)
            gtk_list_store_insert_with_values(w->store, nullptr, -1, 0, Utf8(item).c_str(), -1);
        }
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w->inner));
        gtk_tree_selection_unselect_all(selection);
        // List values count from 0, unlike the pop-up's, and a negative one leaves nothing
        // selected.
        if (c->value >= 0) {
          GtkTreePath* path = gtk_tree_path_new_from_indices(c->value, -1);
          gtk_tree_selection_select_path(selection, path);
          // Scrolling waits until the view is realized, as there is no laid-out area to scroll
          // before that.
          if (gtk_widget_get_realized(w->inner))
            gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(w->inner), path, nullptr, FALSE, 0, 0);
          gtk_tree_path_free(path);
        }
        break;
      }
      default:
        break;
    }
  }
  if ((what & (XU_RANGE | XU_VALUE)) && w->adjustment) {
    // GTK limits the value to upper minus page size, so the view size is added to the maximum.
    // With maximum 90 and view 10, upper is 100 and the value can still reach 90. A slider has
    // page size 0 and needs no such addition. Step and page are at least 1 so that arrows and page
    // clicks move.
    if (c->kind == XP_SCROLLBAR)
      gtk_adjustment_configure(w->adjustment, c->value, c->minimum, c->maximum + c->view,
                               std::max(1, static_cast<XwScrollRange*>(owner->data)->step),
                               std::max(1, c->view), c->view);
    else
      gtk_adjustment_configure(w->adjustment, c->value, c->minimum, c->maximum, 1, 1, 0);
  }
  if (what & XU_ACTIVE) {
    // An insensitive widget gets no clicks. A read-only entry therefore stays sensitive while
    // inactive, so that OnPress still hears it, but a disabled owner turns off every kind.
    bool sensitive = owner->enabled && (c->active || (owner->style & XWS_READONLY));
    gtk_widget_set_sensitive(w->outer, sensitive);
  }
  if (what & XU_VISIBLE) {
    if (c->visible)
      gtk_widget_show_all(w->outer);
    else
      gtk_widget_hide(w->outer);
  }
}

void Destroy(XwCtl* c) {
  Widget* w = W(c);
  if (!w) return;
  // Forgotten before the widget goes, so that no later Focus call works on a dead entry.
  if (w->inner == FocusedEntry) FocusedEntry = nullptr;
  if (w->outer) gtk_widget_destroy(w->outer);
  if (w->radio_off) {
    // The partner sits in no window, so destroying outer does not reach it. It is destroyed and
    // then its own reference from Create is released.
    gtk_widget_destroy(w->radio_off);
    g_object_unref(w->radio_off);
  }
  delete w;
  c->native = nullptr;
}

// Only an edit control takes the GTK focus. For null or another kind, the window's focus is
// cleared if an entry held it, so that typing stops going there. The guard keeps OnFocusIn and
// OnFocusOut from reporting the toolkit's own move back to it.
void Focus(XwCtl* c) {
  UpdateGuard guard;
  if (c && W(c) && c->kind == XP_EDIT) {
    FocusedEntry = W(c)->inner;
    gtk_widget_grab_focus(FocusedEntry);
    return;
  }
  if (FocusedEntry) {
    if (GtkWidget* top = gtk_widget_get_toplevel(FocusedEntry); GTK_IS_WINDOW(top))
      gtk_window_set_focus(GTK_WINDOW(top), nullptr);
  }
  FocusedEntry = nullptr;
}

void SelectText(XwCtl* c) {
  if (c && W(c) && c->kind == XP_EDIT) gtk_editable_select_region(GTK_EDITABLE(W(c)->inner), 0, -1);
}

// For an edit control the widget holds the newest text, so it is copied into c->title first; the
// record is thus current after each call. Other kinds return the stored title, and null gives an
// empty string.
std::string Text(XwCtl* c) {
  if (c && W(c) && c->kind == XP_EDIT) c->title = MacRoman(gtk_entry_get_text(GTK_ENTRY(W(c)->inner)));
  return c ? c->title : std::string();
}

// ---------------------------------------------------------------------------
// Menus

void PointerToInp() {
  // A menu choice reaches the toolkit without a pointer event, so the position is read from the
  // device in root coordinates. Without a seat or pointer, Inp keeps what it had.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_device_get_position(pointer, nullptr, &Inp.root_x, &Inp.root_y);
}

// Tells OnItem which entry was chosen. position counts from 1, and popup picks between recording
// the choice and running its command. The signal connection owns the object and deletes it with
// the item.
struct ItemRef {
  XwMenuRec* menu;
  int position;
  bool popup;
};

void OnItem(GtkMenuItem* item, gpointer data) {
  if (Updating) return;
  auto* ref = static_cast<ItemRef*>(data);
  // GTK turned the mark over; the table's flag decides it, and the command
  // changes that flag when it means to.
  if (GTK_IS_CHECK_MENU_ITEM(item) && size_t(ref->position) <= ref->menu->entries.size()) {
    // Setting the mark makes GTK emit "activate" again, which re-enters this function. The guard
    // makes that inner call return at once, so the choice is handled only once.
    UpdateGuard guard;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), ref->menu->entries[size_t(ref->position - 1)].checked);
  }
  // A pop-up only notes its choice here. Popup hands it to its caller after the menu has closed,
  // and no command is sent.
  if (ref->popup) {
    PopupMenu = ref->menu;
    PopupPosition = ref->position;
    return;
  }
  PointerToInp();
  XwMenuChosen(ref->menu->entries[size_t(ref->position - 1)].command);
}

void OnMenuShow(GtkWidget*, gpointer data) {
  XwMenuOpening(static_cast<XwMenuRec*>(data)->table);
}

// Copies marks, texts, greying and visibility from the table into the existing widgets; it adds or
// removes none. The loop stops at the shorter of the two lists, so entries added after the build
// have no widget yet and are passed over. Needs the guard because setting a mark activates the
// item.
void SyncItems(XwMenuRec* m) {
  auto* n = static_cast<MenuNative*>(m->native);
  if (!n) return;
  UpdateGuard guard;
  for (size_t i = 0; i < m->entries.size() && i < n->items.size(); i++) {
    const XwMenuEntry& e = m->entries[i];
    GtkWidget* item = n->items[i];
    if (!e.separator) {
      if (GTK_IS_CHECK_MENU_ITEM(item)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
      if (!e.swatch) gtk_menu_item_set_label(GTK_MENU_ITEM(item), Utf8(e.text).c_str());
    }
    gtk_widget_set_sensitive(item, !e.disabled);
    gtk_widget_set_visible(item, !e.hidden);
  }
}

GtkWidget* BuildMenu(XwMenuRec* m, bool popup);

GtkWidget* BuildItem(XwMenuRec* m, size_t i, bool popup) {
  const XwMenuEntry& e = m->entries[i];
  if (e.separator) return gtk_separator_menu_item_new();
  GtkWidget* item;
  if (e.swatch) {
    item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, XM_SWATCH_W, XM_SWATCH_H);
    guchar* px = gdk_pixbuf_get_pixels(pixbuf);
    // Rows of a pixbuf may be padded, so each row is found through the stride and not through
    // three times the width.
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < XM_SWATCH_H; y++)
      for (int x = 0; x < XM_SWATCH_W; x++) {
        // Red is in the lowest byte, then green, then blue; the top byte is ignored. 0x0000FF80
        // gives red 0x80, green 0xFF, blue 0.
        uint32_t v = e.swatch[y * XM_SWATCH_W + x];
        guchar* p = px + y * stride + x * 3;
        p[0] = v & 0xFF;
        p[1] = (v >> 8) & 0xFF;
        p[2] = (v >> 16) & 0xFF;
      }
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf), FALSE, FALSE, 0);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), Label(e.text), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else if (e.sub) {
    item = gtk_menu_item_new_with_label(Utf8(e.text).c_str());
  } else if (e.mark) {
    item = gtk_check_menu_item_new_with_label(Utf8(e.text).c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), e.radio);
  } else {
    // A plain command: no box that a choice would leave ticked.
    item = gtk_menu_item_new_with_label(Utf8(e.text).c_str());
  }
  // An item with a submenu gets no activate handler, since choosing it only opens the next level.
  // The popup flag is passed down so that choices at every depth take the same route.
  if (e.sub) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), BuildMenu(e.sub, popup));
  } else {
    auto* ref = new ItemRef{m, int(i) + 1, popup};
    g_signal_connect_data(item, "activate", G_CALLBACK(OnItem), ref,
                          [](gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); },
                          GConnectFlags(0));
  }
  return item;
}

// Builds the widgets for a menu and, through BuildItem, for its submenus, and stores them in
// native. It overwrites native, so a tree built earlier has to be dropped first, as Bar does. The
// items keep the order of the entries, which SyncItems relies on to match them by index.
GtkWidget* BuildMenu(XwMenuRec* m, bool popup) {
  auto* n = new MenuNative;
  n->menu = gtk_menu_new();
  // The record holds its own reference, so n->menu remains a valid pointer even after the bar or
  // parent item it hangs from has been destroyed.
  g_object_ref_sink(n->menu);
  m->native = n;
  for (size_t i = 0; i < m->entries.size(); i++) {
    GtkWidget* item = BuildItem(m, i, popup);
    n->items.push_back(item);
    gtk_menu_shell_append(GTK_MENU_SHELL(n->menu), item);
  }
  gtk_widget_show_all(n->menu);
  // Must follow gtk_widget_show_all, which would make hidden entries visible again.
  SyncItems(m);
  if (!popup) g_signal_connect(n->menu, "show", G_CALLBACK(OnMenuShow), m);
  return n->menu;
}

// May run after the bar has already destroyed the menu: the reference taken in BuildMenu keeps the
// object, and destroying it twice does no harm. Clearing native makes a second call do nothing.
void MenuDestroy(XwMenuRec* m) {
  auto* n = static_cast<MenuNative*>(m->native);
  if (!n) return;
  gtk_widget_destroy(n->menu);
  g_object_unref(n->menu);
  delete n;
  m->native = nullptr;
}

// Releases submenus before their parent. The depth limit also ends the walk if the tables refer to
// each other in a circle.
void DropMenuTree(XwMenuRec* m, int depth = 0) {
  if (!m || depth > XM_DEPTH_MAX) return;
  for (XwMenuEntry& e : m->entries) DropMenuTree(e.sub, depth + 1);
  MenuDestroy(m);
}

void Bar(XwWindow* window, const std::vector<XwMenuRec*>& menus) {
  XwPlatform* p = window ? window->platform : nullptr;
  if (!p || !p->box) return;
  XwAtSessionEnd(GtkCtlEnd);
  // Noted before the old bar is destroyed, because its "destroy" handler removes the entry from
  // Bars. Looked up later, every bar would seem to be the first.
  const bool first = Bars.find(p) == Bars.end();
  if (!first) gtk_widget_destroy(Bars[p]);
  GtkWidget* bar = gtk_menu_bar_new();
  for (XwMenuRec* m : menus) {
    // The menus may still hold the widgets of the bar just destroyed, or of another build, so they
    // are released before BuildMenu sets native anew.
    DropMenuTree(m);
    GtkWidget* top = gtk_menu_item_new_with_label(Utf8(m->title).c_str());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), BuildMenu(m, false));
    gtk_widget_set_sensitive(top, !m->disabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_box_pack_start(GTK_BOX(p->box), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  Bars[p] = bar;
  // The first bar takes its room above the content, which stays where it was
  // and keeps its size.
  if (first) XwB->win_bounds(p, window->x, window->y, window->width, window->height);
  // The bar goes with its window: forget it then, so that a later window at
  // the same address never finds it.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                     std::erase_if(Bars, [gone](const auto& entry) { return entry.second == gone; });
                   }),
                   nullptr);
}

void MenuUpdate(XwMenuRec* m) { SyncItems(m); }

gboolean PopupClosed(gpointer) {
  PopupDone = true;
  return G_SOURCE_REMOVE;
}

// GTK closes the menu before it activates the chosen item. Ending the wait from an idle callback
// lets OnItem run first; ending it here would make Popup return before the choice is recorded.
void OnDeactivate(GtkMenuShell*, gpointer) { g_idle_add(PopupClosed, nullptr); }

// Shows a menu at a screen position and runs the main loop until it closes. The outputs are
// written only when an entry was chosen, so the caller must set them beforehand to tell a
// dismissed menu apart. The built menu stays in top->native until MenuDestroy.
void Popup(XwMenuRec* top, int root_x, int root_y, XwMenuRec** chosen, int* position) {
  XwAtSessionEnd(GtkCtlEnd);
  GtkWidget* menu = BuildMenu(top, true);
  XwWindow* anchor = W_Start;
  GdkWindow* gdkwin = nullptr;
  if (anchor && anchor->platform && anchor->platform->native)
    gdkwin = gtk_widget_get_window(static_cast<GtkWidget*>(anchor->platform->native));
  if (!gdkwin) return;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gdkwin, &ox, &oy);
  // GTK wants the place relative to the anchor window. With the window at 420,260 on the screen, a
  // request for 500,300 becomes 80,40.
  GdkRectangle rect = {root_x - ox, root_y - oy, 1, 1};
  PopupDone = false;
  PopupMenu = nullptr;
  PopupPosition = 0;
  gulong handler = g_signal_connect(menu, "deactivate", G_CALLBACK(OnDeactivate), nullptr);
  GdkEvent* trigger = gtk_get_current_event();  // the click that asked for the menu, if any
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdkwin, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  if (trigger) gdk_event_free(trigger);
  // If GTK could not show the menu, no "deactivate" would come and the loop below would wait for
  // ever.
  if (!gtk_widget_get_visible(menu)) PopupDone = true;
  while (!PopupDone) gtk_main_iteration_do(TRUE);
  g_signal_handler_disconnect(menu, handler);
  if (PopupMenu) {
    *chosen = PopupMenu;
    *position = PopupPosition;
  }
}

// Runs a modal chooser and returns true only when a name was accepted and obtained; otherwise
// chosen is left as it was.
bool FileChooser(int kind, const char* title, const char* start_folder, const char* start_name,
                 const char* filter, std::string* chosen) {
  const GtkFileChooserAction action = kind == XW_CHOOSE_SAVE     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : kind == XW_CHOOSE_FOLDER ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                 : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = kind == XW_CHOOSE_SAVE ? "_Save" : kind == XW_CHOOSE_FOLDER ? "_Select" : "_Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The program asks about replacing a file itself.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (start_folder && *start_folder) gtk_file_chooser_set_current_folder(chooser, start_folder);
  if (kind == XW_CHOOSE_SAVE && start_name && *start_name) gtk_file_chooser_set_current_name(chooser, start_name);
  if (filter && *filter && kind != XW_CHOOSE_FOLDER) {
    GtkFileFilter* types = gtk_file_filter_new();
    gtk_file_filter_set_name(types, filter);
    std::string patterns = filter;
    size_t start = 0;
    // Splits at bars and commas and skips empty pieces. For "*.xls,*.csv" the pieces end at 5 and
    // 11, adding *.xls, *.XLS, *.csv and *.CSV; start then becomes 12, past the length of 11, and
    // the loop ends.
    while (start <= patterns.size()) {
      size_t end = patterns.find_first_of("|,", start);
      if (end == std::string::npos) end = patterns.size();
      if (end > start) {
        std::string one = patterns.substr(start, end - start);
        gtk_file_filter_add_pattern(types, one.c_str());
        // Extensions match in either case, as in the folder lists.
        for (char& c : one) c = static_cast<char>(g_ascii_toupper(c));
        gtk_file_filter_add_pattern(types, one.c_str());
      }
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, types);
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "*");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
  bool ok = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      *chosen = name;
      g_free(name);
      ok = true;
    }
  }
  // The pending events are worked off afterwards, so that the dialog is gone from the screen
  // before the caller goes on.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return ok;
}

}  // namespace

namespace {

// The slider of a scroll bar widget, in the coordinates of fixed.
void SliderOf(GtkWidget* bar, GtkWidget* fixed, XwCtlShown* out) {
  // An unmapped bar has no slider on screen, so out keeps its slider fields as they were.
  // Otherwise the slider runs from start to end along the bar and takes the bar's full thickness:
  // a vertical bar at 184,0 that is 12 wide with range 20 to 60 gives 184,20 and 12 x 40.
  if (!gtk_widget_get_mapped(bar)) return;
  int start = 0, end = 0;
  gtk_range_get_slider_range(GTK_RANGE(bar), &start, &end);
  GtkAllocation a;
  gtk_widget_get_allocation(bar, &a);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(bar, fixed, 0, 0, &x, &y)) return;
  if (gtk_orientable_get_orientation(GTK_ORIENTABLE(bar)) == GTK_ORIENTATION_VERTICAL) {
    *out = {out->x, out->y, out->width, out->height, x, y + start, a.width, end - start, out->rows_hidden};
  } else {
    *out = {out->x, out->y, out->width, out->height, x + start, y, end - start, a.height, out->rows_hidden};
  }
}

}  // namespace

// Reports where GTK really put the control, which can differ from the record's rectangle. Returns
// 0 with out zeroed if the widget does not exist or is not realized, and 1 once the rectangle is
// filled in.
int XwGtkShown(XwCtl* c, XwCtlShown* out) {
  *out = {};
  Widget* w = W(c);
  GtkWidget* fixed = FixedOf(c);
  if (!w || !w->outer || !fixed || !gtk_widget_get_realized(w->outer)) return 0;
  GtkAllocation a;
  gtk_widget_get_allocation(w->outer, &a);
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(w->outer, fixed, 0, 0, &x, &y)) return 0;
  out->x = x;
  out->y = y;
  out->width = a.width;
  out->height = a.height;
  if (c->kind == XP_SCROLLBAR) SliderOf(w->inner, fixed, out);
  if (c->kind == XP_LIST) {
    GtkWidget* bar = gtk_scrolled_window_get_vscrollbar(GTK_SCROLLED_WINDOW(w->outer));
    if (bar && gtk_widget_get_visible(bar)) SliderOf(bar, fixed, out);
    GdkRectangle view;
    gtk_tree_view_get_visible_rect(GTK_TREE_VIEW(w->inner), &view);
    int rows = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(w->store), nullptr);
    for (int i = 0; i < rows; ++i) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(i, -1);
      GdkRectangle r;
      gtk_tree_view_get_background_area(GTK_TREE_VIEW(w->inner), path, nullptr, &r);
      gtk_tree_path_free(path);
      int tx = 0, ty = 0;
      // Row areas come relative to the scrolled window content, while the visible rectangle is in
      // tree coordinates, so they are converted before comparing.
      gtk_tree_view_convert_bin_window_to_tree_coords(GTK_TREE_VIEW(w->inner), r.x, r.y, &tx, &ty);
      // A row cut off at either edge counts as hidden. With 8 rows of 18 and a view of 100 from
      // the top, row 5 spans 90 to 108, so rows 5, 6 and 7 give 3.
      if (ty < view.y || ty + r.height > view.y + view.height) out->rows_hidden++;
    }
  }
  return 1;
}

// The entries are matched by position, so their order must follow the fields of XwCtlBackend.
const XwCtlBackend XwCtlGtk = {
    "gtk", Create, Destroy, Update, Focus, SelectText, Text, Bar, MenuUpdate, MenuDestroy, Popup,
    FileChooser,
};

// Any backend name other than "gtk" selects the headless controls. The name is looked up again at
// each call.
const XwCtlBackend* XwCtlB() {
  return strcmp(XwBackendName(), "gtk") == 0 ? &XwCtlGtk : &XwCtlHeadless;
}
