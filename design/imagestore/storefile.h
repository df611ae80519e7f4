// The edited image as a native file: its standard fields and its rows written
// into a file of the image-file library, and read back into the store. The
// image files (opening, saving, the whole-image commands' reload) and the
// whole-image undo steps write and read designs through these alone.
#pragma once

#include <cstdint>

#include "design/imagestore/imagestore.h"
#include "zef/zef.h"

// Rows read so far + 1 while a load or reload reads rows; 0 otherwise. The
// display shows only the rows read while it is non-zero.
extern uint32_t Loaded_lines;

// Writes the standard fields of an image record (head, colour table, extra
// block, text boxes, layers, combinations, then colour groups with their
// colourways or the colourways alone) into a native file open for writing.
// 0 when all were written, 1 at the first that failed (errno set).
int XPFWriteFields(XpfFile* file, const ImageRec* rec);

// Writes a whole design into the file at path (open mode "w", or "wp" for a
// file readable by its owner only): rec's fields, outline and separation
// block, then Image's rows in the current size class, with a step of the
// progress for each row. The file at path is replaced only when all was
// written. 0, or -1 with errno set.
int SF_WriteDesign(const char* path, const char* open_mode, const ImageRec* rec);

// The fields of a native file, read ahead of any change to the image; what
// is not taken is freed with the record.
struct SfFields {
  XpfImageHeader head{};
  void* colors = nullptr;
  int n_colors = 0;
  void* extra = nullptr;
  void* text_boxes = nullptr;
  int n_text_boxes = 0;
  void* layers = nullptr;
  int n_layers = 0;
  void* colorways = nullptr;
  int n_colorways = 0;
  int colorway_field = XPF_FIELD_COLORWAYS;
  void* outline = nullptr;
  int n_outline = 0;
  void* sep_block = nullptr;
  void* groups = nullptr;
  int n_groups = 0;
  uint8_t* combinations = nullptr;  // counted memory (malloc_m)
  // Field 10 (null in files from before it): the file's own checked table,
  // valid while the file is open.
  const uint16_t* lengths = nullptr;
  int64_t n_lengths = 0;
  int padded_colors = 0;             // colours the table lacked, added as black

  SfFields() = default;
  SfFields(const SfFields&) = delete;
  SfFields& operator=(const SfFields&) = delete;
  ~SfFields();
};

// Reads and checks the header and every field; 0, or -1 with errno set
// (ZEF_ERR_LIMIT for a colour count above the colour limit).
int SF_ReadFields(XpfFile* file, SfFields& f);
// Field 10 alone (one length word per sub-line, row by row) for the header
// given, borrowed from the file until it is closed; 0, or -1 with errno set.
int SF_ReadLengths(XpfFile* file, const XpfImageHeader& head, SfFields& f);
// Moves the fields into the (freed) edited image.
void SF_Install(SfFields& f);
// Reads the rows into the freshly allocated line store; the rows read
// (errno set when fewer than the height). repairs counts the damaged
// sub-lines put right: check 1 tests every sub-line, otherwise only those
// that are not sound are repaired. draw_rows shows each row as it is read.
int SF_ReadRows(XpfFile* file, const uint16_t* lengths, int check, int draw_rows, int* repairs);
// The same for a file with a length table, into one block of the exact size
// kept as the record's mapped store; -1 when the block could not be made
// (nothing read, the caller reads sub-line by sub-line).
int SF_ReadRowsBlock(XpfFile* file, const char* path, const uint16_t* lengths, int check, int* repairs);
// While a whole design's sub-lines are allocated one after another (an
// import), the heap grows in large steps backed by large pages: a fault for
// every 4 KiB page costs as much as the rows themselves. HeapBulkBegin
// before the rows, HeapBulkGrown after each row, HeapBulkEnd after them.
void HeapBulkBegin();
void HeapBulkGrown();
void HeapBulkEnd();

// Tells the user how many damaged sub-lines were put right (none: nothing).
void SF_TellRepairs(int repairs);

// Makes the native file at name the edited image. Everything that can refuse
// the file is read first: a refused file leaves the image as it was, is
// reported (Error) and gives -1. Otherwise the image is replaced and 0
// returned: name_image_path 1 makes name the current image path (else the
// record is named after the current image path); keep_undo 0 clears the undo
// history; check 1 tests and repairs every sub-line. A row that cannot be
// read is reported, the rows from it on are background; the repairs are told.
int SF_LoadDesign(const char* name, int name_image_path, int check, int keep_undo);

// False from the moment a load starts replacing the open design until the
// new design is wholly there (read from the crash end).
bool ZK_DesignWhole();
// Marks the open design as being replaced for its lifetime.
struct SfReplacing {
  SfReplacing();
  ~SfReplacing();
  SfReplacing(const SfReplacing&) = delete;
  SfReplacing& operator=(const SfReplacing&) = delete;
};
