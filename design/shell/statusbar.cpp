// The status bar's fields and what a click or a tick does: which fields are
// drawn from the state of the image, the print queue and the output spool.
#include <cstdio>
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/imagestore/undo.h"
#include "design/printclient/printclient.h"
#include "design/separations/separations.h"
#include "design/files/files_services.h"
#include "design/shell/shell.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

// Builds the list of status fields from the open image, the print job count and the waiting output
// count, and routes clicks on them. The order comes from this list, whose closing zero marks its
// end. SB_Tick keeps the last counts in SB_nsep and SB_njobs, so its caller learns when they have
// changed. Clicks go through SB_OnClick, which SB_Reset points back at SB_Click.
const uint8_t SB_list[7] = {SB_FILE, SB_PRINT, SB_OUTPUT, SB_UNDO, SB_COLORS, SB_ZOOM, 0};
int32_t SB_nsep = 0;
int32_t SB_njobs = 0;
void (*SB_OnClick)(int kind) = SB_Click;

void SB_Reset() {
  SB_nsep = SB_njobs = 0;
  SB_OnClick = SB_Click;
}

namespace {

void Field(StatusField* f, int kind, int icon, int clickable, const char* text) {
  f->kind = kind;
  f->icon = icon;
  f->clickable = clickable;
  std::snprintf(f->text, sizeof f->text, "%s", text);
}

}  // namespace

// Returns how many entries of out were filled, at most max. A kind with nothing to show leaves its
// case before n grows, so the next kind reuses the slot and no gaps appear.
int SB_Fields(StatusField* out, int max, int print_jobs, int waiting) {
  if (!out || max <= 0) return 0;
  int n = 0;
  const int image = Image.state != 0;
  // Right to left: the list from its last kind to its first.
  int last = 0;
  while (SB_list[last]) ++last;
  for (int k = last - 1; k >= 0 && n < max; --k) {
    StatusField* f = &out[n];
    char text[sizeof f->text];
    switch (SB_list[k]) {
      case SB_FILE: {
        const char* path = ZK_DesignName();
        if (!path[0]) break;
        const char* name = std::strrchr(path, '/');
        // The backslash is tried only when the path has no slash, so "C:\art\rose.xpf" still
        // shortens to "rose.xpf".
        if (!name) name = std::strrchr(path, '\\');
        name = name ? name + 1 : path;
        std::snprintf(text, sizeof text, "%.40s: %.110s", MSX[1], name);
        Field(f, SB_FILE, SB_ICON_NONE, 0, text);
        ++n;
        break;
      }
      case SB_PRINT:
        if (print_jobs == 0) break;
        std::snprintf(text, sizeof text, "%d", print_jobs);
        Field(f, SB_PRINT, SB_PRINT, 1, text);
        ++n;
        break;
      case SB_OUTPUT:
        if (waiting == 0) break;
        std::snprintf(text, sizeof text, "%d", waiting);
        Field(f, SB_OUTPUT, SB_OUTPUT, 1, text);
        ++n;
        break;
      case SB_UNDO:
        if (!image) break;
        std::snprintf(text, sizeof text, "%d/%d", Gl.undo_steps, Gl.redo_steps);
        Field(f, SB_UNDO, SB_UNDO, 1, text);
        ++n;
        break;
      case SB_COLORS: {
        if (!image) break;
        const int type = Image.image_type;
        // An indexed image with more than 65536 colours gets no field, nor does an image type not
        // named here.
        if (!((type == IMG_TYPE_INDEXED && Image.ncolors <= 65536) || type == IMG_TYPE_CMYK ||
              type == IMG_TYPE_LAYERED))
          break;
        // Layers take precedence over the colour table: 5 layers with 3 colorways read "5 x 3",
        // and without colorways just "5".
        const long count = Image.n_layers > 0 ? static_cast<long>(Image.n_layers)
                                              : static_cast<long>(Image.ncolors);
        if (Image.n_colorways > 0)
          std::snprintf(text, sizeof text, "%ld x %d", count, Image.n_colorways);
        else
          std::snprintf(text, sizeof text, "%ld", count);
        Field(f, SB_COLORS, SB_ICON_DOTS, 0, text);
        ++n;
        break;
      }
      case SB_ZOOM:
        if (!image) break;
        std::snprintf(text, sizeof text, "%d:%d", Gl.magnification, Gl.reduction);
        Field(f, SB_ZOOM, SB_ZOOM, 0, text);
        ++n;
        break;
    }
  }
  return n;
}

int SB_CountWaiting() {
  if (!SPOOL_DIRECTORY[0]) return 0;
  int count = 0;
  // Only the count is wanted, so the list is released unread.
  OsFileEntry* list = OS_ListDir(SPOOL_DIRECTORY, "*.zko", &count, OS_LIST_FILES, OS_SORT_NONE);
  OS_ListFree(list);
  return count;
}

// Returns 1 when either count differs from the stored pair and stores the new pair, so the same
// counts passed again give 0.
int SB_Tick(int waiting, int print_jobs) {
  if (waiting == SB_nsep && print_jobs == SB_njobs) return 0;
  SB_nsep = waiting;
  SB_njobs = print_jobs;
  return 1;
}

// Kinds without a case are ignored.
void SB_Click(int kind) {
  switch (kind) {
    case SB_PRINT: ShowPrintQ(3); break;
    case SB_OUTPUT: MF_status(3); break;
    case SB_UNDO: U_Save(); break;
  }
}
