// Every ceiling of the image store in one place, each with its reason.
// Readers of outside bytes (mapped image files, stored sub-lines, length
// tables) check against these before they trust a count or a length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zef/sublines.h"
#include "zef/zef_limits.h"

namespace imagestore {

// Pixels of one sub-line (the stored form's, zef/sublines.h): a change
// rewrites at most this many pixels' worth of compressed data, and the longest
// stored form (3 bytes a pixel) stays within the 13 bits of the length word.
constexpr int kSubLineWidth = ZEF_SUBLINE_WIDTH;
constexpr int kSubLineShift = ZEF_SUBLINE_SHIFT;

// Low 13 bits of a length word hold the byte length of a sub-line's data; the
// line store keeps its own flags in the bits above.
constexpr uint16_t kLengthMask = ZEF_LENGTH_MASK;
constexpr uint16_t kLengthSaved = 0x2000;     // bit 13: saved in the open undo step
constexpr uint16_t kLengthNotOwned = 0x4000;  // bit 14: data lies in foreign memory
constexpr uint16_t kLengthFlags = ZEF_LENGTH_FLAGS;  // bits 13 to 15, kept by every rewrite

// Size classes: 6 to 25 bits a pixel value (index plus mask bit).
constexpr int kMinClass = ZEF_CLASS_MIN;
constexpr int kMaxClass = ZEF_CLASS_MAX;

// Buffers a sub-line is built in: 1024 one-pixel run-length words, or the raw
// 24-bit form of a full sub-line; an expanded sub-line has 10 spare bytes.
constexpr int kRunBuffer = ZEF_RUN_BUFFER;
constexpr int kRaw24Buffer = ZEF_SUBLINE_MAX_BYTES;
constexpr int kExpandedSpare = 10;

// Colour limit: pixel values of the largest class hold 24 index bits.
constexpr uint32_t kColorLimit = ZEF_MAX_COLORS;
constexpr uint32_t kColorWarning = kColorLimit - 380000;
constexpr uint32_t kColorCritical = kColorLimit - 50000;

// Colour-sized tables carry this many spare entries beyond the capacity, so
// that adding colours reallocates rarely.
constexpr uint32_t kColorSpare = 10;

// Image sides: what a native image file holds (the image-file library's
// dimension limit). It keeps every product of the line-store tables (rows x
// sub-lines) far inside 64-bit sizes and one row buffer at 4 MiB.
constexpr int32_t kMaxImageSide = 1 << 20;

// Expanded sub-line cache: at most this many sub-lines expanded at once
// (16 MiB of 32-bit values).
constexpr int kExpCacheEntries = 4096;

// Records kept in the native image file.
constexpr size_t kImageHeadBytes = 60;       // field 100
constexpr size_t kImageExtraBytes = 16548;   // field 25
constexpr int kLayerMax = 48;                // layers of one image
constexpr size_t kLayerProtBytes = 258;      // one layer protection record
constexpr int kTileMaps = 105;               // colourway tile display maps
constexpr int kAreaRecords = 32;             // floating area records
constexpr size_t kPathBytes = 511;           // path of a record's file

// Levels of one ink layer: a level is one byte of a combination, and a
// layer with fewer than two levels could print nothing (level positions
// divide by the level count less one).
constexpr int kMinLevels = 2;
constexpr int kMaxLevels = 256;
// Layer numbers the colour table panel returns for a merge or sort: each
// layer at most once, with a separator after each, and a closing separator.
constexpr int kPickEntries = 2 * kLayerMax + 2;

// Undo: the history a user can step back through, and one spare record for
// the step being recorded while twenty are kept.
constexpr int kUndoSteps = 20;
constexpr int kUndoRecords = kUndoSteps + 1;
// A sub-line record of an undo step file holds the row in 18 bits, the
// sub-line index in 8 bits and the stored length in 14 bits: edits of rows or
// sub-lines beyond them are made without undo.
constexpr int kUndoMaxRow = 1 << 18;
constexpr int kUndoMaxSub = 1 << 8;
constexpr size_t kUndoLineHeader = 8;
// A sub-line step stays in memory while it holds at most this many bytes and
// all steps kept in memory together at most kUndoMemoryTotal; beyond either
// bound it goes on in a file of its own.
constexpr size_t kUndoMemoryStep = size_t{4} << 20;
constexpr size_t kUndoMemoryTotal = size_t{48} << 20;
// Tries at a fresh exclusive temporary name before a step is given up.
constexpr int kTempNameTries = 16;

}  // namespace imagestore
