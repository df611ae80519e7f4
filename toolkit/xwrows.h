// Copying a rectangle of a caller's pixel buffer, rows a given number of words
// apart and with no image head before it, into the current window.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies width x height colour words (0x00BBGGRR), rows stride words apart, to
// (x, y) of the current window, inside its clip; large rectangles through the
// range runner as XwPutImage does.
void XwPutImageRows(int x, int y, int width, int height, const uint32_t* pixels, size_t stride);
