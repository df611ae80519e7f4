// Limits of the menus, toolbars, controls and dialogs, each with its reason.
#pragma once

// Menus made for one pop-up (the top menu and its sub-menus); deeper or wider
// pop-ups show the further sub-menus as plain entries.
constexpr int XM_POPUP_MENUS = 10;
// Colour swatches of one pop-up (and of the menu bar); further colour entries
// show without a swatch.
constexpr int XM_COLOR_SWATCHES = 64;
// Sub-tables are followed at most this deep, so that a table that names
// itself cannot loop.
constexpr int XM_DEPTH_MAX = 16;
// Swatch of a colour entry.
constexpr int XM_SWATCH_W = 25;
constexpr int XM_SWATCH_H = 16;
// Number of the top menu of a pop-up; its sub-menus follow it.
constexpr int XM_POPUP_FIRST = 100;
// An edit box's text is read into this many bytes.
constexpr int XC_EDIT_TEXT_MAX = 256;
// Entries of a string list (combo box, list box, pop-up list) that are read;
// a list without its terminating none stops here.
constexpr int XC_LIST_MAX = 10000;
// Buttons of the toolkit message box (their ids are 10001 and on).
constexpr int XC_CONFIRM_BUTTONS = 20;
