// Option tables, fill state and status line of the drawing tools, inside the
// drawing folder.
#pragma once

#include <cstddef>

struct XwMenuItem;

extern int FillMode;              // 0 outline, 1 filled
extern XwMenuItem* DrawOptions;   // the option table whose status was shown last

// The id of the marked item of a tool's option table (0 for none).
int DW_MarkedOption(const XwMenuItem* table);
// Marks item id of the table (the menu on the screen follows).
void DW_MarkOption(XwMenuItem* table, int id);
// The status line as ShowDrawStatus shows it; 0 when no tool status was given.
int DW_StatusLine(char* line, size_t size);
// Outline state, no option table, no status (test fixtures).
void DW_OptionsReset();
