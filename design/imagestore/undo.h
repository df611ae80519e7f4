// Undo and redo: up to twenty steps back and as many forward. A step records
// what an edit destroys: the sub-lines a tool changes (each saved once, just
// before its first change), a copy of the colour table, the whole image as a
// native file, or the combination table of a layered image.
#pragma once

#include <cstdint>

#include "design/imagestore/imagestore.h"

// Step kinds.
enum : int32_t {
  U_NONE = 0,
  U_LINES = 1,     // changed sub-lines, in a temporary file
  U_COLORS = 3,    // the colour table, in memory
  U_IMAGE = 4,     // the whole image, a native file
  U_COMBOS = 5,    // the combination table of a layered image, a temporary file
};

// One step. Kept in memory only; the path is wider than the 80 characters a
// temporary name was once limited to, so that deep temporary folders work.
struct UndoRec {
  int32_t kind;
  int32_t saved;                        // sub-line records written (U_LINES)
  char path[imagestore::kPathBytes + 1];  // the step's file (U_LINES, U_IMAGE, U_COMBOS)
  ColorEntry* colors;                   // the colour table copy (U_COLORS), owned
  uint32_t ncolors;                     // entries in colors (U_COLORS); rows in the file (U_COMBOS)
  int16_t n_layers;                     // layer count the combination file was written with
  int64_t bytes;                        // bytes written into the file (or memory) so far
  uint8_t* memory;                      // the records of a U_LINES step kept in memory (no path), owned
  int64_t capacity;                     // bytes allocated at memory
};

// One sub-line record of a U_LINES file, little-endian, followed by the
// stored bytes of the sub-line exactly as the line store held them.
struct UndoLineHeader {
  uint32_t row_length;  // bits 0-17 row; bits 18-31 stored byte length
  uint32_t sub_format;  // bits 0-7 sub-line; bits 8-13 size class; bit 14 mask variant
};
static_assert(sizeof(UndoLineHeader) == imagestore::kUndoLineHeader);

extern UndoRec L_Undo[imagestore::kUndoRecords];
extern UndoRec L_Redo[imagestore::kUndoRecords];
// The undo and redo counts (0..20) that the toolbar and the status bar show.
extern uint8_t UndoCount;
extern uint8_t RedoCount;
// Whole-image undo (a preference): 0 makes whole-image steps record nothing.
extern uint8_t UndoWholeImage;
// Bytes a sub-line step may hold in memory before it goes to a file
// (imagestore::kUndoMemoryStep unless changed; 0 writes every step to a file).
extern size_t U_MemoryBound;

void U_Init();
// Opens a step of the given kind (U_*), dropping every redo step and, when
// twenty are kept, the oldest undo step.
void U_Start(int kind);
// Saves sub-line (row, sub) into the open sub-line step once per step; with
// release 1 then frees its owned data. 0 when the step had to be abandoned.
int U_StoreImage(int row, int sub, int release);
// Watches the sub-lines handed to U_StoreImage (called first, with the
// sub-line as it is before the change); null stops watching.
using UStoreObserver = void (*)(int row, int sub);
void U_SetStoreObserver(UStoreObserver observer);
// Writes a record of sub-line (row, sub) packed from the caller's 8-byte pen
// cells (value first) in the current class. 0 when the step was abandoned.
int U_StoreACB(int row, int sub, const void* cells);
// Copies the stored bytes of sub-line (row, sub) into out (room for
// kRaw24Buffer bytes) with their format byte, when the line store holds it
// packed (not as expanded values); the byte count, or -1.
int U_CopyPacked(int row, int sub, uint8_t* out, uint8_t* format);
// Writes a record of sub-line (row, sub) from stored bytes of the given
// format (as U_CopyPacked or RLE_pack32 made them). 0 when the step was
// abandoned.
int U_StorePacked(int row, int sub, const uint8_t* data, int length, uint8_t format);
// Between U_BatchBegin and U_BatchEnd the records of the open sub-line step
// are gathered in memory and written together by U_BatchEnd (dropping the
// oldest steps while the disk is too full); U_BatchEnd gives 0 when the step
// had to be abandoned.
void U_BatchBegin();
int U_BatchEnd();
void U_Stop();
// Records the whole image as a step.
void U_Save();
// Drops the oldest step of a stack.
void U_Free(UndoRec* stack, uint8_t* count);
void U_Reset();
void Undo();
void Redo();
