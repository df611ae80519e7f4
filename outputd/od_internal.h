// What the operations of the output daemon share besides outputd.h: the end
// of an operation and the row buffers they size alike.
#pragma once

#include <cstdint>
#include <vector>

#include "outputd/outputd.h"

// Opens the destination and then the source of an operation. 0; -1 with
// errno set and nothing left open when either cannot be opened.
int OD_OpenOperation(ZefFile** dest, XpfFile** src);
// Closes source and destination, removes the source intermediate and hands
// the destination on to the next operation. The error code (err, or the
// failure of the close).
int OD_EndOperation(ZefFile* dest, XpfFile* src, int err);
// The destination's colour table made by setup_4_output (4 bytes a colour).
uint8_t* OD_OutputColors();
// The source colour table (field 2) into colors (4 bytes a colour). 0, or
// the error number.
int OD_ReadColors(XpfFile* src, std::vector<uint8_t>& colors);
// True while the request's file exists (not cancelled).
bool OD_RequestExists();
// Completes a row of k run words of class b to width pixels with runs of
// index 0 (a damaged or short row); the words of the row.
int OD_PadRow(uint16_t* words, int k, int b, int64_t width);
