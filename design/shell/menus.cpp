// The design application's menu bar, main toolbar, recent-files and utility
// menus, and the rules that show, enable and check their items.
#include "design/shell/shell_internal.h"
#include "design/shell/menus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/areas/areas.h"
#include "design/dodazuvezoz/dodazuvezoz.h"
#include "design/drawing/drawing.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

namespace {

// Holds the menu and toolbar tables and keeps them in step with the image, the active area and the
// preferences. Each menu table is an array ended by a record with null text, and its items carry
// integer codes that reach the command handler, MainMenuSelect by default. MainMenuInit(nullptr)
// decides which titles show, and MainMenuInit(table) refreshes the items of one table. Most flag
// changes pass through SetFlags, which updates the table first and then the menu on the screen.
// The toolbar half fills TB_Main, reports a button's state by its code and lets a tool swap in its
// own table and handler until MNU_ResetToolbar.
XwMenuItem Item(intptr_t code, int msg, uint32_t flags = 0) { return {MSX[msg], flags, code, nullptr}; }
XwMenuItem Text(intptr_t code, const char* text, uint32_t flags = 0) {
  return {text, flags, code, nullptr};
}
XwMenuItem Sub(XwMenuItem* table, int msg, uint32_t flags = 0) {
  return {MSX[msg], flags, XwSubMenu(table), nullptr};
}
// The text is empty but not null, so the loops that walk a table until a null text go past a
// separator. Its id is 0, which therefore never names a real item.
XwMenuItem Sep() { return {"", 0, 0, nullptr}; }
// The null text is what stops each table walk, so a table must end with this record.
XwMenuItem EndItem() { return {nullptr, 0, 0, nullptr}; }

constexpr uint32_t D = XM_DOTS, C = XM_CHECK_ITEM, R = XM_RADIO_ITEM, ON = XM_CHECKED,
                   H = XM_HIDDEN;

}  // namespace

// --- sub-menus
XwMenuItem RecentFiles[RECENT_FILES + 1];
XwMenuItem LoadMode[] = {Item(20, 749), Item(21, 750), Item(22, 751), Item(23, 752), EndItem()};
// The order matters here: MainMenuInit rewrites the text of the first record, and the toolbar's
// "..." button points at Mask_options + 2, so its list starts at item 46, after the show/hide item
// and the separator.
XwMenuItem Mask_options[] = {Item(45, 574), Sep(),         Item(46, 260), Item(47, 115),
                             Item(48, 307), Sep(),         Item(49, 352), EndItem()};
// The codes run parallel to the image types: type k has code 13 + k, so type 1 is item 14 and type
// 6 is item 19. CheckImageType relies on this.
XwMenuItem ImageMode[] = {Item(14, 219, C), Item(15, 147, C), Item(16, 64, C), Item(17, 347, C),
                          Item(18, 221, C), Item(19, 65, C),  EndItem()};
XwMenuItem Pen_opt[] = {Item(141, 499, R | ON), Item(142, 500, R), Item(143, 314, R), EndItem()};
XwMenuItem Line_opt[] = {Item(144, 314, R), Item(145, 175, R | ON), Item(146, 315, R),
                         Item(147, 177, R), Item(148, 316, R),      EndItem()};
XwMenuItem Rect_opt[] = {Item(149, 318, R | ON), Item(150, 319, R), Item(151, 315, R), EndItem()};
XwMenuItem Poly_opt[] = {Item(152, 439, R), Item(153, 834, R), Item(154, 440, R | ON),
                         Item(155, 321, R), Item(156, 683, R), Item(157, 835, R),
                         Item(307, 353, R), EndItem()};
XwMenuItem Arc_opt[] = {Item(158, 265, R), Item(159, 324, R), Item(160, 325, R | ON), EndItem()};
XwMenuItem Circle_opt[] = {Item(161, 265, R | ON), Item(162, 327, R), Item(163, 324, R),
                           Item(164, 328, R), EndItem()};
XwMenuItem Ellipse_opt[] = {Item(165, 330, R | ON), Item(166, 266, R), EndItem()};
XwMenuItem Spline_opt[] = {Text(308, "Catmull", R),          Text(168, "C-Spline", R),
                           Text(167, "B-Spline", R | ON),    Text(309, "B-Spline Vers. 5", R),
                           Item(169, 324, R),                EndItem()};
XwMenuItem Fill_opt[] = {Item(170, 352, R | ON), Item(171, 353, R), EndItem()};
XwMenuItem Cut_mode[] = {Item(35, 439), Item(36, 440), Item(37, 441), Item(38, 365), EndItem()};
XwMenuItem Insert_mode[] = {Item(39, 396), Item(40, 442), Item(41, 443), EndItem()};
XwMenuItem Remove_mode[] = {Item(42, 396), Item(43, 442), Item(44, 443), EndItem()};
XwMenuItem Repeat_mode[] = {Item(55, 439), Item(56, 447), EndItem()};
XwMenuItem M_Area_load_mode[] = {Item(65, 455, D), Item(66, 456, D), EndItem()};
XwMenuItem M_Area_def_mode[] = {Item(67, 439, R), Item(68, 440, R | ON), Item(69, 178, R),
                                EndItem()};
XwMenuItem M_Area_cut_mode[] = {Item(70, 439, R), Item(71, 440, R | ON), Item(72, 178, R),
                                EndItem()};
XwMenuItem M_Area_del_area[] = {Item(73, 457), Item(74, 458), EndItem()};
XwMenuItem M_Area_iconify_area[] = {Item(361, 457), Item(510, 458), EndItem()};
XwMenuItem M_Area_place_mode[] = {Item(75, 457), Item(76, 458), Item(77, 620), EndItem()};
XwMenuItem SubstMode[] = {Item(84, 314), Item(85, 465), EndItem()};
// The automatic reduction takes the text of the automatic merge (777).
XwMenuItem ColorReduction[] = {Item(86, 177), Item(87, 777, D), Item(88, 466), Item(89, 467),
                               EndItem()};
XwMenuItem FullColorReduction[] = {Item(87, 777, D), Item(98, 751), EndItem()};
XwMenuItem M_Layer_clear[] = {Item(102, 197), Item(103, 615, D), EndItem()};
XwMenuItem M_Layer_merge[] = {Item(105, 177), Item(491, 777), EndItem()};
XwMenuItem M_MonCal[] = {Item(561, 215, D), Item(562, 152, D), Item(563, 408, D), EndItem()};
XwMenuItem Windows[] = {Item(123, 740), Sep(), Item(124, 741), Item(125, 742), Sep(),
                        Item(126, 297), EndItem()};

// --- titles
// Preferences and Quit sit at the end of the File menu, where Linux users
// look for them (the toolkit has no application menu for them here).
XwMenuItem M_File[] = {Item(24, 32, D),  Sub(RecentFiles, 828, D), Item(533, 798, D),
                       Sub(LoadMode, 753, D), Item(25, 31, D), Item(26, 435, D), Sep(),
                       Item(27, 404, D), Item(28, 437), Sep(), Item(29, 104), Sep(),
                       Item(31, 27, D), Sep(), Item(11, 204, D), Sep(), Text(32, "Quit"),
                       EndItem()};
XwMenuItem M_FileDW[] = {Item(24, 32, D), Sub(RecentFiles, 828, D), Item(25, 31, D), Sep(),
                         Text(668, "New Blank Image"), Text(669, "New Head layout"), Sep(),
                         Item(11, 204, D), Sep(), Text(32, "Quit"), EndItem()};
XwMenuItem M_Properties[] = {Item(50, 70),  Item(51, 66), Item(52, 444), Item(53, 445, D),
                             Item(54, 124, D), Sub(Mask_options, 446), Sep(),
                             Sub(ImageMode, 733), EndItem()};
XwMenuItem M_Draw[] = {Sub(Pen_opt, 386),    Sub(Line_opt, 317),   Sub(Rect_opt, 320),
                       Sub(Poly_opt, 322),   Sub(Arc_opt, 326),    Sub(Circle_opt, 329),
                       Sub(Ellipse_opt, 332), Sub(Spline_opt, 333), Sub(Fill_opt, 338),
                       Item(501, 780),       Sep(),                Item(33, 438, D),
                       Item(34, 658, D),     EndItem()};
XwMenuItem M_DrawDW[] = {Sub(Pen_opt, 386),  Sub(Line_opt, 317), Sub(Rect_opt, 320),
                         Sub(Poly_opt, 322), Sub(Fill_opt, 338), EndItem()};
XwMenuItem M_Edit[] = {Item(57, 237, D),  Item(58, 235, D),        Item(59, 236, D),
                       Item(60, 448, D),  Item(61, 632, D),        Sep(),
                       Sub(Cut_mode, 449), Sub(Insert_mode, 450),  Sub(Remove_mode, 451),
                       Sep(),             Item(62, 300, D),        Item(63, 452, D),
                       Item(64, 453, D),  Sep(),                   Sub(Repeat_mode, 454),
                       EndItem()};
XwMenuItem M_Area[] = {Item(78, 31, D),   Item(136, 32, H),  Sub(M_Area_load_mode, 32),
                       Sub(M_Area_def_mode, 7), Sub(M_Area_cut_mode, 459), Item(79, 460),
                       Sub(M_Area_del_area, 115), Sub(M_Area_iconify_area, 239), Sep(),
                       Item(80, 626, D),  Sep(),             Item(81, 461),
                       Sub(M_Area_place_mode, 240), Sep(),   Item(82, 734),
                       EndItem()};
XwMenuItem M_Gray[] = {Item(83, 472, D), EndItem()};
XwMenuItem M_Color[] = {Item(90, 468, D), Item(91, 469, D), Item(92, 158, D), Sep(),
                        Sub(SubstMode, 470), Item(93, 260), Item(94, 471), Sep(),
                        Sub(ColorReduction, 167), Item(83, 472, D), Sep(), Item(95, 473),
                        EndItem()};
XwMenuItem M_FullColor[] = {Item(90, 468, D), Sep(), Item(91, 469, D),
                            Sub(FullColorReduction, 167), Item(99, 735), Sep(), Item(95, 473),
                            EndItem()};
XwMenuItem M_Layer[] = {Item(90, 468, D), Item(92, 158, D), Sep(), Item(99, 474),
                        Item(104, 115), Sub(M_Layer_clear, 8), Sub(M_Layer_merge, 475),
                        Item(106, 471), Sep(), Item(83, 472, D), Sep(), Item(95, 473),
                        Item(396, 476), EndItem()};
// Each panel's item reads as the panel's title (the colour table's is 64).
XwMenuItem M_Tools[] = {Item(107, 477, C), Item(487, 179, C), Item(109, 275, C), Item(110, 285, C),
                        Item(111, 479, C), Item(112, 480, C), Item(113, 64, C), Item(114, 482, C),
                        EndItem()};
XwMenuItem M_View[] = {Item(115, 483, C), Item(116, 70, C), Item(117, 484, C), Item(118, 486, C),
                       Item(119, 487, C), Sep(), Item(500, 788), Sep(), Item(121, 299),
                       Item(122, 431, D), EndItem()};
// Fixed items, then a separator and up to MNU_USER_COMMANDS user commands.
constexpr int kUtilityFixed = 6;
// Room for the fixed items, one separator, the user commands and the end record. Until
// MNU_ParseUtilities adds commands, the end record stands at index kUtilityFixed.
XwMenuItem M_Utilities[kUtilityFixed + 1 + MNU_USER_COMMANDS + 1] = {
    Text(564, "Files Manager", D), Text(565, "Printer Manager", D), Sep(),
    Text(567, "File recovery", D), Text(663, "Gamut file conversion", D),
    Sub(M_MonCal, 182, D), EndItem()};
// Starts empty; MainMenuInit(nullptr) has DW_ListWaveforms fill it when Gl.dodazuvezoz_mode is on.
XwMenuItem M_Waveforms[65] = {EndItem()};

// Show() uses the MNU_ title constants as indexes into this table, so the order here and those
// constants must change together. File and Draw each appear twice, and MainMenuInit(nullptr) shows
// one of each pair according to the mode.
XwMenuItem MainMenu[MNU_TITLES + 1] = {
    Sub(M_File, 1),           Sub(M_FileDW, 1),          Sub(M_Properties, 476, H),
    Sub(M_Draw, 491),         Sub(M_DrawDW, 491),        Sub(M_Edit, 494, H),
    Sub(M_Area, 422, H),      Sub(M_Gray, 147, H),       Sub(M_Color, 64, H),
    Sub(M_FullColor, 64, H),  Sub(M_Layer, 65, H),       Sub(M_Tools, 492),
    Sub(M_View, 3),           Sub(M_Utilities, 493),
    // The head-controller texts are fixed; catalogue slot 838 belongs to the
    // image-file library.
    {"Waveforms", 0, XwSubMenu(M_Waveforms), nullptr},
    EndItem()};

XwToolbarItem TB_Main[MNU_TOOLBAR_RECORDS];
// Row k of U_name and U_exec belongs to the item with code 65000 + k. The menu records point
// straight into U_name rather than holding a copy, so changing a row changes the text its item
// refers to.
char U_name[20][MNU_LABEL_SIZE];
char U_exec[20][MNU_COMMAND_SIZE];
int U_count = 0;
// TB_locked is a count, not a flag: ToolbarSelect refuses clicks while it is above 0, and
// SetToolbar and MNU_ResetToolbar lower and raise it by one.
int MenuBar_locked = 0, TB_locked = 0, Menu_state = 0;
void (*ToolbarHandler)(int code) = MainMenuSelect;
// Null while no tool has put its own toolbar in place of the main one.
XwToolbarItem* MNU_ShownToolbar = nullptr;

namespace {

// Makes MainMenuInit(nullptr) read the user's utilities file on its first call only; MNU_Reset
// sets it again.
int main_menu_first = 1;

// Sets one item's flags in its table and tells the menus on the screen.
void SetFlags(XwMenuItem* table, intptr_t id, uint32_t flags) {
  // Only the first record with this id is changed, and an id the table lacks is silently ignored.
  // MainMenuInit depends on that when it applies one set of rules to two similar tables.
  for (int p = 0; table[p].text; ++p)
    if (table[p].id == id) {
      // XM_BUILT is owned by the record, so the caller's copy of that bit is dropped and the
      // present one kept. The other flags are replaced, not merged: passing 0 also clears
      // XM_DISABLED, XM_HIDDEN and XM_CHECKED.
      const uint32_t kept = table[p].flags & XM_BUILT;
      const uint32_t want = (flags & ~XM_BUILT) | kept;
      if (table[p].flags != want) {
        table[p].flags = want;
        ShellUI_Get()->menu_item(table, id, want, nullptr);
      }
      return;
    }
}
// Changes one bit and passes the item's other flags on unchanged, which makes it the choice when
// an item's remaining flags must survive.
void Flag(XwMenuItem* table, intptr_t id, uint32_t bit, int on) {
  for (int p = 0; table[p].text; ++p)
    if (table[p].id == id) {
      SetFlags(table, id, on ? (table[p].flags | bit) : (table[p].flags & ~bit));
      return;
    }
}
void Enable(XwMenuItem* table, intptr_t id, int on) { Flag(table, id, XM_DISABLED, !on); }
// A sub-menu's entry has no code of its own: Sub() stored XwSubMenu(table) as its id, and the same
// call finds it again here.
void EnableSub(XwMenuItem* table, XwMenuItem* sub, int on) { Enable(table, XwSubMenu(sub), on); }
void Check(XwMenuItem* table, intptr_t id, int on) { Flag(table, id, XM_CHECKED, on); }
void Show(int title, int on) { Flag(MainMenu, MainMenu[title].id, XM_HIDDEN, !on); }

// The image-type items show the image's type: a menu on the screen ticks a
// chosen check item by itself, so each tick is sent again even when the
// table already holds it (a conversion refused or not built leaves no tick).
void CheckImageType(int type) {
  // Writes the flags directly instead of calling Check(), because SetFlags sends nothing when the
  // flags are unchanged. With type 3, item 16 is ticked and the other five are unticked; a type
  // outside 1 to 6 leaves no tick.
  for (int k = 1; k <= 6; ++k) {
    XwMenuItem* item = nullptr;
    for (int p = 0; ImageMode[p].text; ++p)
      if (ImageMode[p].id == 13 + k) item = &ImageMode[p];
    if (!item) continue;
    item->flags = type == k ? (item->flags | XM_CHECKED) : (item->flags & ~XM_CHECKED);
    ShellUI_Get()->menu_item(ImageMode, item->id, item->flags, nullptr);
  }
}

int HasImage() { return Image.state != IMG_STATE_NONE; }
// Layers count when the image has them, otherwise colours, so the limits of 32 and 48 in
// MainMenuInit apply to whichever the image is made of.
int ImageCount() { return Image.n_layers > 0 ? Image.n_layers : static_cast<int>(Image.ncolors); }
int AnyArea() { return Next_area > 0; }
// An area is active when the active record is not the image record.
int ActiveArea() { return GetActiveArea() != &Image; }
// 90 is also the code of an item in the colour and layer menus. While that function is current,
// that item and most of the layer commands are disabled.
int NotColourways() { return GetFunction() != 90; }

}  // namespace

// Items 123 and 124 are offered to an undocked window and 125 to a docked one; 126 is not touched.
// The flags must be set before the popup opens, and the popup's result is returned.
int WindowsMenu(int docked) {
  Enable(Windows, 123, !docked);
  Enable(Windows, 124, !docked);
  Enable(Windows, 125, docked);
  return ShellUI_Get()->popup_menu(Windows);
}

// Reads lines of the form name|command into U_name and U_exec and appends one menu item for each.
// The bytes need no terminating zero because each scan is bounded by size. Calling it again
// replaces the earlier commands, and the result is the number accepted.
int MNU_ParseUtilities(const char* bytes, long size) {
  U_count = 0;
  if (!bytes || size <= 0) {
    // No file or an empty one: the menu keeps only its fixed items.
    M_Utilities[kUtilityFixed] = EndItem();
    return 0;
  }
  int slot = kUtilityFixed;
  // Placed before it is known whether any command follows; the step back after the loop removes it
  // if none does.
  M_Utilities[slot++] = Sep();
  long at = 0;
  while (at < size && U_count < MNU_USER_COMMANDS) {
    long end = at;
    while (end < size && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    long line_end = end;
    // Only the part that is parsed gets cut. The scan goes on from the true end of the line, so
    // the tail of a long line is not taken for a new one.
    if (line_end - at > 99) line_end = at + 99;  // lines are at most 99 characters
    const char* line = bytes + at;
    const long length = line_end - at;
    const char* bar = static_cast<const char*>(std::memchr(line, '|', static_cast<size_t>(length)));
    // Both sides of the bar must be non-empty, and a zero byte rejects the line because the "%.*s"
    // copies below would stop at it. For "Calc|xcalc" the length is 10 and the bar is at 4, which
    // gives a label of 4 characters and a command of 5.
    if (bar && bar > line && bar + 1 < line + length && std::memchr(line, 0, static_cast<size_t>(length)) == nullptr) {
      const long label_length = bar - line;
      const long command_length = line + length - (bar + 1);
      std::snprintf(U_name[U_count], MNU_LABEL_SIZE, "%.*s", static_cast<int>(label_length), line);
      std::snprintf(U_exec[U_count], MNU_COMMAND_SIZE, "%.*s", static_cast<int>(command_length),
                    bar + 1);
      // Uses U_count before it is raised, so the first command gets code 65000 and row 0. Rejected
      // lines take no code, and the numbering stays without gaps.
      M_Utilities[slot++] = Text(65000 + U_count, U_name[U_count]);
      ++U_count;
    }
    // Skips a whole run of line ends, so CR LF pairs and blank lines produce no empty entries.
    at = end;
    while (at < size && (bytes[at] == '\n' || bytes[at] == '\r')) ++at;
  }
  // The slot returns to kUtilityFixed, and the end record then overwrites the separator.
  if (U_count == 0) --slot;  // no command: no separator either
  M_Utilities[slot] = EndItem();
  return U_count;
}

// Rewrites the fixed set of RECENT_FILES records from RecentFilesList, giving place i the code 642
// + i. The names point into the list's own strings, so this has to run again after the list
// changes.
void MNU_BuildRecentFiles() {
  int n = 0;
  for (int i = 0; i < RECENT_FILES; ++i) {
    const char* path = RecentFilesList[i];
    // The first empty path ends the list. Since the loop stops rather than skips, n equals i
    // throughout and the places from n on are the ones hidden below.
    if (!path[0]) break;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // A path that ends in a slash gives an empty name and stops the list there, so the files after
    // it are hidden too.
    if (!*name) break;  // an item with no text would end the table
    // The first record keeps its built mark and the menu made from it, so
    // that the menu on the screen follows the list.
    const uint32_t keep = RecentFiles[n].flags & XM_BUILT;
    void* const built = RecentFiles[n].menu;
    // Assigning the whole record clears its flags and menu pointer, which is why both are saved
    // above and put back below.
    RecentFiles[n] = Text(642 + i, name);
    RecentFiles[n].flags = keep;
    RecentFiles[n].menu = built;
    ShellUI_Get()->menu_item(RecentFiles, 642 + i, keep, name);
    ++n;
  }
  // Places without a file stay as hidden items, so that the menu on the
  // screen keeps its entries.
  for (int i = n; i < RECENT_FILES; ++i) {
    const uint32_t keep = RecentFiles[i].flags & XM_BUILT;
    void* const built = RecentFiles[i].menu;
    // The text is a single space because a null one would end the table here and cut off the
    // places after it.
    RecentFiles[i] = Text(642 + i, " ", XM_HIDDEN | keep);
    RecentFiles[i].menu = built;
    ShellUI_Get()->menu_item(RecentFiles, 642 + i, XM_HIDDEN | keep, " ");
  }
  RecentFiles[RECENT_FILES] = EndItem();
}

// With a null table it settles which titles the bar shows; with a table it refreshes that menu's
// items from the present state. A table without a branch below is left unchanged.
void MainMenuInit(XwMenuItem* table) {
  const int image = HasImage();
  const int type = Image.image_type;
  const int no_areas = !AnyArea();
  const int active = ActiveArea();
  const int count = ImageCount();
  const int no_cw = Image.n_colorways == 0;
  if (!table) {
    if (main_menu_first) {
      main_menu_first = 0;
      char bytes[12 * 100 + 2048];
      const long got = SH_ReadUserFile("UtilityMenu.txt", bytes, sizeof bytes);
      if (got > 0) MNU_ParseUtilities(bytes, got);
    }
    // A null text means the list was never built. After one build even an empty list leaves hidden
    // items with text, so this runs once and later changes need their own call to
    // MNU_BuildRecentFiles.
    if (RecentFiles[0].text == nullptr) MNU_BuildRecentFiles();
    Show(MNU_PROPERTIES, image);
    Show(MNU_EDIT, image);
    Show(MNU_AREA, image);
    Show(MNU_GRAY, image && (type == IMG_TYPE_BILEVEL || type == IMG_TYPE_GREYS));
    Show(MNU_COLOR, image && type == IMG_TYPE_INDEXED);
    Show(MNU_FULLCOLOR, image && type == IMG_TYPE_FULLCOLOR);
    Show(MNU_LAYER, image && (type == IMG_TYPE_CMYK || type == IMG_TYPE_LAYERED));
    const int area_modes = type == IMG_TYPE_INDEXED || type == IMG_TYPE_LAYERED;
    // The Area menu has two load entries and shows exactly one: the sub-menu for indexed and
    // layered images, the plain item 136 for the other types.
    Flag(M_Area, 136, XM_HIDDEN, area_modes);
    Flag(M_Area, XwSubMenu(M_Area_load_mode), XM_HIDDEN, !area_modes);
    if (Gl.dodazuvezoz_mode) {
      DW_ListWaveforms(M_Waveforms, 65200);
      // Runs over every title and so overrides the choices made above; it has to come after them.
      for (int t = 0; t < MNU_TITLES; ++t)
        Show(t, t == MNU_FILE_DW || t == MNU_DRAW_DW || t == MNU_WAVEFORMS);
    } else {
      // These titles are set explicitly because an earlier call in the other mode may have hidden
      // them.
      Show(MNU_FILE, 1);
      Show(MNU_DRAW, 1);
      Show(MNU_TOOLS, 1);
      Show(MNU_VIEW, 1);
      Show(MNU_UTILITIES, 1);
      Show(MNU_FILE_DW, 0);
      Show(MNU_DRAW_DW, 0);
      Show(MNU_WAVEFORMS, 0);
    }
    Menu(1);
    return;
  }
  if (table == M_File || table == M_FileDW) {
    // This replaces all the item's flags, its disabled bit included, so it must come before the
    // Enable call for item 28. M_FileDW has no items 28, 29 or 31, and those calls do nothing for
    // it.
    SetFlags(table, 28, Image.n_layers > 0 ? XM_DOTS : 0);
    Enable(table, 25, image);
    Enable(table, 28, image);
    Enable(table, 31, image);
    EnableSub(M_Properties, ImageMode, image);
    Enable(table, 29, 1);
  } else if (table == M_Properties) {
    // The image-type sub-menu lies here: it follows the image whichever menu
    // was opened last, so that a design loaded since offers it at once.
    EnableSub(M_Properties, ImageMode, image);
    Enable(table, 51, no_areas);
    EnableSub(table, Mask_options, Image.mask_mode != 0);
    XwMenuItem& first = Mask_options[0];
    // The first item's wording follows the mask mode: text 574 below 2, text 621 at 2. The new
    // text is sent directly because SetFlags passes no text to the screen.
    first.text = MSX[Image.mask_mode < 2 ? 574 : 621];
    ShellUI_Get()->menu_item(Mask_options, 45, first.flags, first.text);
    CheckImageType(type);
    // A type cannot be converted to itself. Type 3 also needs fewer than 65000 colours, and item
    // 19 is not changed here.
    Enable(ImageMode, 14, type != 1);
    Enable(ImageMode, 15, type != 2);
    Enable(ImageMode, 16, type != 3 && Image.ncolors < 65000);
    Enable(ImageMode, 17, type != 4);
    Enable(ImageMode, 18, type != 5);
  } else if (table == ImageMode) {
    CheckImageType(type);
  } else if (table == M_Draw || table == M_DrawDW) {
    XwMenuItem* subs[] = {Pen_opt, Line_opt, Rect_opt, Poly_opt, Arc_opt,
                          Circle_opt, Ellipse_opt, Spline_opt, Fill_opt};
    // The sub-menus are listed in the order of the draw functions 127 to 135, so position i stands
    // for function 127 + i; Pen_opt is 127 and Fill_opt is 135. M_DrawDW lacks some of them, and
    // those calls have no effect.
    for (int i = 0; i < 9; ++i) EnableSub(table, subs[i], IsValidDrawFunc(127 + i));
    Enable(table, 34, image);
  } else if (table == M_Edit) {
    for (XwMenuItem* sub : {Cut_mode, Insert_mode, Remove_mode, Repeat_mode})
      EnableSub(table, sub, !active);
    // At 32 colours or layers, items 62 and 64 are disabled, while 63 has no such limit and
    // depends only on the type, the active area and the colourways.
    Enable(table, 62, count < 32 && !active && no_cw);
    Enable(table, 63, (type == 1 || type == 2 || type == 3) && !active && no_cw);
    Enable(table, 64, count < 32 && type == 3 && !active && no_cw);
  } else if (table == M_Area) {
    for (int code : {78, 79, 81, 82}) Enable(table, code, active);
    EnableSub(table, M_Area_place_mode, active);
    Enable(table, 80, active && type != 1 && type != 2);
    Enable(M_Area_del_area, 73, active);
    // Item 73 needs an active area, but 74 only needs some area to exist.
    Enable(M_Area_del_area, 74, !no_areas);
    EnableSub(table, M_Area_cut_mode, 1);
    EnableSub(table, M_Area_def_mode, 1);
  } else if (table == M_Color) {
    Enable(table, 90, count < 48 && no_areas && NotColourways());
    for (int code : {91, 92, 93}) Enable(table, code, no_cw);
    EnableSub(table, SubstMode, no_cw);
    for (int code : {94, 83, 95}) Enable(table, code, no_areas);
    EnableSub(table, ColorReduction, no_cw && no_areas);
  } else if (table == M_Layer) {
    Enable(table, 90, type != 5 && count < 48 && NotColourways());
    Enable(table, 92, no_cw && no_areas);
    Enable(table, 99, no_areas && Image.n_layers < 48 && NotColourways());
    EnableSub(table, M_Layer_clear, no_areas && NotColourways());
    EnableSub(table, M_Layer_merge, no_areas && NotColourways());
    Enable(table, 396, no_areas && Dw.current_layer != 0 && NotColourways());
    int selected = 0;
    // Starts at 1, so a selection of layer 0 alone does not enable item 104. The second bound
    // keeps the index inside Dw.selected when the image has more layers than it holds.
    for (int l = 1; l < Image.n_layers && l < static_cast<int>(sizeof Dw.selected); ++l)
      if (Dw.selected[l]) selected = 1;
    Enable(table, 104, no_areas && selected);
  } else if (table == M_Tools) {
    Check(table, 107, Cfg.win_coords.open);
    Check(table, 487, Cfg.win_atlas.open);
    Check(table, 109, Cfg.win_chart.open);
    Check(table, 110, Cfg.win_current_color.open);
    Check(table, 111, Cfg.win_navigator.open);
    Check(table, 112, Cfg.win_screen_panel.open);
    Check(table, 113, Cfg.win_color_table.open);
    Check(table, 114, Cfg.win_graphic_context.open);
  } else if (table == M_View) {
    Check(table, 115, Gl.repeat_frame_on);
    Check(table, 116, Gl.pivot_mark_on);
    Check(table, 117, (Cfg.flags & PREFS_RULERS) != 0);
    Check(table, 118, (Cfg.flags & PREFS_SCROLLBARS) != 0);
    Check(table, 119, (Cfg.flags & PREFS_FULLSCREEN) != 0);
    Enable(table, 122, image);
  }
}

// ---------------------------------------------------------------------------
// Toolbar

namespace {

// Buttons of a fixed width keep the toolbar within a 1000-pixel window.
constexpr uint32_t kButtonWidth = 24;
XwToolbarItem Tool(int code, const char* text, uint32_t kind = XTB_TEXT) {
  return {XTB_KIND(kind) | kButtonWidth, text, code, nullptr};
}
XwToolbarItem Space() { return {XTB_KIND(XTB_SPACE) | 6, nullptr, 0, nullptr}; }

}  // namespace

// Zeroes the whole table first, so the records after the last one copied have a zero word, the
// mark at which the copy loop below stops reading its source table.
void MNU_BuildToolbar() {
  std::memset(TB_Main, 0, sizeof TB_Main);
  if (Gl.dodazuvezoz_mode) {
    int n = 0;
    // Stops one record short of the table's size so that a zeroed end record remains.
    for (const XwToolbarItem* t = TB_DodaZuvezoz; t && t->word && n < MNU_TOOLBAR_RECORDS - 1; ++t)
      TB_Main[n++] = *t;
    return;
  }
  // Short text buttons stand in for the icon set, which comes with the
  // drawing subsystem's icons.
  const XwToolbarItem items[] = {
      Tool(24, "Op"), Tool(25, "Sv"), Tool(29, "Pr"), Space(), Space(),
      Tool(137, "Un"), Tool(138, "Re"), Space(), Space(),
      Tool(140, "Rp"), Tool(54, "", XTB_OPTION),
      {XTB_KIND(XTB_TEXT) | XTB_OVERLAP | kButtonWidth, "Mk", 45, nullptr},
      {XTB_KIND(XTB_TEXT) | kButtonWidth, "...", 180, Mask_options + 2},
      Tool(139, "Gr"), Tool(53, "", XTB_OPTION), Tool(50, "Pv"), Space(), Space(),
      Tool(127, "Pn"), Tool(128, "Ln"), Tool(129, "Rc"), Tool(130, "Py"),
      Tool(131, "Ar"), Tool(132, "Ci"), Tool(133, "El"), Tool(134, "Cv"),
      Tool(135, "Fi"), Tool(501, "Tx"), Space(), Tool(172, "Fd"), Space(), Space(),
      Tool(57, "Rl"), Tool(58, "Ro"), Tool(59, "Rs"), Tool(60, "Mi"), Space(),
      Tool(173, "Ct"), Tool(174, "In"), Tool(175, "Rm"), Space(), Space(),
      Tool(176, "LA"), Tool(177, "L1"), Tool(178, "L2"),
  };
  // The strict comparison leaves at least one zeroed record after the copied buttons.
  static_assert(sizeof items / sizeof items[0] < MNU_TOOLBAR_RECORDS);
  int n = 0;
  for (const XwToolbarItem& item : items) TB_Main[n++] = item;
}

// 0 means the button cannot be used and 1 that it can; 2 marks it as on. Some cases add the two
// parts, so 3 is possible. A code not listed here counts as usable.
int MNU_ToolbarState(int code) {
  const int image = HasImage() ? 1 : 0;
  const int current = GetFunction();
  switch (code) {
    case 24: return current == 24 ? 2 : 1;
    case 25: case 54: case 180: case 53: case 50: case 57: case 58: case 59: case 60:
      return image;
    case 29: return 1;
    case 137: return image && Gl.undo_steps > 0;
    case 138: return image && Gl.redo_steps > 0;
    case 140: return Image.repeat_view >= 1 ? 2 : image;
    case 45:
      if (Image.mask_mode >= 2) return 2;
      return image && Image.mask_mode != 0 ? 1 : 0;
    case 139: {
      if (!image) return 0;
      // The extra record may be absent, in which case the grid counts as not snapping and the
      // state is 1.
      const int snapping = Image.extra ? (Image.extra->grid_flags & 1) : 0;
      return 1 + snapping;
    }
    case 127: case 128: case 129: case 130: case 131: case 132: case 133: case 134: case 135:
    case 501:
      if (current == code) return 2;
      return image && IsValidDrawFunc(code) ? 1 : 0;
    case 172: return image * GetFillMode();
    // The ranges are the item codes of Cut_mode, Insert_mode and Remove_mode. With function 36
    // current, an image with no areas gives 1 + 2 = 3, and one with areas gives 0 + 2 = 2.
    case 173: return (image && !AnyArea()) + (current >= 35 && current <= 38 ? 2 : 0);
    case 174: return image + (current >= 39 && current <= 41 ? 2 : 0);
    case 175: return image + (current >= 42 && current <= 44 ? 2 : 0);
    case 176: return current == 136 ? 2 : image;
    case 177: case 178: return current == code ? 2 : image;
    case 179: {
      const int t = Image.image_type;
      return (ActiveArea() && t != 1 && t != 4 && t != 5) + 2 * (Cfg.win_transparency.open != 0);
    }
  }
  return 1;
}

// While the toolbar is locked, the click is turned into an event of 0, -1 and the handler is not
// called. Otherwise the code goes to whichever handler is installed and is also returned.
int ToolbarSelect(int code) {
  if (TB_locked > 0) {
    ShellUI_Get()->set_event(0, -1);
    return 0;
  }
  if (ToolbarHandler) ToolbarHandler(code);
  return code;
}

namespace {
int toolbar_unlocked = 0;  // the lock of the menu titles taken off a tool's toolbar
}

// Puts a tool's toolbar and handler in place; a null table goes back to the main one. The table is
// kept by pointer, so it must stay valid while it is shown.
void SetToolbar(XwToolbarItem* table, void (*handler)(int code)) {
  if (!table) {
    MNU_ResetToolbar();
    return;
  }
  // A tool locks the menu titles before it shows its toolbar; its own
  // toolbar keeps working.
  if (TB_locked > 0 && !toolbar_unlocked) {
    // Taken off once only, however many toolbars a tool shows in turn. From a count of 1, the
    // first call gives 0, a second leaves it at 0, and MNU_ResetToolbar brings it back to 1.
    --TB_locked;
    toolbar_unlocked = 1;
  }
  MNU_ShownToolbar = table;
  ToolbarHandler = handler;
  ToolBar(12);
}

void MNU_ResetToolbar() {
  // Remembered before the pointer is cleared, so that ToolBar(12) runs only when a tool's toolbar
  // was really in place; ToolBar(6) runs either way.
  const bool was_shown = MNU_ShownToolbar != nullptr;
  MNU_ShownToolbar = nullptr;
  ToolbarHandler = MainMenuSelect;
  if (toolbar_unlocked) ++TB_locked;  // the menus' unlock takes it off again
  toolbar_unlocked = 0;
  if (was_shown) ToolBar(12);
  ToolBar(6);
}

// ---------------------------------------------------------------------------
// Language

namespace {
// The position in this list is the language number that SetLanguage receives, so new languages
// belong at the end.
const char* const kLanguageSuffixes[] = {".eng", ".ita", ".deu", ".fra", ".spa", ".por", ".slo"};
}

const char* MNU_LanguageSuffix(int n) {
  if (n < 0 || n >= static_cast<int>(sizeof kLanguageSuffixes / sizeof kLanguageSuffixes[0]))
    return nullptr;
  return kLanguageSuffixes[n];
}

// Copies the chosen language's catalogue into the user's folder under the fixed name zk-msgs. The
// texts already loaded stay in use, hence the message about restarting. An unknown number, a path
// that does not fit or a failed read ends without writing anything.
void SetLanguage(int n) {
  const char* suffix = MNU_LanguageSuffix(n);
  if (!suffix) return;
  char path[1024];
  const int length = std::snprintf(path, sizeof path, "%s/locales/zk-msgs%s",
                                   OS_GetPathName(OS_PATH_RESOURCES), suffix);
  if (length <= 0 || length >= static_cast<int>(sizeof path)) return;
  constexpr size_t kMax = 65536;
  char* bytes = static_cast<char*>(std::malloc(kMax));
  if (!bytes) return;
  long got = -1;
  FILE* f = std::fopen(path, "rb");
  if (f) {
    got = static_cast<long>(std::fread(bytes, 1, kMax, f));
    std::fclose(f);
  }
  // Written into the user's own folder, where the loader looks first; the
  // installation stays as it is.
  const int written = got > 0 && SH_WriteUserFile("zk-msgs", bytes, static_cast<size_t>(got));
  std::free(bytes);
  if (written) Confirm("i", "Restart to apply changes", "OK", nullptr);
}

// Returns the locks, handler and user commands to their starting values. The menu tables
// themselves are not rebuilt here; setting main_menu_first makes the next MainMenuInit(nullptr)
// read the utilities file again.
void MNU_Reset() {
  std::memset(U_name, 0, sizeof U_name);
  std::memset(U_exec, 0, sizeof U_exec);
  U_count = 0;
  MenuBar_locked = TB_locked = Menu_state = 0;
  ToolbarHandler = MainMenuSelect;
  MNU_ShownToolbar = nullptr;
  toolbar_unlocked = 0;
  main_menu_first = 1;
}
