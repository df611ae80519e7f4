// Loading a native design as the edited image (LoadImage) and taking a new
// geometry and rows from a native file while the image keeps everything else
// (ReloadImage, the second half of every whole-image command). The fields and
// rows are read and checked by the image store's native-file reader
// (design/imagestore/storefile.h) before the open design is touched.
#include <malloc.h>
#include <unistd.h>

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
#include "design/imagestore/storefile.h"
#include "design/imagestore/undo.h"
#include "design/shell/shell.h"
#include "platform/osio.h"
#include "msgcat/msgcat.h"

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
  if (SF_LoadDesign(name, mode == LOAD_ASK, check, mode == LOAD_UNDO) != 0) {
    Menu(11);
    return;
  }

  // Colourway tables of a file are bounded only in their counts: they are
  // brought to the shape the colourways mode and its maps rely on.
  CW_CheckTables();
  // The design now open is native: no imported source to propose any more.
  if (mode != LOAD_UNDO) ZK_ImportedName[0] = 0;
  ZK_KeepGreyRamp();
  AddToRecentFilesList(name);
  StatusBar(5);
  Menu(11);
  Image.state = IMG_STATE_SAVED;
}

void ReloadImage(const char* path, int restore) {
  XpfFile* file = path ? XPFOpen(path, "r") : nullptr;
  XpfImageHeader* head = nullptr;
  SfFields fields;  // only the line-length table is taken
  int n_head = file ? XPFGetField(file, XPF_FIELD_HEADER, &head) : -1;
  if (n_head > 0) {
    if (SF_ReadLengths(file, *head, fields) != 0) {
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
  SfReplacing replacing;
  auto kept = std::make_unique<DrawState>(Dw);
  if (Image.map_base) {
    mem_free();  // the line store's tables, then the block its sub-lines lie in
    UnmapImageFile(&Image);
  }
  Loaded_lines = 1;
  AllocImage(Gl.image_path, 1);
  int repairs = 0;
  int rows = SF_ReadRowsBlock(file, path, fields.lengths, 0, &repairs);
  if (rows < 0) rows = SF_ReadRows(file, fields.lengths, 0, 1, &repairs);
  else for (int y = 0; y < rows; ++y) DisplayLine(y, nullptr);
  const int read_error = rows < Image.height ? errno : 0;
  Loaded_lines = 0;
  FillImage(rows, 1);
  XPFClose(file);  // the length table goes with the file
  fields.lengths = nullptr;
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
