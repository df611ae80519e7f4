// Input and modal-loop services of the design application: the current event
// SH_Inp, the pointer record Mouse, the current function code, and the calls
// the tools make to wait for events, take points, regions and rectangles, draw
// in the overlay and change the cursor. Every subsystem calls these names; the
// shell answers them.
//
// The calls are made here and answered by the entries of ShellInput, which the
// shell fills at start (SH_InstallHooks). An empty entry does what a session
// without the shell would: a wait takes the interface table's next event and
// nothing else, point and region input is cancelled, the overlay and the
// cursor stay as they are, the pointer is over no image.
#pragma once

#include <cstdint>

struct XwEvent;
struct XwWindow;
struct VertexRec;  // a vertex of point input: x, y and pen size (design/drawing/drawing.h)

// ---------------------------------------------------------------------------
// Current event, pointer and function code

// The event record the event layer and the tools read and change: the
// toolkit's Inp once the program runs with the toolkit, else a record of the
// base's own that headless code and tests fill.
extern XwEvent* SH_Inp;

// The pointer: canvas position (snapped to the grid when snapping is on),
// image position, and the pixel value under it (-1 outside the canvas, the
// image or over another window; -2 while a chart colour is to be shown).
struct MouseRec {
  int32_t x, y;
  int32_t image_x, image_y;
  int64_t color;
};
extern MouseRec Mouse;

extern int32_t ActFunc;   // the current function code; 0 idle
extern int32_t FuncParm;  // parameter of the current function (area import mode)

// Makes code the current function; with post != 0 sends event 1030 to the main
// window so that the running tool returns.
void SetFunction(int code, int post);
// The current function code (19 during separation, 90 in colourways, ...).
int GetFunction();

// Current event, pointer and function code as at the program's start (SH_Inp
// on the base's own record, cleared); the entries of ShellInput stay.
void SI_Reset();

// ---------------------------------------------------------------------------
// The shell's entries

// Draws the list with the vertex being placed (DrawPolygon, DrawRect).
using VertexPreview = int (*)(VertexRec* vertices, int count, int flags);

struct ShellInputOps {
  int (*wait_event)();
  int (*event_manager)();
  void (*update_mouse_position)();
  int (*get_vertex)(VertexRec* vertices, int index, int flags, VertexPreview preview, int capacity);
  int (*get_region)(VertexRec* vertices, int* count, int flags, int capacity);
  int (*get_window)(VertexRec* rectangle);
  void (*gw_set_vertex)(VertexRec* rectangle);
  void (*gw_move)();
  void (*gw_draw)(int show);
  int (*gw_select)(int show, void (*callback)(VertexRec* rectangle));
  void (*overlay)(int op);
  void (*set_overlay_write_rect)(int x, int y, int w, int h);
  void (*set_overlay_color)();
  void (*draw_polygon)(const VertexRec* vertices, int n, int flags);
  int (*set_cursor)(int code);
  void (*set_cursor_marks)(int mode, int x, int y);
  void (*hide_window)(XwWindow* window);
};
extern ShellInputOps ShellInput;

// ---------------------------------------------------------------------------
// Event layer

// Waits for the next event for the tools and lets the application handle it
// (EventManager); returns its type (1030 when the current function was
// changed).
int WaitEvent();
// The application's handling of the current event: global keys, view keys,
// colour picking and protection, the pointer record. Returns the (possibly
// replaced) type: 1024 colour picked, 1026 protection toggled, 1031 the view
// moved, 0 consumed.
int EventManager();
void UpdateMousePosition();
// Hides a floating panel (the space key) and shows it again after four 500 ms
// ticks in a row with the pointer outside it; consumes the event.
void ZK_HideWindow(XwWindow* window);

// ---------------------------------------------------------------------------
// Point, region and rectangle input

// Places vertex index of the caller's list (capacity entries) under the
// pointer until an event ends it: 771 set (click or typed), 772 second
// button, 773 space or third button with 0x10000 (the release with 0x60000),
// 513 Tab, 777 control or option went down, 1029 a drag step with 0x40000,
// 1030 the function changed (also for an index outside the capacity), 1031
// the view moved, 1035 the fill mode changed.
int GetVertex(VertexRec* vertices, int index, int flags, VertexPreview preview, int capacity);
// A polygon or freehand region (flags 0x60000) into vertices; stops when the
// capacity is reached. The vertex count (also in *count), 0 when cancelled.
int GetRegion(VertexRec* vertices, int* count, int flags, int capacity);
// A rectangle of two vertices, normalised; 1 accepted, 0 cancelled.
int GetWindow(VertexRec* rectangle);
// The rectangle the GW_ steps edit.
void GW_SetVertex(VertexRec* rectangle);
void GW_Move();
void GW_Draw(int show);
// Drags the handle under the pointer until the button is released; 0 when
// the press was on no handle.
int GW_Select(int show, void (*callback)(VertexRec* rectangle));

// ---------------------------------------------------------------------------
// Overlay and cursor

// op 3 push a level, 4 pop it, 5 flush changed blocks to the window, 6 reset
// the level from the one below, 8 erase what was drawn, 12 clear the maps.
void Overlay(int op);
void SetOverlayWriteRect(int x, int y, int w, int h);
void SetOverlayColor();
void DrawPolygon_display(const VertexRec* vertices, int n, int flags);
// Cursor of the canvas (2 the normal cursor, 0x402 the arrow kept aside,
// 2048 back to the cursor kept aside, 16384 reapply the options).
int ZK_SetCursor(int code);
// Reference marks of the cursor: mode 0 off, 1 the fixed point (x, y), 2 the
// anchor (x, y) with the mark at the pointer's offset from it.
void ZK_SetCursorMarks(int mode, int x, int y);
