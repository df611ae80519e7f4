// The edited image as a native file: the standard fields and the rows written
// through the image-file library, and a design read back into the store.
//
// Everything that can refuse a file is read and checked before the open
// design is touched: the header, every field and the line-length table. A
// design that cannot be read therefore leaves the open one as it was, with
// the library's error. Sub-lines that are damaged are repaired while they
// are read, and the user is told how many.
#include "design/imagestore/storefile.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "design/base/base.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "msgcat/msgcat.h"
#include "platform/osring.h"
#include "platform/platform.h"

static_assert(offsetof(ImageRec, ncolors) == 32 && offsetof(ImageRec, rle_bits) == 52 &&
                  offsetof(ImageRec, head_reserved2) == 57 && sizeof(XpfImageHeader) == 60,
              "the record head is native field 100 byte for byte");

uint32_t Loaded_lines = 0;

namespace {

constexpr char kLoadingTitle[] = "Caricamento immagine";
constexpr int kLegacySubLine = 2048;  // one stored sub-line of a file without a length table

// Cleared while a load replaces the open design (the crash save then leaves
// the earlier file alone); read from the crash end.
volatile sig_atomic_t design_whole = 1;

int fail(int number) {
  errno = number;
  return -1;
}

// Reads an optional field whose count is kept in a 16-bit record count.
int read_counted(XpfFile* file, int field, void** out, int* count, int max) {
  const int n = XPFGetField(file, field, out);
  if (n < 0) return -1;
  *count = n;
  if (n > max) return fail(ZEF_ERR_DAMAGED);
  return 0;
}

// Writes the image's rows; 0, or -1 with errno set.
int WriteRows(XpfFile* file) {
  for (int y = 0; y < Image.height; ++y) {
    for (int s = 0; s < Image.sublines; ++s) {
      ISL_convert(y, s);
      const size_t i = static_cast<size_t>(y) * Image.sublines + static_cast<size_t>(s);
      if (XPFWritePackedSubLine(file, SubData(&Image, i), Image.lengths[i] & ZEF_LENGTH_MASK) != 0) return -1;
    }
    Progress(2, y + 1);
  }
  return 0;
}

}  // namespace

SfReplacing::SfReplacing() { design_whole = 0; }
SfReplacing::~SfReplacing() { design_whole = 1; }

bool ZK_DesignWhole() { return design_whole != 0; }

SfFields::~SfFields() {
  XPFFree(&colors, XPF_FIELD_COLORS, n_colors);
  XPFFree(&extra, XPF_FIELD_EXTRA, 1);
  XPFFree(&text_boxes, XPF_FIELD_TEXTBOXES, n_text_boxes);
  XPFFree(&layers, XPF_FIELD_LAYERS, n_layers);
  XPFFree(&colorways, colorway_field, n_colorways);
  XPFFree(&outline, XPF_FIELD_OUTLINE, n_outline);
  XPFFree(&sep_block, XPF_FIELD_SEPARATION, 1);
  XPFFree(&groups, XPF_FIELD_GROUPS, n_groups);
  if (combinations) free_m(combinations);
}


int XPFWriteFields(XpfFile* file, const ImageRec* rec) {
  const bool grouped = rec->color_groups != nullptr;
  if (XPFSetField(file, XPF_FIELD_HEADER, rec, 1) != 0 ||
      XPFSetField(file, XPF_FIELD_COLORS, rec->colors, static_cast<int>(rec->ncolors)) != 0 ||
      XPFSetField(file, XPF_FIELD_EXTRA, rec->extra, rec->extra ? 1 : 0) != 0 ||
      XPFSetField(file, XPF_FIELD_TEXTBOXES, rec->text_boxes, rec->text_boxes ? rec->n_text_boxes : 0) != 0 ||
      XPFSetField(file, XPF_FIELD_LAYERS, rec->layers, rec->layers ? rec->n_layers : 0) != 0 ||
      XPFSetField(file, XPF_FIELD_COMBINATIONS, rec->layers ? rec->combinations : nullptr, 1) != 0)
    return 1;
  // Colourway and colour-group records have the library's in-memory form.
  const auto* ways = reinterpret_cast<const XpfColorway*>(rec->colorways);
  const int way_count = ways ? rec->n_colorways : 0;
  if (grouped) {
    if (XPFSetField(file, XPF_FIELD_GROUPS, reinterpret_cast<const XpfColorGroup*>(rec->color_groups),
                    rec->n_color_groups) != 0 ||
        XPFSetField(file, XPF_FIELD_GROUP_COLORWAYS, ways, way_count) != 0)
      return 1;
  } else if (XPFSetField(file, XPF_FIELD_COLORWAYS, ways, way_count) != 0) {
    return 1;
  }
  return 0;
}

// Field 10: one length word per sub-line, row by row.
int SF_ReadLengths(XpfFile* file, const XpfImageHeader& head, SfFields& f) {
  int64_t n = 0;
  if (XPFLineLengths(file, &f.lengths, &n) != 0) return -1;
  f.n_lengths = n;
  const int64_t cells = static_cast<int64_t>(head.height) * ZEF_SubLines(head.width);
  if (n > 0 && n != cells) return fail(ZEF_ERR_DAMAGED);
  return 0;
}

// Reads and checks the header and every field; 0, or -1 with errno set
// (ZEF_ERR_LIMIT for a colour count above the colour limit).
int SF_ReadFields(XpfFile* file, SfFields& f) {
  XpfImageHeader* head = nullptr;
  const int n_head = XPFGetField(file, XPF_FIELD_HEADER, &head);
  if (n_head <= 0) {
    if (n_head == 0) errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  f.head = *head;
  XPFFree(&head, XPF_FIELD_HEADER, n_head);
  if (f.head.colors > MAXCOLORSLIMIT) return fail(ZEF_ERR_LIMIT);
  if (f.head.width < 1 || f.head.height < 1 || f.head.width > imagestore::kMaxImageSide ||
      f.head.height > imagestore::kMaxImageSide || !RLE_row(f.head.size_class, 0))
    return fail(ZEF_ERR_DAMAGED);
  // The colour table and every table sized by the class hold the class's
  // capacity: a count beyond it is a damaged header.
  if (f.head.colors > RLE_row(f.head.size_class, 0)->capacity) return fail(ZEF_ERR_DAMAGED);
  // A table shorter than the colour count is completed with black.
  const int n = XPFGetField(file, XPF_FIELD_COLORS, &f.colors);
  if (n < 0) return -1;
  if (n == 0) return fail(ZEF_ERR_DAMAGED);
  f.n_colors = n;
  if (static_cast<uint32_t>(n) < f.head.colors) {
    void* wider = std::realloc(f.colors, sizeof(ColorEntry) * f.head.colors);
    if (!wider) return fail(ENOMEM);
    std::memset(static_cast<ColorEntry*>(wider) + n, 0, sizeof(ColorEntry) * (f.head.colors - n));
    f.colors = wider;
    f.padded_colors = static_cast<int>(f.head.colors) - n;
    f.n_colors = static_cast<int>(f.head.colors);
  }
  int one = 0;
  if (read_counted(file, XPF_FIELD_EXTRA, &f.extra, &one, 1) != 0) return -1;
  if (read_counted(file, XPF_FIELD_TEXTBOXES, &f.text_boxes, &f.n_text_boxes, INT16_MAX) != 0 ||
      read_counted(file, XPF_FIELD_LAYERS, &f.layers, &f.n_layers, imagestore::kLayerMax) != 0 ||
      read_counted(file, XPF_FIELD_COLORWAYS, &f.colorways, &f.n_colorways, INT16_MAX) != 0 ||
      read_counted(file, XPF_FIELD_OUTLINE, &f.outline, &f.n_outline, INT16_MAX) != 0 ||
      read_counted(file, XPF_FIELD_SEPARATION, &f.sep_block, &one, 1) != 0 ||
      read_counted(file, XPF_FIELD_GROUPS, &f.groups, &f.n_groups, INT16_MAX) != 0)
    return -1;
  if (f.n_groups > 0) {
    // Colourways of an image with colour groups are field 28's.
    void* grouped = nullptr;
    int n_grouped = 0;
    if (read_counted(file, XPF_FIELD_GROUP_COLORWAYS, &grouped, &n_grouped, INT16_MAX) != 0) {
      XPFFree(&grouped, XPF_FIELD_GROUP_COLORWAYS, n_grouped);
      return -1;
    }
    XPFFree(&f.colorways, XPF_FIELD_COLORWAYS, f.n_colorways);
    f.colorways = grouped;
    f.n_colorways = n_grouped;
    f.colorway_field = XPF_FIELD_GROUP_COLORWAYS;
  }
  if (f.n_layers > 0) {
    const size_t bytes = static_cast<size_t>(std::max<uint32_t>(f.head.colors, 1)) * f.n_layers;
    f.combinations = static_cast<uint8_t*>(calloc_m(bytes, 1));
    if (!f.combinations) return fail(ENOMEM);
    if (XPFLoadField(file, XPF_FIELD_COMBINATIONS, f.combinations, static_cast<int64_t>(bytes)) < 0) return -1;
  }
  return SF_ReadLengths(file, f.head, f);
}

// Moves the fields into the (freed) edited image.
void SF_Install(SfFields& f) {
  ImageRec& im = Image;
  std::memcpy(ImageHeadBytes(&im), &f.head, sizeof f.head);
  std::free(im.colors);
  im.colors = static_cast<ColorEntry*>(f.colors);
  f.colors = nullptr;
  if (f.extra) {
    XPFFree(&im.extra, XPF_FIELD_EXTRA, 1);
    im.extra = static_cast<ImageExtraRec*>(f.extra);
    f.extra = nullptr;
  }
  im.text_boxes = static_cast<TextBoxRec*>(f.text_boxes);
  im.n_text_boxes = static_cast<int16_t>(f.n_text_boxes);
  f.text_boxes = nullptr;
  im.layers = static_cast<LayerRec*>(f.layers);
  im.n_layers = static_cast<int16_t>(f.n_layers);
  f.layers = nullptr;
  im.colorways = static_cast<ColorwayRec*>(f.colorways);
  im.n_colorways = static_cast<int16_t>(f.n_colorways);
  f.colorways = nullptr;
  im.outline = static_cast<OutlinePoint*>(f.outline);
  im.n_outline = static_cast<int16_t>(f.n_outline);
  f.outline = nullptr;
  im.sep_block = static_cast<SepDataBlock*>(f.sep_block);
  f.sep_block = nullptr;
  im.color_groups = static_cast<ColorGroupRec*>(f.groups);
  im.n_color_groups = static_cast<int16_t>(f.n_groups);
  f.groups = nullptr;
  im.combinations = f.combinations;
  f.combinations = nullptr;
  for (int L = 0; L < im.n_layers; ++L) {
    LayerRec& l = im.layers[L];
    l.name[sizeof l.name - 1] = 0;
    l.screen[sizeof l.screen - 1] = 0;
    if (!l.name[0]) {
      if (L == 0) std::snprintf(l.name, sizeof l.name, "Fabric");
      else std::snprintf(l.name, sizeof l.name, "Layer %d", L);
    }
    if (l.screen[0] == '#') l.screen[0] = 0;
  }
}

// Reads the rows into the freshly allocated line store; the rows read.
// repairs counts the damaged sub-lines put right. check 1 tests every
// sub-line; otherwise only those that are not sound are repaired.
int SF_ReadRows(XpfFile* file, const uint16_t* lengths, int check, int draw_rows, int* repairs) {
  ImageRec& im = Image;
  const RleSizeClass* cls = RLE_size;
  const bool layered = im.n_layers > 0;
  auto buffer = std::make_unique<uint8_t[]>(std::max(ZEF_SUBLINE_MAX_BYTES, kLegacySubLine) + 16);
  for (int y = 0; y < im.height; ++y) {
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = static_cast<size_t>(y) * im.sublines + static_cast<size_t>(s);
      const int expected = lengths ? lengths[i] & ZEF_LENGTH_MASK : 0;
      const int bytes = XPFReadPackedSubLine(file, buffer.get(), expected);
      if (bytes <= 0) {
        if (bytes == 0) errno = ZEF_ERR_DAMAGED;
        return y;
      }
      auto* d = static_cast<uint8_t*>(malloc_i(static_cast<size_t>(bytes)));
      std::memcpy(d, buffer.get(), static_cast<size_t>(bytes));
      im.data[i] = d;
      im.lengths[i] = static_cast<uint16_t>(bytes & ZEF_LENGTH_MASK);
      if (check || !ZEF_SubLineSound(d, bytes, im.widths[s], cls, im.ncolors)) *repairs += CheckSubLine(y, s) > 0;
      if (layered) h_fill(y, s);
    }
    Loaded_lines = static_cast<uint32_t>(y) + 2;
    if (draw_rows) DisplayLine(y, nullptr);
    Progress(2, y + 1);
  }
  return im.height;
}

// Reads the packed sub-lines of a file with a length table into one block
// of their exact size, which the record keeps as its mapped store (released
// with the record; sub-lines changed later get blocks of their own). Each
// sub-line is checked and, when damaged, repaired into a block of its own.
// The rows read, or -1 when the block could not be made (nothing read).
int SF_ReadRowsBlock(XpfFile* file, const char* path, const uint16_t* lengths, int check, int* repairs) {
  ImageRec& im = Image;
  const size_t cells = static_cast<size_t>(im.height) * im.sublines;
  uint64_t total = 0;
  for (size_t i = 0; i < cells; ++i) total += lengths[i] & ZEF_LENGTH_MASK;
  const int64_t first = XPFFirstSubLineOffset(file);
  // Sub-lines in the block are addressed by 32-bit starts: a larger design
  // is read sub-line by sub-line instead.
  if (first < 0 || total == 0 || total >= uint64_t{1} << 32) return -1;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // In large pages where the system has them, populated at once: one step
  // instead of a fault for every page (without either, pages come as read).
  // The block starts on a large page's boundary, so that all of it but its
  // tail can lie in large pages.
  void* block = OS_MapLargeAligned(total);
  if (block) {
    madvise(block, total, MADV_HUGEPAGE);
    madvise(block, total, MADV_POPULATE_WRITE);
  }
  if (!block || SubPlaceBlock(&im, lengths, 0) != 0) {
    if (block) munmap(block, total);
    close(fd);
    return -1;
  }
  auto* base = static_cast<uint8_t*>(block);
  im.map_base = base;
  im.map_size = total;
  const RleSizeClass* cls = RLE_size;
  const bool layered = im.n_layers > 0;
  uint64_t have = 0, at = 0;
  // Read in pieces small enough to be checked while they are still in the
  // processor's cache (a piece of megabytes is read back from memory).
  constexpr uint64_t kChunk = 256u << 10;
  int y = 0;
  for (; y < im.height; ++y) {
    uint64_t row_end = at;
    for (int s = 0; s < im.sublines; ++s) row_end += lengths[static_cast<size_t>(y) * im.sublines + s] & ZEF_LENGTH_MASK;
    while (have < row_end) {
      const uint64_t want = std::min<uint64_t>(std::max(kChunk, row_end - have), total - have);
      const ssize_t got = pread(fd, base + have, want, static_cast<off_t>(first + static_cast<int64_t>(have)));
      if (got <= 0) {
        if (got == 0) errno = ZEF_ERR_DAMAGED;
        break;
      }
      have += static_cast<uint64_t>(got);
    }
    if (have < row_end) break;
    // A sound row (nearly every row) is judged in one call; the sub-lines of
    // any other are judged one by one, and the damaged ones repaired.
    const size_t row_first = static_cast<size_t>(y) * im.sublines;
    const bool row_sound = !check && ZEF_RowSound(base + at, lengths + row_first, im.width, cls, im.ncolors);
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = row_first + static_cast<size_t>(s);
      const int bytes = lengths[i] & ZEF_LENGTH_MASK;
      // The data lies in the record's block (kLengthNotOwned), which the
      // store never frees or changes in place.
      if (!row_sound && (check || !ZEF_SubLineSound(base + at, bytes, im.widths[s], cls, im.ncolors)))
        *repairs += CheckSubLine(y, s) > 0;
      if (layered) h_fill(y, s);
      at += static_cast<uint64_t>(bytes);
    }
    Loaded_lines = static_cast<uint32_t>(y) + 2;
    Progress(2, y + 1);
  }
  close(fd);
  // Nothing writes into the block from here on.
  mprotect(base, total, PROT_READ);
  return y;
}

void SF_TellRepairs(int repairs) {
  if (repairs <= 0) return;
  char message[160];
  std::snprintf(message, sizeof message, "%d %s", repairs, MSX[792]);
  Confirm("i", message, MSX[250], nullptr);
}


int SF_WriteDesign(const char* path, const char* open_mode, const ImageRec* rec) {
  XpfFile* file = XPFOpen(path, open_mode);
  if (!file) return -1;
  const bool failed = XPFWriteFields(file, rec) != 0 ||
                      XPFSetField(file, XPF_FIELD_OUTLINE, rec->outline, rec->outline ? rec->n_outline : 0) != 0 ||
                      XPFSetField(file, XPF_FIELD_SEPARATION, rec->sep_block, rec->sep_block ? 1 : 0) != 0 ||
                      WriteRows(file) != 0;
  if (failed) {
    const int number = errno;
    XPFDiscard(file);  // the file at the path stays as it was
    errno = number;
    return -1;
  }
  return XPFClose(file) != 0 ? -1 : 0;
}

int SF_LoadDesign(const char* name, int name_image_path, int check, int keep_undo) {
  // Saves into this folder that were killed half-way left their new files
  // behind: the user's own ones whose writer is gone are removed.
  {
    char folder[GL_IMAGE_PATH_SIZE];
    std::snprintf(folder, sizeof folder, "%s", name);
    char* slash = std::strrchr(folder, '/');
    if (slash) slash[slash == folder ? 1 : 0] = 0;
    OS_SafeClean(slash ? folder : ".");
  }

  XpfFile* file = XPFOpen(name, "r");
  SfFields fields;
  if (!file || SF_ReadFields(file, fields) != 0) {
    const int number = errno;
    XPFClose(file);
    errno = number;
    Error(number == ZEF_ERR_LIMIT && fields.head.colors > MAXCOLORSLIMIT ? MSX[247] : nullptr);
    return -1;
  }

  // From here on the open design is replaced.
  SfReplacing replacing;
  NewFreeImage();
  if (!keep_undo) U_Reset();
  SF_Install(fields);
  if (name_image_path) std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", name);
  {
    // The record's own name (used when the file is mapped) is shorter; a name
    // that does not fit is left out rather than cut into another file's name.
    const char* own = name_image_path ? name : Gl.image_path;
    if (std::strlen(own) < sizeof Image.path) std::memcpy(Image.path, own, std::strlen(own) + 1);
  }

  Progress(reinterpret_cast<intptr_t>(kLoadingTitle), -static_cast<intptr_t>(Image.height));
  Loaded_lines = 1;
  if (!getcwd(Gl.current_folder, sizeof Gl.current_folder)) Gl.current_folder[0] = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) Image.colors[i].work = 0;
  AllocImage(Image.path, 1);

  int repairs = fields.padded_colors;
  int rows = fields.lengths ? SF_ReadRowsBlock(file, name, fields.lengths, check, &repairs) : -1;
  if (rows < 0) rows = SF_ReadRows(file, fields.lengths, check, fields.lengths == nullptr, &repairs);
  const int read_error = rows < Image.height ? errno : 0;
  Loaded_lines = 0;
  FillImage(rows, 1);
  XPFClose(file);  // the length table goes with the file
  fields.lengths = nullptr;
  // The reader's tables and the old design are freed: their pages go back
  // to the system rather than staying with the process.
  malloc_trim(0);
  Progress(0, 0);
  DisplayImage(2);
  if (read_error) {
    errno = read_error;
    Error(nullptr);
  }
  SF_TellRepairs(repairs);
  return 0;
}
