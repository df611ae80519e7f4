// Private to the drawing folder: the sliding filter window that the filter
// write modes (and the whole-image effects) drive their kernels over.
#pragma once

#include <cstdint>
#include <vector>

// A kernel fills all conv_maxlen words of the destination row: position i
// gets the window's centre pixel at i unchanged, unless i lies in
// first..last and the pixel is not protected; then it gets the filtered
// value (a colour index with the pixel's own mask bit).
using ConvKernel = void (*)(uint32_t* dst, int first, int last);

// Window state. Line k of conv_buf holds image row (centre row - om2 + k);
// line om2 is the centre row. In mode 1 a line covers image columns
// conv_xstart - om2 .. conv_xstart + conv_maxlen + om2 - 1, so position i and
// offsets (dy, dx) read conv_buf[om2 + dy][i + om2 + dx]. In mode 2 a line
// covers conv_xstart - (2 om2 + 1) .. conv_xstart + conv_maxlen + 2 om2 + 1.
extern int32_t om2, om, mdq;
extern int32_t conv_mode;  // 0 closed, 1 pen or span window, 2 whole-image window
extern int32_t conv_xstart, conv_maxlen;
extern int32_t conv_rle;   // size class of the values the lines hold
extern ConvKernel conv_func;
extern std::vector<uint32_t*> conv_buf;

// Soft edge of the pen dab being filtered: the flag (the pen softness while
// a dab runs, else 0) and the squared vertical distance of its current row.
extern int conv_soft;
extern int conv_soft_dy2;

// The filter radius of the drawing settings (1..7) into om2, om and mdq.
void setconvorder();
void conv_open(int r, int len, int y, int x, int mode);
// Moves the window from row y down to row y + 1.
void conv_update(int y);
void conv_close();
// The soft pen edge: the unfiltered value near the outline, the filtered
// one near the middle, a blend between.
int smoothed_border_val(int unfiltered, int filtered, int i);

// 1 when the value's colour is protected (the value itself or its colour
// index has a non-zero protection byte).
bool conv_protected(uint32_t v);

// Colour distances between palette entries (colour indices without the
// mask bit) and RGB triples: squared, or the sum of absolute differences.
int color_dist_index_rgb(uint32_t a, int r, int g, int b);
int color_dist_rgb_rgb(int r1, int g1, int b1, int r2, int g2, int b2);
int fastcolor_dist_index_index(uint32_t a, uint32_t b);
int fastcolor_dist_index_rgb(uint32_t a, int r, int g, int b);

// Stochastic rounding through random(): trunc(v) + 1 when the fraction
// times 2^31 - 1 exceeds the draw.
int conv_stochastic(double v);

// The palette index whose luminance is nearest the level (the first within
// 1, else the nearest; the first of equals).
uint32_t getbw(int level);
