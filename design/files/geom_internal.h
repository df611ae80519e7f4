// Helpers shared by the whole-image writers: reading a record's rows in its
// stored form, the work file opened with a header, and the progress and error
// handling every writer ends with. Private to design/files.
#pragma once

#include <cstdint>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "zef/zef.h"

namespace geom {

// A record opened for reading its rows in the stored form of its class.
struct Source {
  ImageRec* rec = nullptr;
  const RleSizeClass* cls = nullptr;  // the class row of the record's head
  int unit = 2;                       // bytes of one stored unit: 3 for raw 24-bit, else 2
  bool old_runs = false;              // run words hold the run length itself
  bool mapped_here = false;           // MapImageFile was done by Open
};

// Maps the record when it lives in a file and flushes the edited image's
// cache. 0, or -1 with errno 12 when the record's file cannot be mapped.
int Open(ImageRec* rec, Source* src);
void Close(Source* src);

// The stored bytes of sub-line (y, s), in the class of src (Open makes sure
// of it): run words, or raw pixels.
inline const uint8_t* Sub(const Source& src, int y, int s, int* bytes) {
  const size_t i = static_cast<size_t>(y) * src.rec->sublines + static_cast<size_t>(s);
  *bytes = src.rec->lengths[i] & imagestore::kLengthMask;
  return SubData(src.rec, i);
}

// Pixels of a run word of src's class.
inline int RunLength(const Source& src, uint32_t word) {
  return static_cast<int>(word >> src.cls->bits) + 1 - (src.old_runs ? 1 : 0);
}

// The record's outline as i32 x, y pairs (2 x n_outline values).
inline int32_t* Outline(ImageRec* rec) { return reinterpret_cast<int32_t*>(rec->outline); }

// Moves a record's placement after a turn so that its pivot, else its centre,
// stays in place: pivot (px, py) became (nx, ny); the size w x h became W x H.
void KeepPlace(ImageRec* rec, int px, int py, int nx, int ny, int w, int h, int W, int H);

// Row y in the stored form of src's class: run-length words (length - 1 in
// the run bits), raw 16-bit or raw 24-bit pixels, sub-lines end to end.
// out holds at least RowCapacity bytes. Returns the units written (words or
// pixels).
int Row(const Source& src, int y, uint8_t* out);
// Bytes a row buffer for Row (and for any row of at most width pixels in
// any stored form) needs.
inline size_t RowCapacity(int width) { return static_cast<size_t>(width) * 4 + 64; }

// Row y as width 32-bit values.
void Values(const Source& src, int y, uint32_t* out);

// The pixel count a stored row of units holds.
int64_t RowPixels(const Source& src, const uint8_t* row, int units);

// Units of a stored row reversed (run words or raw pixels): mirrors it.
void Reverse(uint8_t* row, int units, int unit);

// The record's head as the native header.
XpfImageHeader Header(const ImageRec* rec);

// Opens the work file for writing and stores the header (field 100). Null on
// failure with errno set.
XpfFile* OpenWork(const char* path, const XpfImageHeader& head);
// Closes a work file: 0 when complete, else errno set and the file discarded.
int CloseWork(XpfFile** file);

// The failure path of a writer: the work file given up (the target left as
// it was) and the error reported, errno kept.
void Abandon(XpfFile* file);
// The same for a writer the user may stop: ZEF_STOPPED when the user stopped
// it, else 1.
int AbandonStoppable(XpfFile* file);

// The edited image's record as a cut-out of it keeps it: the kept size, the
// pivot moved with the cut (0, 0 when it falls outside), no shifts, no repeat
// view; every other field as it is.
ImageRec CutRecord(int left, int top, int width, int height);

// Steps the progress; true (errno 3000) when the user asked to stop.
bool Stopped(int step);

// Stored length of n pixels of value v in class cls: run words (split at the
// longest run) or raw pixels, appended at out; returns units written.
int Fill(const RleSizeClass* cls, uint32_t value, int n, uint8_t* out);

// Bytes of a unit in class cls's storage.
inline int UnitBytes(const RleSizeClass* cls) { return cls->storage == RLE_STORE_RAW24 ? 3 : 2; }

// Rows of a shape filled span by span (polygon cuts, the ring of the circular
// distortion): every row starts as the background, spans arrive in row
// order, rows without spans are written as background.
struct SpanRows {
  XpfFile* file = nullptr;
  int width = 0, height = 0;
  int row = -1;        // the row being built, -1 before the first
  uint32_t background = 0;
  std::vector<uint32_t> values;
  bool failed = false;
  int error = 0;
};
// Writes rows up to (not including) row, making row the current one.
void SpanRowsMove(SpanRows* s, int row);
// Writes the last row and the background rows after it.
void SpanRowsFinish(SpanRows* s);

// The class row of a record's head (class and mask variant).
const RleSizeClass* ClassOf(const ImageRec* rec);

}  // namespace geom

