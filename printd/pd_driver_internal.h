// Code shared by the printer-language drivers of the print daemon: output
// helpers over the channel, the halftoners of a page, and the black rule.
#pragma once

#include <cstdio>
#include <cstring>
#include <vector>

#include "printd/printd.h"

namespace pddrv {

inline bool ModeIs(const char* m) { return strncmp(PD_Rq.mode, m, sizeof PD_Rq.mode) == 0; }

inline int Put(const void* data, size_t n) { return P_Write(data, n); }
inline int PutText(const char* text) { return P_WriteText(text); }
inline int Putf(const char* fmt, int a, int b = 0) {
  char buf[128];
  int n = snprintf(buf, sizeof buf, fmt, a, b);
  return Put(buf, static_cast<size_t>(n));
}

// The halftoners of one page, freed with it.
struct Planes {
  HalftoneState* h[4] = {};
  Planes() = default;
  Planes(const Planes&) = delete;
  Planes& operator=(const Planes&) = delete;
  ~Planes() {
    for (HalftoneState* p : h) DT_FreeMatrix(p);
  }
};

// Where cyan, magenta and yellow would all print, black prints instead.
inline void BlackRule(uint8_t* c, uint8_t* m, uint8_t* y, uint8_t* k, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const uint8_t all = c[i] & m[i] & y[i];
    k[i] |= all;
    c[i] &= static_cast<uint8_t>(~all);
    m[i] &= static_cast<uint8_t>(~all);
    y[i] &= static_cast<uint8_t>(~all);
  }
}

// PackBits codes of n bytes into scratch (also the run-length coding of
// ESC/P2 raster data); the count of coded bytes.
inline int PackBits(const uint8_t* d, int n, std::vector<uint8_t>* scratch) {
  // A single byte before each equal pair costs two: 2n bounds every row.
  scratch->resize(2 * static_cast<size_t>(n) + 2);
  return PS_RunLengthEncode(d, scratch->data(), n, 0);
}

// One raster row "\x1b*b<n><end>" + its n bytes (HP RTL and PCL), coded
// with PackBits (method 2, "\x1b*b2M") when packed, else as they stand.
inline void AddRow(std::vector<uint8_t>* out, char end, const uint8_t* d, int n, bool packed,
                   std::vector<uint8_t>* scratch) {
  if (packed) {
    n = PackBits(d, n, scratch);
    d = scratch->data();
  }
  char head[24];
  const int hl = snprintf(head, sizeof head, "\x1b*b%d%c", n, end);
  out->insert(out->end(), head, head + hl);
  out->insert(out->end(), d, d + n);
}

// Rows are run-length coded unless the channel must announce the job's
// length before the rows are made (a network printer fed directly).
inline bool PackRows() { return PR_Ptype != 'B'; }

// Up to max lines of the page from y0 off the layout stream into into (max
// lines of Page.width pixels), unless the request was removed: the number of
// lines read, 0 at the page's end or once the request is removed, -1 when
// the stream broke.
int ReadBlock(int y0, int max, uint32_t* into);

// As ReadBlock, but the lines may stay where they arrived (the line ring of
// a layout server on this machine): *at points at them there, or at scratch
// (max lines) when they were read into it. Lines left in the ring stay the
// driver's until DoneWith passes them; blocks go in rising order, and a
// driver holds at most LS_RING_LINES / 2 lines not yet passed.
int ViewBlock(int y0, int max, uint32_t* scratch, const uint32_t** at);
// The lines before end are no longer looked at.
void DoneWith(int end);

// The page's lines in order, read off the layout stream a block at a time,
// the request's removal looked for once a block.
struct LineReader {
  static constexpr int kLines = 32;
  std::vector<uint32_t> block;
  int y0 = 0, count = 0;
  bool failed = false;  // the stream broke: the page cannot be finished
  // The pixels of line y (asked in rising order); nullptr once the request
  // is removed, or when the lines could not be read (failed).
  const uint32_t* Line(int y);
};

// Driver result for a page that the driver cannot print at all.
constexpr int kDriverError = 7;

}  // namespace pddrv
