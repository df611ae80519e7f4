// Application shell calls used by the image store: progress, the program's
// orderly end, and the view and display operations that follow changes of the
// image. Bodies not yet built are minimal (shell_minimal.cpp).
#pragma once

#include <cstdint>

// Progress (text, total) opens a level (negative total: no stop button);
// Progress (2, value) steps it and returns 1 on a stop request; Progress (0, 0)
// closes it.
int Progress(intptr_t op, intptr_t value);
int StatusBar(intptr_t op);
void End(int code);

// View geometry
void GetRepeatXY(int* x, int* y);
int ComputeImageExtension();
int ComputeDisplayOrigin(int key);
void UpdateScrollBars();
int Rulers(int code);

// Display
int DisplayImage(int flags);
void DisplayLine(int y, const uint32_t* values);
void _GetLine(int y, int x0, int x1);
void ClearCanvas(int flag);
int Orient(int op);
