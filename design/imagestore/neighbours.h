// Calls the image store makes into the colour editing, drawing, image-file
// and toolkit subsystems, as those subsystems offer them. Where a subsystem
// is not in the build yet, design/imagestore/minimal/ holds a minimal body
// for each call, one file per owner.
#pragma once

#include <cstdint>

// Colour editing
int SetColormap(int flags);
void SetMaskColormap(int first, int count);
void CurrentColor(int op, int argument);
void ZK_ColorTable(int op);

// Drawing and painting
void SetGraphicContext(int code);
void GraphicContext(int op);
void conv_convertmask();

// Image files
int SaveImage(const char* path, int mode);

// Window toolkit and message catalogue
extern char MSX[1024][64];
int XwConfirm(const char* kind, const char* title, const char* message, ...);
