// Helpers shared by the codec, the cache and the image record: sub-line
// addressing and bounded decoding of stored data. Not for other subsystems.
#pragma once

#include <cstring>

#include "design/imagestore/imagestore.h"
#include "zef/sublines.h"

namespace imagestore {

// Byte access of the stored forms, as the image-file library codes them.
inline uint16_t load16(const uint8_t* p) { return ZEF_Load16(p); }
inline void store16(uint8_t* p, uint32_t v) { ZEF_Store16(p, v); }
inline uint32_t load24(const uint8_t* p) { return ZEF_Load24(p); }
inline void store24(uint8_t* p, uint32_t v) { ZEF_Store24(p, v); }

// Index of sub-line (y, s) in the record's per-sub-line tables.
inline size_t SubIndex(const ImageRec* rec, int y, int s) {
  return static_cast<size_t>(y) * rec->sublines + static_cast<size_t>(s);
}

inline int SubWidth(const ImageRec* rec, int s) { return rec->widths[s]; }
inline int SubLength(const ImageRec* rec, size_t i) { return rec->lengths[i] & kLengthMask; }

// The class row of Image's head (class and mask mode).
const RleSizeClass* ImageClassRow(const ImageRec* rec);
// The class row a stored sub-line is coded in: its format byte's, or the
// record's head when the record has no format bytes or the byte names no class.
const RleSizeClass* SubClassRow(const ImageRec* rec, size_t i);

// Decodes stored data of a sub-line of width w by its length (expanded, raw
// 24-bit, raw 16-bit, else run-length in cls) into exactly w values: runs past
// the width are cut, a short sub-line ends in zeros.
void DecodeStored(const uint8_t* data, int length, int w, const RleSizeClass* cls, uint32_t* out);

// Packs values in the form of cls into out; returns bytes written.
int PackValues(uint8_t* out, const uint32_t* values, int count, const RleSizeClass* cls);

// Repacks an expanded sub-line of Image into the current class (flush and
// eviction of the cache). Nothing when it is not expanded or not owned.
void RepackExpanded(int y, int s);

// Frees the expanded blocks kept for reuse (a few are kept until the cache
// is flushed or turned off).
void FreeKeptExpanded();

// Gives sub-line i of Image the new data (counted with bytes), releasing the
// old data unless not owned; keeps length bits 13 and 15 and clears bit 14.
void ReplaceSubData(size_t i, uint8_t* data, int bytes, uint8_t format);

}  // namespace imagestore
