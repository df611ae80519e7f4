// The area table: which records of A are in use (Next_area), the active one
// (Active_area), the queries on them, the release of a record, removal,
// duplication and iconising. A record owns its transparent flags, display
// map, icon, substitution lists, field blocks and (a temporary one) its file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "design/areas/areas.h"
#include "design/areas/areas_internal.h"
#include "design/base/globals.h"
#include "design/base/shellui.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/imagestore/layers.h"
#include "design/shell/shell_services.h"
#include "design/shell/view.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"

// Records 0 to Next_area - 1 of A stay contiguous: a removal shifts the later ones down, so an
// index held across a removal may name another area. Active_area is -1 when none is active.
// Selecting and removing follow one order: hide the outline, recompute the background, paint the
// inactive areas into it, then show the canvas and the outline. A record's pointers are moved or
// copied bytewise, so each block must end up with exactly one owning record.
int32_t Active_area = -1;
int32_t Next_area = 0;
uint8_t Display_mode = 0;

// With no active area the answer is the edited image itself; a caller that needs a real area
// compares with &Image, as GetAreaName does.
ImageRec* GetActiveArea() { return Active_area >= 0 && Active_area < Next_area ? &A[Active_area] : &Image; }

// The result points into the record's path, so it changes with the record. A backslash counts only
// when the path has no slash: "dir/a\b" gives "a\b".
const char* GetAreaName() {
  const ImageRec* a = GetActiveArea();
  if (a == &Image || !a->area.user_file) return "";
  const char* slash = std::strrchr(a->path, '/');
  if (slash) return slash + 1;
  const char* back = std::strrchr(a->path, '\\');
  return back ? back + 1 : a->path;
}

// The record just past those in use; it joins the table only when Next_area is raised.
ImageRec* GetTempArea() { return Next_area < areas::kAreas ? &A[Next_area] : nullptr; }

int AreaRoomLeft() {
  if (Next_area < areas::kAreas) return 1;
  Error(MSX[679]);
  return 0;
}

int is_iconized(int index) { return index >= 0 && index < Next_area && A[index].area.iconized ? 1 : 0; }

int something_iconized() {
  for (int i = 0; i < Next_area; ++i)
    if (A[i].area.iconized) return 1;
  return 0;
}

// Frees what the record owns but leaves Next_area and the record's place alone; the caller clears
// it or closes the gap.
void _Remove_area(int index) {
  if (index < 0 || index >= areas::kAreas) return;
  ImageRec* a = &A[index];
  std::free(a->area.transparent);
  a->area.transparent = nullptr;
  std::free(a->display_map);
  a->display_map = nullptr;
  std::free(a->area.thumbnail);
  a->area.thumbnail = nullptr;
  if (a->area.subst_lists) {
    for (uint32_t i = 0; i < a->ncolors; ++i) std::free(a->area.subst_lists[i]);
    std::free(a->area.subst_lists);
    a->area.subst_lists = nullptr;
  }
  XPFFree(&a->text_boxes, XPF_FIELD_TEXTBOXES, a->n_text_boxes);
  XPFFree(&a->colors, XPF_FIELD_COLORS, static_cast<int>(a->ncolors));
  XPFFree(&a->layers, XPF_FIELD_LAYERS, a->n_layers);
  XPFFree(&a->colorways, XPF_FIELD_COLORWAYS, a->n_colorways);
  XPFFree(&a->color_groups, XPF_FIELD_GROUPS, a->n_color_groups);
  XPFFree(&a->outline, XPF_FIELD_OUTLINE, a->n_outline);
  if (a->combinations) free_m(a->combinations);
  a->combinations = nullptr;
  // Only a temporary area's file is deleted; a file of the user stays on disk.
  if (!a->area.user_file && a->path[0]) unlink(a->path);
}

// Unlike Remove_area, this neither recomputes the background nor ends the area tool.
void Areas_Reset() {
  for (int i = 0; i < Next_area; ++i) _Remove_area(i);
  Next_area = 0;
  Active_area = -1;
  Display_mode = 0;
  PL_FreeSubst();
  PL_setqcache(nullptr);
  AreaDisplay_Reset();
  AreaIcons_Reset();
  TraspPanel_Reset();
}

namespace {
// Puts the RGB canvas on the screen again (what the areas painted into it
// included), without re-mapping it.
void ShowCanvas() {
  if (SCRX > 0 && SCRY > 0) RedrawBackground(0, 0, SCRX, SCRY);
}
}  // namespace

// Nonzero drops every area, zero only the active one. Afterwards the last remaining area becomes
// active, unless it is iconised.
void Remove_area(int all) {
  if (Next_area <= 0) return;
  Area_HideBound();
  if (all) {
    for (int i = 0; i < Next_area; ++i) _Remove_area(i);
    std::memset(static_cast<void*>(&A[0]), 0, sizeof(ImageRec) * static_cast<size_t>(Next_area));
    Next_area = 0;
    Active_area = -1;
  } else {
    if (Active_area < 0 || Active_area >= Next_area) return;
    _Remove_area(Active_area);
    ComputeRgbBackground();
    // The released record is still in the table here, so it must be skipped: its blocks are gone.
    for (int i = 0; i < Next_area; ++i)
      if (i != Active_area && !A[i].area.iconized) Compute_inactive_area(i);
    Overlay(6);
    // Moving the bytes hands over ownership, so the leftover last record is zeroed, not freed.
    // With 4 areas and 1 active, 2 goes to 1, 3 to 2, and A[3] is cleared.
    for (int i = Active_area; i + 1 < Next_area; ++i) std::memcpy(static_cast<void*>(&A[i]), &A[i + 1], sizeof(ImageRec));
    std::memset(static_cast<void*>(&A[Next_area - 1]), 0, sizeof(ImageRec));
    --Next_area;
  }
  // Select_area returns at once for the index already active. With 3 areas and 1 removed, the new
  // last index is also 1, so without this reset it would not be selected.
  Active_area = -1;
  if (Next_area > 0 && !A[Next_area - 1].area.iconized) Select_area(Next_area - 1);
  else if (Next_area > 0) Select_area(-1);
  Icons_manager(5);
  if (Next_area == 0) {
    AreaDisplay_Reset();
    Display_mode = 0;
    ComputeRgbBackground();
    ShowCanvas();
    SetFunction(0, 1);  // ends the area tool
    TraspTable(4);
  } else {
    ShowCanvas();
    Area_ShowBound();
    TraspTable(5);
  }
}

void Area_End() {
  Remove_area(1);
  // Remove_area returns early on an empty table, without refreshing the icons window; this call
  // covers that case.
  Icons_manager(5);
}

// Passing -1 deselects. The active index, an iconised area or an index out of range is ignored
// without repainting.
void Select_area(int n) {
  if (n == Active_area) return;
  if (n >= Next_area || n < -1) return;
  if (n >= 0 && A[n].area.iconized) return;
  ZK_SetCursor(1028);
  ComputeRgbBackground();  // wipes the areas painted before
  Area_HideBound();
  Display_mode = 1;
  Active_area = n;
  TraspTable(5);
  for (int i = 0; i < Next_area; ++i)
    if (i != n) Compute_inactive_area(i);
  Overlay(6);
  ShowCanvas();
  GC_SetMode(n >= 0 ? 1 : 0);  // the panel edits the area's values or the pen's
  if (n >= 0) {
    // A failed load or computation only skips the display; the current position is set from the
    // area either way.
    if (Download_area() == 0 && Compute_area(A[n].area.pos_x, A[n].area.pos_y)) Display_area(1);
    Gl.current_x = A[n].area.pos_x;
    Gl.current_y = A[n].area.pos_y;
  }
  Area_ShowBound();
  ZK_SetCursor(2048);
}

namespace {
// A flat copy: pointers inside T would be shared. Null means an empty source or no memory alike.
template <class T>
T* CopyBlock(const T* src, size_t count) {
  if (!src || count == 0) return nullptr;
  auto* out = static_cast<T*>(std::malloc(sizeof(T) * count));
  if (out) std::memcpy(static_cast<void*>(out), src, sizeof(T) * count);
  return out;
}
}  // namespace

// Copies the file, then the record, then gives the duplicate its own blocks. A nonzero select goes
// through Select_area with its repaint; zero only makes the copy the active index.
void Duplicate_area(int select) {
  if (Active_area < 0 || Active_area >= Next_area) return;
  if (!AreaRoomLeft()) return;
  const ImageRec* src = &A[Active_area];
  char path[imagestore::kPathBytes];
  std::snprintf(path, sizeof path, "%s", OS_TempFile("area"));
  // The file is copied before the new record is touched, so a failure leaves the table as it was.
  if (!path[0] || copy(MSX[246], src->path, path) != 0) {
    Error(nullptr);
    return;
  }
  ImageRec* d = &A[Next_area];
  // From here both records share every pointer. Each owned one must be replaced or nulled below,
  // or _Remove_area would free it twice; a new owned field needs its line here too.
  std::memcpy(static_cast<void*>(d), src, sizeof(ImageRec));
  std::snprintf(d->path, sizeof d->path, "%s", path);
  const int m = Gl.magnification > 0 ? Gl.magnification : 1;
  d->area.pos_x += 30 * m;
  d->area.pos_y += 30 * m;
  // Marks the copied file as temporary, so that _Remove_area deletes it.
  d->area.user_file = 0;
  d->area.iconized = 0;
  d->area.thumbnail = nullptr;
  d->text_boxes = nullptr;
  d->n_text_boxes = 0;
  d->colorways = nullptr;
  d->n_colorways = 0;
  d->color_groups = nullptr;
  d->n_color_groups = 0;
  // Transparency has one flag per pixel value, not per colour: 9 bits give 512 flags.
  const size_t values = size_t{1} << src->rle_bits;
  d->area.transparent = CopyBlock(src->area.transparent, values);
  d->display_map = CopyBlock(src->display_map, src->ncolors);
  d->colors = CopyBlock(src->colors, src->ncolors);
  d->outline = CopyBlock(reinterpret_cast<const OutlinePoint*>(src->outline), static_cast<size_t>(std::max<int>(src->n_outline, 0)));
  d->layers = CopyBlock(src->layers, static_cast<size_t>(std::max<int>(src->n_layers, 0)));
  d->combinations = nullptr;
  if (src->combinations && src->n_layers > 0) {
    const size_t bytes = static_cast<size_t>(src->ncolors) * src->n_layers;
    d->combinations = static_cast<uint8_t*>(malloc_m(bytes));
    std::memcpy(d->combinations, src->combinations, bytes);
  }
  d->area.subst_lists = nullptr;
  if (src->area.subst_lists) {
    // Zeroed, so the slots past ncolors stay null.
    d->area.subst_lists = static_cast<AreaSubstList**>(std::calloc(size_t{2} << src->rle_bits, sizeof(AreaSubstList*)));
    for (uint32_t i = 0; d->area.subst_lists && i < src->ncolors; ++i)
      d->area.subst_lists[i] = CopyBlock(src->area.subst_lists[i], 1);
  }
  if (select) {
    Area_HideBound();
    // Raised first, because Select_area refuses an index not below Next_area.
    ++Next_area;
    Select_area(Next_area - 1);
  } else {
    Active_area = Next_area;
    ++Next_area;
  }
}

int AreaThumbnail(ImageRec* a) {
  constexpr int T = areas::kThumb;
  if (!a->area.thumbnail) a->area.thumbnail = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * T * T));
  if (!a->area.thumbnail) return -1;
  // The grey fill comes before the file is opened, so a failed open still leaves a usable icon.
  for (int k = 0; k < T * T; ++k) a->area.thumbnail[k] = Q_RGB(128, 128, 128);
  XpfFile* f = XPFOpen(a->path, "r");
  if (!f) return -1;
  const int w = a->width, h = a->height;
  // The longer side is brought to 88 and the other follows: 440 x 220 gives s = 5 and 88 x 44.
  // Smaller areas are enlarged.
  const double s = std::max(h / 88.0, w / 88.0);
  const int tw = s > 0 ? static_cast<int>(w / s) : 0, th = s > 0 ? static_cast<int>(h / s) : 0;
  const int ox = (T - tw) / 2, oy = (T - th) / 2;
  if (tw > 0 && th > 0 && f->header && f->header->width == w) {
    XPFStripMask(f, 0);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    const uint32_t values = 1u << a->rle_bits;
    for (int k = 0; k < th && k < T; ++k) {
      if (XPFReadLine(f, static_cast<int>(k * s), row.data()) < 0) break;
      double xs = 0;
      for (int j = 0; j < tw && j < T; ++j, xs += s) {
        const uint32_t v = row[std::min(static_cast<int>(xs), w - 1)];
        if (v >= values || a->area.transparent[v]) continue;
        // Drops the top bit to get the colour, while transparency above is looked up with the full
        // value. With 9 bits, 300 becomes 44.
        const uint32_t index = v & ((values >> 1) - 1);
        if (a->display_map && index < a->ncolors)
          a->area.thumbnail[(oy + k) * T + ox + j] = a->display_map[index];
      }
    }
  }
  XPFClose(f);
  return 0;
}

void Iconify_area(int i) {
  if (i < 0 || i >= Next_area) return;
  Area_HideBound();
  ImageRec* a = &A[i];
  if (!a->area.iconized) {
    // Set before the deselection, whose repaint then already finds the area iconised.
    a->area.iconized = 1;
    if (i == Active_area) Select_area(-1);
    if (AreaThumbnail(a) != 0) return;  // a grey icon; nothing else
    Icons_manager(3);
  }
  Area_ShowBound();
}
