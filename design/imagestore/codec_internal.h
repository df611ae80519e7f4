// Helpers shared by the codec, the cache and the image record: the class rows
// and bounded decoding of stored data. Not for other subsystems (the sub-line
// addressing that the span writers use is in imagestore.h).
#pragma once

#include <cstring>

#include "design/imagestore/imagestore.h"
#include "zef/sublines.h"

namespace imagestore {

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

// Maps the first bytes of a file-backed block (malloc_m) into the process in
// one call, for a block about to be read (write 0) or written (write 1) from
// start to end, rather than a page at a time as it is met; nothing else
// changes.
void populate_m(void* block, size_t bytes, int write);

// Frees the expanded blocks kept for reuse (a few are kept until the cache
// is flushed or turned off).
void FreeKeptExpanded();

}  // namespace imagestore
