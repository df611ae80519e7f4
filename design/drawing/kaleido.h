// The kaleidoscope's core, inside the drawing folder: the source rectangle
// taken from the view's index canvas, the tile mirrored four ways from it and
// the tile saved as a native image.
#pragma once

#include <cstdint>
#include <vector>

extern int dimx, dimy;  // the source rectangle in canvas pixels (50 x 50 at start)
extern int Dx, Dy;      // its upper-left corner, set by the last preview

// The source rectangle at (dx, dy) of an index canvas with rows of stride
// entries whose columns 0 .. max_x - 1 and rows 0 .. max_y - 1 show the
// image: columns past the last repeat it, rows past the last stay 0.
std::vector<uint32_t> KAL_Source(const uint32_t* canvas, int stride, int max_x, int max_y, int dx, int dy, int w,
                                 int h);
// The 2w x 2h tile: the source upper right, mirrored left to right upper
// left, turned lower left, mirrored top to bottom lower right.
std::vector<uint32_t> KAL_Tile(const std::vector<uint32_t>& source, int w, int h);
// Writes the tile of canvas rectangle (x, y, w, h) at the view's reduction
// into path (the previous file stays when the save fails); 0 when written.
int KAL_SaveTile(const char* path, int x, int y, int w, int h);
int Caleidoscopio_Save(int x, int y, int w, int h);
// The source rectangle under canvas point (px, py) of the main view (Dx, Dy
// set from it) turned into the tile; empty without an image or a canvas.
std::vector<uint32_t> KAL_Preview(int px, int py);
// The tile repeated over w x h colour words (rows of w) through the image's
// display colour map; grey without an image.
void KAL_Render(const std::vector<uint32_t>& tile, uint32_t* out, int w, int h);
// A grid choice of columns x rows cells (1..8 each) as the source size.
int KAL_SetTileSize(int columns, int rows);
// The window and its loop (installed by the interface; null: the command is
// not offered). Event 3 opens it, the others reach its handler.
extern int (*DW_KaleidoscopeWindow)(int event);
void KAL_Reset();
