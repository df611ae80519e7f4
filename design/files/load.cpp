// Loading a native design as the edited image (LoadImage) and taking a new
// geometry and rows from a native file while the image keeps everything else
// (ReloadImage, the second half of every whole-image command).
//
// Everything that can refuse a file is read and checked before the open
// design is touched: the header, every field and the line-length table. A
// design that cannot be read therefore leaves the open one as it was, with
// the library's error. Sub-lines that are damaged are repaired while they
// are read, and the user is told how many.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "design/areas/areas.h"
#include "design/charts/charts.h"
#include "design/colors/colors.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/import_internal.h"
#include "design/files/files_services.h"
#include "design/imagestore/layers.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "platform/osio.h"
#include "msgcat/msgcat.h"

uint32_t Loaded_lines = 0;

namespace {

constexpr char kLoadingTitle[] = "Caricamento immagine";
constexpr int kLegacySubLine = 2048;  // one stored sub-line of a file without a length table

// The fields of a native file, read ahead of any change to the image.
struct Fields {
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
  uint16_t* lengths = nullptr;       // field 10, null in files from before it
  int n_lengths = 0;
  int padded_colors = 0;             // colours the table lacked, added as black

  ~Fields() {
    XPFFree(&colors, XPF_FIELD_COLORS, n_colors);
    XPFFree(&extra, XPF_FIELD_EXTRA, 1);
    XPFFree(&text_boxes, XPF_FIELD_TEXTBOXES, n_text_boxes);
    XPFFree(&layers, XPF_FIELD_LAYERS, n_layers);
    XPFFree(&colorways, colorway_field, n_colorways);
    XPFFree(&outline, XPF_FIELD_OUTLINE, n_outline);
    XPFFree(&sep_block, XPF_FIELD_SEPARATION, 1);
    XPFFree(&groups, XPF_FIELD_GROUPS, n_groups);
    if (combinations) free_m(combinations);
    XPFFree(&lengths, XPF_FIELD_LINE_LENGTHS, n_lengths);
  }
};

int Fail(int number) {
  errno = number;
  return -1;
}

// Reads an optional field whose count is kept in a 16-bit record count.
int ReadCounted(XpfFile* file, int field, void** out, int* count, int max) {
  const int n = XPFGetField(file, field, out);
  if (n < 0) return -1;
  *count = n;
  if (n > max) return Fail(ZEF_ERR_DAMAGED);
  return 0;
}

// Field 10: one length word per sub-line, row by row.
int ReadLengths(XpfFile* file, const XpfImageHeader& head, Fields& f) {
  const int n = XPFGetField(file, XPF_FIELD_LINE_LENGTHS, &f.lengths);
  if (n < 0) return -1;
  f.n_lengths = n;
  const int64_t cells = static_cast<int64_t>(head.height) * ZEF_SubLines(head.width);
  if (n > 0 && n != cells) return Fail(ZEF_ERR_DAMAGED);
  return 0;
}

// Reads and checks the header and every field; 0, or -1 with errno set
// (ZEF_ERR_LIMIT for a colour count above the colour limit).
int ReadFields(XpfFile* file, Fields& f) {
  XpfImageHeader* head = nullptr;
  const int n_head = XPFGetField(file, XPF_FIELD_HEADER, &head);
  if (n_head <= 0) {
    if (n_head == 0) errno = ZEF_ERR_DAMAGED;
    return -1;
  }
  f.head = *head;
  XPFFree(&head, XPF_FIELD_HEADER, n_head);
  if (f.head.colors > MAXCOLORSLIMIT) return Fail(ZEF_ERR_LIMIT);
  if (f.head.width < 1 || f.head.height < 1 || f.head.width > imagestore::kMaxImageSide ||
      f.head.height > imagestore::kMaxImageSide || !RLE_row(f.head.size_class, 0))
    return Fail(ZEF_ERR_DAMAGED);
  // The colour table and every table sized by the class hold the class's
  // capacity: a count beyond it is a damaged header.
  if (f.head.colors > RLE_row(f.head.size_class, 0)->capacity) return Fail(ZEF_ERR_DAMAGED);
  // A table shorter than the colour count is completed with black.
  const int n = XPFGetField(file, XPF_FIELD_COLORS, &f.colors);
  if (n < 0) return -1;
  if (n == 0) return Fail(ZEF_ERR_DAMAGED);
  f.n_colors = n;
  if (static_cast<uint32_t>(n) < f.head.colors) {
    void* wider = std::realloc(f.colors, sizeof(ColorEntry) * f.head.colors);
    if (!wider) return Fail(ENOMEM);
    std::memset(static_cast<ColorEntry*>(wider) + n, 0, sizeof(ColorEntry) * (f.head.colors - n));
    f.colors = wider;
    f.padded_colors = static_cast<int>(f.head.colors) - n;
    f.n_colors = static_cast<int>(f.head.colors);
  }
  int one = 0;
  if (ReadCounted(file, XPF_FIELD_EXTRA, &f.extra, &one, 1) != 0) return -1;
  if (ReadCounted(file, XPF_FIELD_TEXTBOXES, &f.text_boxes, &f.n_text_boxes, INT16_MAX) != 0 ||
      ReadCounted(file, XPF_FIELD_LAYERS, &f.layers, &f.n_layers, imagestore::kLayerMax) != 0 ||
      ReadCounted(file, XPF_FIELD_COLORWAYS, &f.colorways, &f.n_colorways, INT16_MAX) != 0 ||
      ReadCounted(file, XPF_FIELD_OUTLINE, &f.outline, &f.n_outline, INT16_MAX) != 0 ||
      ReadCounted(file, XPF_FIELD_SEPARATION, &f.sep_block, &one, 1) != 0 ||
      ReadCounted(file, XPF_FIELD_GROUPS, &f.groups, &f.n_groups, INT16_MAX) != 0)
    return -1;
  if (f.n_groups > 0) {
    // Colourways of an image with colour groups are field 28's.
    void* grouped = nullptr;
    int n_grouped = 0;
    if (ReadCounted(file, XPF_FIELD_GROUP_COLORWAYS, &grouped, &n_grouped, INT16_MAX) != 0) {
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
    if (!f.combinations) return Fail(ENOMEM);
    if (XPFLoadField(file, XPF_FIELD_COMBINATIONS, f.combinations, static_cast<int64_t>(bytes)) < 0) return -1;
  }
  return ReadLengths(file, f.head, f);
}

// Moves the fields into the (freed) edited image.
void Install(Fields& f) {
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
int ReadRows(XpfFile* file, const uint16_t* lengths, int check, int draw_rows, int* repairs) {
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
int ReadRowsBlock(XpfFile* file, const char* path, const uint16_t* lengths, int check, int* repairs) {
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
  // Populated at once: one step instead of a fault for every page.
  void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED || SubPlaceBlock(&im, lengths, 0) != 0) {
    if (block != MAP_FAILED) munmap(block, total);
    close(fd);
    return -1;
  }
  auto* base = static_cast<uint8_t*>(block);
  im.map_base = base;
  im.map_size = total;
  const RleSizeClass* cls = RLE_size;
  const bool layered = im.n_layers > 0;
  uint64_t have = 0, at = 0;
  constexpr uint64_t kChunk = 4u << 20;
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
    for (int s = 0; s < im.sublines; ++s) {
      const size_t i = static_cast<size_t>(y) * im.sublines + static_cast<size_t>(s);
      const int bytes = lengths[i] & ZEF_LENGTH_MASK;
      // The data lies in the record's block (kLengthNotOwned), which the
      // store never frees or changes in place.
      if (check || !ZEF_SubLineSound(base + at, bytes, im.widths[s], cls, im.ncolors))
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

void TellRepairs(int repairs) {
  if (repairs <= 0) return;
  char message[160];
  std::snprintf(message, sizeof message, "%d %s", repairs, MSX[792]);
  Confirm("i", message, MSX[250], nullptr);
}

}  // namespace

namespace {

// Cleared while a load replaces the open design (the crash save then leaves
// the earlier file alone); read from the crash end.
volatile sig_atomic_t design_whole = 1;

struct Replacing {
  Replacing() { design_whole = 0; }
  ~Replacing() { design_whole = 1; }
};

}  // namespace

bool ZK_DesignWhole() { return design_whole != 0; }

void ZK_KeepGreyRamp() {
  if (Image.image_type != IMG_TYPE_GREYS) return;
  bool ramp = Image.ncolors == 256;
  for (uint32_t i = 0; ramp && i < 256; ++i) {
    const ColorEntry& c = Image.colors[i];
    ramp = c.r == 255 - i && c.g == c.r && c.b == c.r;
  }
  if (!ramp) {
    CW_Free(0);
    Convto_grays();
  }
}

void LoadImage(const char* path, int mode, int check) {
  Menu(10);
  char name[GL_IMAGE_PATH_SIZE] = "";
  if (mode == LOAD_ASK) {
    char chosen[ZEF_DIALOG_PATH] = "";
    const size_t length = strnlen(Gl.image_path, sizeof Gl.image_path);
    if (length < sizeof chosen) std::memcpy(chosen, Gl.image_path, length + 1);
    if (!ZK_OpenFileDialog(MSX[345], chosen, ZK_OpenFolder, nullptr)) {
      Menu(11);
      return;
    }
    std::snprintf(name, sizeof name, "%s", chosen);
    Area_End();
  } else if (!path || std::snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name)) {
    errno = path ? ENAMETOOLONG : EINVAL;
    Error(nullptr);
    Menu(11);
    return;
  }
  if (mode != LOAD_UNDO && !ZK_IsNativeName(name)) {
    ImportImage(name, 0);
    Menu(11);
    return;
  }

  // Saves into this folder that were killed half-way left their new files
  // behind: the user's own ones whose writer is gone are removed.
  {
    char folder[sizeof name];
    std::memcpy(folder, name, sizeof name);
    char* slash = std::strrchr(folder, '/');
    if (slash) slash[slash == folder ? 1 : 0] = 0;
    OS_SafeClean(slash ? folder : ".");
  }

  XpfFile* file = XPFOpen(name, "r");
  Fields fields;
  if (!file || ReadFields(file, fields) != 0) {
    const int number = errno;
    XPFClose(file);
    errno = number;
    Error(number == ZEF_ERR_LIMIT && fields.head.colors > MAXCOLORSLIMIT ? MSX[247] : nullptr);
    Menu(11);
    return;
  }

  // From here on the open design is replaced.
  Replacing replacing;
  NewFreeImage();
  if (mode != LOAD_UNDO) ZK_ImportedName[0] = 0;
  if (mode != LOAD_UNDO) U_Reset();
  Install(fields);
  if (mode == LOAD_ASK) std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", name);
  {
    // The record's own name (used when the file is mapped) is shorter; a name
    // that does not fit is left out rather than cut into another file's name.
    const char* own = mode == LOAD_ASK ? name : Gl.image_path;
    if (std::strlen(own) < sizeof Image.path) std::memcpy(Image.path, own, std::strlen(own) + 1);
  }

  Progress(reinterpret_cast<intptr_t>(kLoadingTitle), -static_cast<intptr_t>(Image.height));
  Loaded_lines = 1;
  if (!getcwd(Gl.current_folder, sizeof Gl.current_folder)) Gl.current_folder[0] = 0;
  for (uint32_t i = 0; i < Image.ncolors; ++i) Image.colors[i].work = 0;
  AllocImage(Image.path, 1);

  int repairs = fields.padded_colors;
  int rows = fields.lengths ? ReadRowsBlock(file, name, fields.lengths, check, &repairs) : -1;
  if (rows < 0) rows = ReadRows(file, fields.lengths, check, fields.lengths == nullptr, &repairs);
  const int read_error = rows < Image.height ? errno : 0;
  Loaded_lines = 0;
  FillImage(rows, 1);
  XPFClose(file);
  // The reader's tables and the old design are freed: their pages go back
  // to the system rather than staying with the process.
  XPFFree(&fields.lengths, XPF_FIELD_LINE_LENGTHS, fields.n_lengths);
  malloc_trim(0);
  Progress(0, 0);
  DisplayImage(2);
  if (read_error) {
    errno = read_error;
    Error(nullptr);
  }
  TellRepairs(repairs);

  ZK_KeepGreyRamp();
  AddToRecentFilesList(name);
  StatusBar(5);
  Menu(11);
  Image.state = IMG_STATE_SAVED;
}

void ReloadImage(const char* path, int restore) {
  XpfFile* file = path ? XPFOpen(path, "r") : nullptr;
  XpfImageHeader* head = nullptr;
  Fields fields;  // only the line-length table is taken
  int n_head = file ? XPFGetField(file, XPF_FIELD_HEADER, &head) : -1;
  if (n_head > 0) {
    if (ReadLengths(file, *head, fields) != 0) {
      n_head = -1;
    } else if (!fields.lengths) {  // the rows cannot be placed without it
      errno = ZEF_ERR_DAMAGED;
      n_head = -1;
    }
  }
  if (n_head > 0 && (head->colors > MAXCOLORSLIMIT || head->width > imagestore::kMaxImageSide ||
                     head->height > imagestore::kMaxImageSide || !RLE_row(head->size_class, 0))) {
    errno = ZEF_ERR_DAMAGED;
    n_head = -1;
  }
  if (n_head <= 0) {
    const int number = n_head == 0 ? ZEF_ERR_DAMAGED : errno;
    if (head) XPFFree(&head, XPF_FIELD_HEADER, n_head);
    XPFClose(file);
    errno = number;
    Error(nullptr);
    return;
  }
  if (head->resolution < 1.0) head->resolution = 10.0;
  std::memcpy(ImageHeadBytes(&Image), head, sizeof *head);
  XPFFree(&head, XPF_FIELD_HEADER, n_head);

  ClearCanvas(1);
  Orient(4);
  Replacing replacing;
  auto kept = std::make_unique<DrawState>(Dw);
  if (Image.map_base) {
    mem_free();  // the line store's tables, then the block its sub-lines lie in
    UnmapImageFile(&Image);
  }
  Loaded_lines = 1;
  AllocImage(Gl.image_path, 1);
  int repairs = 0;
  int rows = ReadRowsBlock(file, path, fields.lengths, 0, &repairs);
  if (rows < 0) rows = ReadRows(file, fields.lengths, 0, 1, &repairs);
  else for (int y = 0; y < rows; ++y) DisplayLine(y, nullptr);
  const int read_error = rows < Image.height ? errno : 0;
  Loaded_lines = 0;
  FillImage(rows, 1);
  XPFClose(file);
  XPFFree(&fields.lengths, XPF_FIELD_LINE_LENGTHS, fields.n_lengths);
  malloc_trim(0);
  if (read_error) {
    errno = read_error;
    Error(nullptr);
  }
  if (Image.repeat_view == 2) DisplayImage(2);
  Image.state = IMG_STATE_MODIFIED;
  if (restore) {
    Dw = *kept;
    ZK_ColorTable(5);
    GraphicContext(5);
    CurrentColor(5, 0);
  }
}
