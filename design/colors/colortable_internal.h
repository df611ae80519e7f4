// Private to colour editing: the colour table panel's rules (rows, scroll,
// hits, contrast marks), shared by the panel window and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Rows the panel's row tables hold: a taller panel shows no more.
constexpr int CT_MAX_ROWS = 80;

// 1 for the image types that show no panel (bilevel, greys, full colour,
// and an image without layers above 65000 colours).
int CT_Hidden();
// 1 while the layer list is shown (layers, and not the colour-choice mode).
int CT_ShowsLayers();
// Entries of the list shown (layers or colours), 0 without an image.
int CT_ListLength();
// Rows that fit a window height, at most CT_MAX_ROWS.
int CT_RowsFor(int height);
// The first row shown after clamping for a list of n entries in rows rows.
int CT_ClampStart(int n, int rows, int start);
// The list entry and column (0..4, -1 none) under a click.
int CT_HitRow(int y, int start);
int CT_HitColumn(int x);
// Black over a light swatch, white over a dark one.
uint32_t CT_ContrastColor(uint32_t colour);
// The number text of a row: index + 1 for colours, "S" for layer 0, "..." from 99.
void CT_RowNumber(int entry, int layers, char* out, size_t size);

// A drag over the rows from..to (either order) paints the first row's new
// state: protection (colours, or every level of layers), target flags, or
// the layer selection (the selected count follows).
void CT_ProtectRows(int from, int to, int protect, int layers);
void CT_TargetRows(int from, int to, int flag);
void CT_SelectRows(int from, int to, int flag);

// The panels' windows, installed by the interface library (null: none).
struct ColorPanelUi {
  void (*table)(int op);                 // ZK_ColorTable
  void (*table_scroll)();                // ColorTable_Scroll
  void (*current)(int op, int argument); // CurrentColor but 2
  void (*draw_color)(int x, int y, int w, int h, uint32_t colour);
};
extern const ColorPanelUi* COL_PanelUi;
