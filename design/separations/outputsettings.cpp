// Output settings of the design application: the request the output dialog
// edits (sep_data), its copies to and from the separation block kept with the
// edited image, and the "-sep" command line that writes a request for a saved
// design without opening a window. sep_data is this file's; the block belongs
// to the image record (freed with it).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/imagestore/imagestore.h"
#include "design/imagestore/layers.h"
#include "design/separations/separations.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "zef/zef.h"

OutputRequest sep_data;

namespace {

// Layer numbers of the edited image that a request can carry.
int RequestLayers(int n) { return n < 0 ? 0 : (n > OUTPUT_LAYERS ? OUTPUT_LAYERS : n); }

void CopyName(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%.*s", static_cast<int>(size - 1), from);
}

}  // namespace

void RecallData() {
  std::memset(&sep_data, 0, sizeof sep_data);
  const int n = RequestLayers(Image.n_layers);
  for (int i = 0; i < n; ++i) sep_data.layer[i].separate = 1;
  const SepDataBlock* block = Image.sep_block;
  if (block) {
    sep_data.fade = block->fade;
    sep_data.trap_shape = block->trap_shape;
    sep_data.threshold = block->threshold;
    sep_data.flags = static_cast<uint8_t>((block->repeat & 1) * 2);
    for (int i = 1; i < n; ++i) {
      OutputLayerEntry& e = sep_data.layer[i];
      for (int j = 0; j < n; ++j) e.spread[j] = block->layer[i].spread[j];
      e.screen = block->layer[i].screened;
      CopyName(e.screen_name, sizeof e.screen_name, block->layer[i].screen);
      for (int j = 0; j < n; ++j)
        if (e.spread[j]) e.trap = 1;
    }
  } else {
    sep_data.trap_shape = 1;
    sep_data.fade = 4;  // shown by the dialog as 0 %
    for (int i = 0; i < n && Image.layers; ++i)
      CopyName(sep_data.layer[i].screen_name, sizeof sep_data.layer[i].screen_name, Image.layers[i].screen);
  }
}

int StoreData() {
  if (!Image.sep_block) {
    Image.sep_block = static_cast<SepDataBlock*>(std::calloc(1, sizeof(SepDataBlock)));
    if (!Image.sep_block) return -1;
  }
  SepDataBlock* block = Image.sep_block;
  block->threshold = sep_data.threshold;
  block->fade = sep_data.fade;
  block->trap_shape = sep_data.trap_shape;
  block->repeat = (sep_data.flags & OUTPUT_REPEAT) ? 1 : 0;
  const int n = RequestLayers(Image.n_layers);
  for (int i = 1; i < n; ++i) {
    const OutputLayerEntry& e = sep_data.layer[i];
    for (int j = 0; j < n; ++j) block->layer[i].spread[j] = e.spread[j];
    block->layer[i].screened = e.screen;
    CopyName(block->layer[i].screen, sizeof block->layer[i].screen, e.screen_name);
  }
  return 0;
}

void MF_AutoStart(int argc, char** argv) {
  if (argc < 3 || !argv[2] || !argv[2][0]) {
    std::fprintf(stderr, "usage: VelmoraX -sep <design.xpf> [extension]\n");
    std::exit(-1);
  }
  // The daemon works in the spool folder: a name relative to the folder the
  // command was given in is stored whole, or the daemon would not find it.
  char whole[sizeof OutputRequest::source_path];
  if (SH_StartFilePath(argv[2], whole, sizeof whole) != 0) {
    std::fprintf(stderr, "VelmoraX: %s: path too long for a request\n", argv[2]);
    std::exit(-1);
  }
  const char* design = whole;
  XpfFile* file = XPFOpen(design, "r");
  if (!file) {
    std::fprintf(stderr, "VelmoraX: %s: %s\n", design, ZEF_ErrorText(errno) ? ZEF_ErrorText(errno) : std::strerror(errno));
    std::exit(-1);
  }
  const int layers = XPFInquire(file, XPF_FIELD_LAYERS);
  XPFClose(file);
  // Layer 0 is the paper: a design needs one more to have an ink layer.
  if (layers < 2) {
    std::fprintf(stderr, "VelmoraX: %s: the design has no ink layers to separate; no request written\n", design);
    std::exit(-2);
  }

  OutputRequest r{};
  const char* name = std::strrchr(design, '/');
  if (!name) name = std::strrchr(design, '\\');
  name = name ? name + 1 : design;
  CopyName(r.source_name, sizeof r.source_name, name);
  CopyName(r.source_path, sizeof r.source_path, design);
  CopyName(r.extension, sizeof r.extension, argc > 3 && argv[3] ? argv[3] : "tif");
  const char* documents = OS_GetPathName(OS_PATH_DOCUMENTS);
  OS_CreateDirectory(documents);
  CopyName(r.output_folder, sizeof r.output_folder, documents);
  r.fade = 100;
  r.trap_shape = 1;
  for (int i = 0; i < RequestLayers(layers); ++i) r.layer[i].separate = 1;

  // The spool folder may not exist yet on a first run without windows; it
  // is made as the print services make it.
  (void)OS_MakeSharedFolders();
  char why[100];
  if (MF_CheckRequest(&r, why, sizeof why) != OUTPUT_OK) {
    std::fprintf(stderr, "VelmoraX: %s: %s\n", design, why);
    std::exit(-3);
  }
  if (MF_Start(&r) != 0) {
    std::fprintf(stderr, "VelmoraX: the output request cannot be written: %s\n", std::strerror(errno));
    std::exit(-3);
  }
  std::exit(0);
}
