// Limits of the window toolkit, each with its reason.
#pragma once

#include <cstdint>

// Saved current windows of XwPush in XStack; deeper nesting goes on in an
// overflow list, so pushes and pops always pair up.
constexpr int XW_STACK_MAX = 200;
// Window timers the programs may hold at once; a further timer is refused.
constexpr int XW_TIMER_SLOTS = 32;
// Key codes 0..529 have a key state byte.
constexpr int XW_KEYCODES = 530;
// Children slots grow in steps of this many.
constexpr int XW_CHILD_STEP = 20;
// Hit boxes: first capacity and growth step; the id is 16-bit and the count
// an i16, so a list never holds more than this many boxes.
constexpr int XW_BOX_STEP = 10;
constexpr int XW_BOX_MAX = 32000;
// Session name and title copies.
constexpr int XW_NAME_MAX = 256;
// Dash lengths: one byte each from a C string.
constexpr int XW_DASH_MAX = 128;
// Cursor table entries 0..20.
constexpr int XW_CURSORS = 21;
// Result buffers of XwTextTrim and XwTextFit (and GetFontParm's name).
constexpr int XW_TEXT_BUFFER = 200;
// Path buffer of the open-document event.
constexpr int XW_PATH_MAX = 400;
// XwGetEvent takes at most one event per this many microseconds.
constexpr int64_t XW_POLL_INTERVAL_US = 25000;
// Two presses closer than this are a double click.
constexpr int XW_DOUBLE_CLICK_MS = 220;
// Largest window side the toolkit makes a backing surface for (the 16-bit
// record fields hold it, and a surface stays below 2 GB).
constexpr int XW_SIDE_MAX = 16384;
// Largest image buffer side (checked before the size is multiplied).
constexpr int XW_IMAGE_SIDE_MAX = 32767;
// Modules that register an end for XwEndSession (menus, controls, their two
// backends, with room to spare).
constexpr int XW_SESSION_ENDS = 16;
