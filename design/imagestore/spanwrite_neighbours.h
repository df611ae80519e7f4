// What the span writers use of their neighbours: the drawing state and the
// write function of the drawing subsystem, the screener kept in the global
// state of the shell, the spray and soft-edge buffers of the pen, and the
// compaction of the layered model. The two records below hold only the fields
// the span writers read; the owners' full records replace them when those
// subsystems land (minimal/spanwrite_minimal.cpp holds the stand-in bodies).
#pragma once

#include <cstdint>

struct EfxScreener;

// Write modes of the drawing state.
enum : uint8_t { DW_MODE_NORMAL = 0, DW_MODE_MASK = 12, DW_MODE_TEXTURE = 15 };

struct DrawState {
  uint8_t write_mode;  // DW_MODE_*
  uint8_t softness;    // 0 off
  uint8_t spray;       // 255 off, 0 automatic
  uint8_t spray_dot;   // spray dot size
  uint8_t pattern;     // 255 off, 0 automatic
  int32_t flat;        // the write function gives one result for a run of one old value
};
extern DrawState Dw;

// The write function of the current write mode: (old value without the mask
// bit, coverage 0..255, third value) -> new value without the mask bit. It may
// add colours and so grow the image's size class.
using DrawWriteFunc = uint32_t (*)(uint32_t old_value, int coverage, int third);
struct DrawProcs {
  void (*line)(int y, int x1, int x2);  // the installed line writer
  DrawWriteFunc write;
};
extern DrawProcs Draw;

struct GlobalState {
  EfxScreener* screener;  // of the current screen, opened without a geometry
};
extern GlobalState Gl;

// Spray and soft-edge buffers of the pen: one byte per image column.
uint8_t* RotateSprayBuffer();
void SetSprayBuffer(int column, int dot_size);
uint8_t* RotateShadeBuffer(int row);

// Compacts the layered model when the colour count reaches limit.
int Q_Compress(uint32_t limit);
