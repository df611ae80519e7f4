// Page layout and line raster of the layout server: opens the page file,
// computes the step-and-repeat grid (cells, gaps, caption bands, colour-box
// columns) and produces the page one device line at a time: into Pline, or
// straight into the stream's batches where every line writes all its pixels.
// Owns the open image, the colourway entries with their device maps, the
// caption and box blocks of each column and the caption font.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "colorlib/colorlib.h"
#include "design/charts/codes/colorcodes.h"
#include "platform/platform.h"
#include "printd/printd.h"
#include "printd/pd_reset.h"
#include "zef/sublines.h"
#include "zef/zef.h"

namespace {

// A colourway as the cells use it: device map, box colours and box texts. Cells that ask for the
// same colourway share one entry.
struct CwEntry {
  // Set once the entry is filled, so a colourway used by several cells is converted only for the
  // first of them.
  bool computed = false;
  std::vector<uint32_t> map;  // one device pixel per image colour
  uint32_t box[PD_BOXES_MAX] = {};
  char name[120] = {};
  char codes[PD_BOXES_MAX][40] = {};
  // 1 where the Lab conversion of the colour returned 1; the box then gets a "!" on its first code
  // line.
  uint8_t oog[PD_BOXES_MAX] = {};
};

// Null except between a successful IM_open and IM_close. The layout and line functions dereference
// it without a check, so IM_open must have returned 0 before they run.
ZefFile* Img = nullptr;
PrintRequest LRq;  // the request being laid out
std::vector<CwEntry> Cways;
// Index into Cways for each cell, row by row from the top left: the cell in row r, column j is
// Columns * r + j.
int Cptrs[PR_GRID_CELLS];
int Columns = 1, Rows = 1;
std::vector<uint32_t> IdxLine;
std::vector<uint8_t> RgbLine;
std::vector<int> SrcX;  // source pixel of each cell x (no repeat offset)
// For each source column c, the first cell x whose source pixel is c or
// beyond; filled when lines are picked and mapped in one pass (Mapped).
std::vector<int> SrcFirst;
bool Mapped = false;
// Caption band of each grid column, cell_w by caption_h pixels, drawn for one grid row at a time.
std::vector<uint32_t> Mtxt[PD_GRID_COLUMNS_MAX];
std::vector<uint32_t> Mblk[PD_GRID_COLUMNS_MAX];
int LastCaptionRow = -1, LastBoxRow = -1;
ZFont Font;
// True when the request gives both a cell width and a cell height. Only then does the brick shift
// apply.
bool CellFields = false;

// Rounds down: at 300 dpi, 4 mm is 47.2 dots and gives 47.
inline int Px(double mm) { return static_cast<int>(PR_Resf * mm / 25.4); }

// The colourway entry of a cell; cells past the grid's slots are empty.
inline int EntryOf(int cell) { return cell < PR_GRID_CELLS ? Cptrs[cell] : 0; }

int ErrorCode(int err) {
  if (err == ZEF_ERR_FORMAT || err == ZEF_ERR_USAGE) return 2;
  if (err == ZEF_ERR_DAMAGED) return 3;
  return 1;
}

// Gives an empty string when the folder can't be resolved; Inside takes that as containing
// nothing.
std::string RealFolder(const char* path) {
  char buf[PATH_MAX];
  if (!path || !realpath(path, buf)) return {};
  return buf;
}

// Both names must already be resolved. The slash test keeps a sibling out: "/var/spool2/x" starts
// with "/var/spool" but has "2" where the slash must be.
bool Inside(const std::string& file, const std::string& folder) {
  return !folder.empty() && file.size() > folder.size() + 1 &&
         file.compare(0, folder.size(), folder) == 0 && file[folder.size()] == '/';
}

// Colourway colour k of colourway w.
ZefColorwayColor* CwColor(int w, int k) { return &Img->info->colorway_table[w].colors[k]; }

// What a colourway's colours stand for: the colour groups if the image has any, else its layers,
// else its single colours. Loops over a colourway must use this count, not the palette size.
int CwColorCount() {
  const ZefImageInfo* in = Img->info;
  return in->group_count ? in->group_count : in->layers ? in->layers : in->colors;
}

// Palette entries are four bytes long with red, green and blue in bytes 1 to 3; byte 0 is passed
// over.
void PalRGB(int i, int* r, int* g, int* b) {
  const uint8_t* c = Img->info->color_table + 4 * i;
  *r = c[1];
  *g = c[2];
  *b = c[3];
}

}  // namespace

// Nonzero makes IM_open refuse a page file unless the spool ties it to the request's id and
// LS_Peer, or it is a temporary page file.
int LS_StoredOnly = 0;
// Nonzero keeps IM_Layout from choosing the one-pass mapping, so lines go through IdxLine. It is
// read during layout, so a later change has no effect on that page.
int IM_ThroughIndexRow = 0;
char LS_Peer[sizeof(PrintRequest::client_addr)] = {};

// Returns 1 only for an existing file below the temp, shared or spool folder. File and folders are
// all resolved first, so links and ".." can't make a name look as if it were inside.
int IM_PathAllowed(const char* path) {
  char real[PATH_MAX];
  if (!path || !*path || !realpath(path, real)) return 0;
  std::string file = real;
  char spool[512];
  SPL_GetSpoolDir(spool, sizeof spool);
  for (const std::string& folder :
       {RealFolder(OS_GetPathName(OS_PATH_TEMP)), RealFolder(OS_GetPathName(OS_PATH_SHARED)),
        RealFolder(spool)})
    if (Inside(file, folder)) return 1;
  return 0;
}

// --- colourways --------------------------------------------------------------

static void ConvertColorway(int w, int cms, CwEntry* entry) {
  // Works in place on the open image's colourway table: Lab colours go through the colour system,
  // RGB ones are copied from their data, and others keep their stored red, green and blue.
  // ComputeColormap, ConvertCode and the box colours read those three fields, so this has to run
  // first.
  const int n = CwColorCount();
  for (int k = 0; k < n; ++k) {
    ZefColorwayColor* c = CwColor(w, k);
    int kind = c->kind & 7;
    if (kind == 2 && cms) {
      float lab[3];
      std::memcpy(lab, c->data, sizeof lab);
      int r, g, b;
      int out = CCS_lab_to_rgb(cms, lab[0], lab[1], lab[2], &r, &g, &b);
      if (k < PD_BOXES_MAX) entry->oog[k] = out == 1;
      c->red = static_cast<uint8_t>(r);
      c->green = static_cast<uint8_t>(g);
      c->blue = static_cast<uint8_t>(b);
    } else if (kind == 1) {
      c->red = c->data[0];
      c->green = c->data[1];
      c->blue = c->data[2];
    }
  }
}

// Writes the colour's own text if it has one, else a code computed from its RGB. The computed code
// stands in parentheses unless the colour was defined as RGB.
static void ConvertCode(char* out, size_t size, const ZefColorwayColor* c) {
  char code[6];
  // The colour's own code text: its code, or the name it is stored under.
  const char* own = c->code[0] ? c->code : c->name;
  const size_t own_size = c->code[0] ? sizeof c->code : sizeof c->name;
  if (own[0]) {
    // The field may fill its array without a terminator, so the length is bounded by the array and
    // then by the output, leaving room for the zero.
    size_t n = strnlen(own, own_size);
    if (n >= size) n = size - 1;
    std::memcpy(out, own, n);
    out[n] = 0;
  }
  else if ((c->kind & 7) == 1)
    snprintf(out, size, "%s", tocod(c->data[0], c->data[1], c->data[2], code));
  else
    snprintf(out, size, "(%s)", tocod(c->red, c->green, c->blue, code));
}

// Builds the device pixel of each image colour. A negative w gives the image's own palette;
// otherwise colourway w is applied by groups, colour by colour, or by composing layers.
static void ComputeColormap(int w, std::vector<uint32_t>& map) {
  const ZefImageInfo* in = Img->info;
  const int colors = in->colors;
  map.assign(colors, White);
  int r, g, b;
  // The image's own colours come first, so a colour that belongs to no group keeps its look in a
  // grouped colourway.
  for (int i = 0; i < colors; ++i) {
    PalRGB(i, &r, &g, &b);
    map[i] = ConvertColor(r, g, b, 1);
  }
  if (w < 0) return;
  if (in->group_count > 0 && in->groups) {
    for (int gi = 0; gi < in->group_count; ++gi) {
      const XpfColorGroup& grp = in->groups[gi];
      const ZefColorwayColor* c = CwColor(w, gi);
      for (int m = 0; m < grp.count; ++m) {
        uint32_t i = grp.members[m];
        // A member number beyond the palette would read and write outside the tables, so it is
        // passed over.
        if (i >= static_cast<uint32_t>(colors)) continue;
        PalRGB(static_cast<int>(i), &r, &g, &b);
        // Each member moves by the same amount as its group's colour, which keeps the shading
        // within the group. With group red 100 and colourway red 130, a member of 120 becomes 150,
        // and one of 240 would be 270 and is held at 255.
        r = std::clamp(r + c->red - grp.red, 0, 255);
        g = std::clamp(g + c->green - grp.green, 0, 255);
        b = std::clamp(b + c->blue - grp.blue, 0, 255);
        map[i] = ConvertColor(r, g, b, 1);
      }
    }
    return;
  }
  // No groups and no layers: colour i of the colourway simply replaces image colour i.
  if (in->layers <= 0 || !in->layer_table) {
    for (int i = 0; i < colors; ++i) {
      const ZefColorwayColor* c = CwColor(w, i);
      map[i] = ConvertColor(c->red, c->green, c->blue, 1);
    }
    return;
  }
  // Layered: level colours first, then each image colour composed layer by layer.
  struct Lc {
    // Tinted colour of a level, and the weight that the layer's opacity gives it.
    int c[3], a;
  };
  std::vector<std::vector<Lc>> levels(in->layers);
  for (int k = 0; k < in->layers; ++k) {
    const ZefLayerInfo& L = in->layer_table[k];
    const ZefColorwayColor* c = CwColor(w, k);
    // The curve is applied to the inks before they are composed; the finished colours are then
    // passed to ConvertColor with 0 as last argument, where the other branches pass 1.
    int ink[3] = {RGB_curve[c->red], RGB_curve[c->green], RGB_curve[c->blue]};
    for (int j = 0; j < L.levels && j < 256; ++j) {
      // The density mixes the ink with white: 0 leaves white, 255 the full ink. An ink value of 55
      // at density 128 gives 27.6 + 127, cut to 154.
      int d = L.densities[j];
      Lc lc;
      for (int ch = 0; ch < 3; ++ch)
        lc.c[ch] = static_cast<int>(ink[ch] * d / 255.0 + (1 - d / 255.0) * 255);
      // With opacity 50 and density 255 this is 255 - 127 = 128; with opacity 0 it stays 255. The
      // sign of the opacity only matters later, when the layers are composed.
      lc.a = 255 - std::abs(static_cast<int>(L.opacity)) * d / 100;
      levels[k].push_back(lc);
    }
  }
  for (int i = 0; i < colors; ++i) {
    int v[3] = {255, 255, 255};
    // The last level of layer 0 is the ground that the other layers are laid on; a layer 0 without
    // levels leaves white.
    if (!levels[0].empty()) std::copy(levels[0].back().c, levels[0].back().c + 3, v);
    for (int k = 1; k < in->layers; ++k) {
      const ZefLayerInfo& L = in->layer_table[k];
      int l = L.level_of_color ? L.level_of_color[i] : 0;
      // Level 0 means that the layer doesn't touch this colour. Levels past the table are treated
      // the same way.
      if (l == 0 || l >= static_cast<int>(levels[k].size())) continue;
      const Lc& lc = levels[k][l];
      int o = L.opacity;
      for (int ch = 0; ch < 3; ++ch) {
        int R = lc.c[ch], A = lc.a;
        if (in->composition == 0) {
          if (o == 0) {
            // Plain multiplication divides by 256, so even white would darken what is below it:
            // 255 * 255 / 256 is 254. A pure white level is therefore left out.
            if (!(lc.c[0] == 255 && lc.c[1] == 255 && lc.c[2] == 255)) v[ch] = v[ch] * R / 256;
          } else if (o < 0) {
            // Negative opacity weakens the layer before multiplying. With v 200, R 100 and A 128
            // the layer becomes 50 + 127 = 177, and the result is 177 * 200 / 255 = 138.
            v[ch] = ((R * A) / 255 + 255 - A) * v[ch] / 255;
          } else {
            // Positive opacity weakens what lies below instead. The same numbers give 100 + 127 =
            // 227, then 227 * 100 / 255 = 89, closer to the layer's own colour.
            v[ch] = ((v[ch] * A) / 255 + 255 - A) * R / 255;
          }
        } else if (in->composition == 1) {
          // Blends the multiplied colour with a mix towards the layer's last level, p being the
          // share of the mix. With v 200, R and last both 128, position 255 and opacity 50, the
          // product 100 and the mix 128 give 50 + 64 = 114.
          double t = L.positions[l] / 255.0, p = o / 100.0;
          int last = levels[k].back().c[ch];
          v[ch] = static_cast<int>((v[ch] * R / 256) * (1 - p) +
                                   static_cast<int>(v[ch] * (1 - t) + last * t) * p);
        }
      }
    }
    map[i] = ConvertColor(std::clamp(v[0], 0, 255), std::clamp(v[1], 0, 255),
                          std::clamp(v[2], 0, 255), 0);
  }
}

// --- opening -----------------------------------------------------------------

int IM_open(const PrintRequest& rq, int cms) {
  // Captions, boxes and lines read this copy, so what the caller changes in its own request after
  // this call doesn't reach them.
  LRq = rq;
  char path[sizeof rq.page_path + 8];
  snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof rq.page_path) - 1, rq.page_path);
  if (rq.page_count > 0 && !PR_NumberedName(rq.page_path, rq.page, path, sizeof path)) return 1;
  // Page files are read only inside the suite's folders, whatever the request
  // names; a layout server that a peer asked for serves only the page files
  // of a request that the peer's machine stored here.
  if (!IM_PathAllowed(path)) return 1;
  if (LS_StoredOnly && !SPL_NamesPageFile(".", rq.id, LS_Peer, path) && !PR_IsTempPageFile(path)) return 1;
  Img = ZEF_Open(path, "r");
  if (!Img) return ErrorCode(errno);
  ZefImageInfo* in = Img->info;
  // Later code divides by these sizes and allocates row buffers from them, so both must be within
  // 1 to 1000000. The file is already open here, hence the close before returning.
  if (in->width <= 0 || in->height <= 0 || in->width > 1000000 || in->height > 1000000) {
    IM_close();
    return 3;
  }
  // Without a stored resolution the image is taken to be at the printer's, converted from dots per
  // inch to pixels per mm.
  if (in->resolution <= 0) {
    in->resolution = in->resolution_y = PR_Res / 25.4;
  }
  if (in->resolution_y <= 0) in->resolution_y = in->resolution;
  Columns = std::clamp<int>(rq.columns, 1, PD_GRID_COLUMNS_MAX);
  // The row limit depends on the columns, so Columns * Rows stays within the per-cell arrays of
  // the request and Cptrs.
  Rows = std::clamp<int>(rq.rows, 1, PR_GRID_CELLS / Columns);
  Cways.assign(256, CwEntry{});
  // Entry 0 is the empty cell. It counts as computed, has white boxes and, for a palette image, an
  // all-white map, so the line code can lay it like any other cell. Entry n belongs to colourway
  // n, at n - 1 in the image's table.
  Cways[0].computed = true;
  std::fill(std::begin(Cways[0].box), std::end(Cways[0].box), White);
  std::memset(Cptrs, 0, sizeof Cptrs);
  Page = PdPage{};
  if (in->colors > 0 && in->color_table) {
    int nb = in->group_count ? in->group_count : in->layers ? in->layers : in->colors;
    Page.boxes = std::min(PD_BOXES_MAX, nb);
    Cways[0].map.assign(in->colors, White);
    for (int c = 0; c < Columns * Rows; ++c) {
      int n = rq.colourway[c];
      // All nonzero numbers share entry 1 here, so the palette is converted once.
      if (n != 0 && in->colorways <= 0) n = 1;  // one map: the image's own colours
      // A number past the last colourway makes the cell empty: with 3 colourways, 3 uses table
      // entry 2 and 4 becomes 0.
      if (n != 0 && in->colorways > 0 && n - 1 >= in->colorways) n = 0;
      Cptrs[c] = n;
      CwEntry& e = Cways[n];
      if (n == 0 || e.computed) continue;
      if (in->colorways <= 0) {
        ComputeColormap(-1, e.map);
        for (int k = 0; k < Page.boxes; ++k) {
          int r, g, b;
          if (in->layers > 0 && in->layer_table)
            r = in->layer_table[k].red, g = in->layer_table[k].green, b = in->layer_table[k].blue;
          else
            PalRGB(k, &r, &g, &b);
          e.box[k] = ConvertColor(r, g, b, 1);
        }
      } else {
        ConvertColorway(n - 1, cms, &e);
        ComputeColormap(n - 1, e.map);
        snprintf(e.name, sizeof e.name, "%.119s", in->colorway_table[n - 1].name);
        for (int k = 0; k < Page.boxes && k < CwColorCount(); ++k) {
          const ZefColorwayColor* c = CwColor(n - 1, k);
          ConvertCode(e.codes[k], sizeof e.codes[k], c);
          e.box[k] = ConvertColor(c->red, c->green, c->blue, 1);
        }
      }
      e.computed = true;
    }
  } else {
    for (int c = 0; c < Columns * Rows; ++c) Cptrs[c] = rq.colourway[c];
  }
  IdxLine.assign(in->width, 0);
  RgbLine.assign(static_cast<size_t>(in->width) * 3, 0);
  // The shift is kept as the start column of the next repeat. At width 100 and shift 30 it is 70,
  // so source column 0 appears 30 pixels further right. It is in source pixels until IM_Layout
  // scales it.
  Page.brick = in->brick_shift ? in->width - in->brick_shift : 0;
  std::fill(Pline.begin(), Pline.end(), White);
  LastCaptionRow = LastBoxRow = -1;
  return 0;
}

// Returns -1 for an entry or box out of range and leaves the outputs alone, else the colour's oog
// flag. The code pointer points into Cways and is invalid after IM_close or the next IM_open.
int IM_BoxCode(int entry, int box, const char** code, uint32_t* colour) {
  if (entry < 0 || entry >= static_cast<int>(Cways.size()) || box < 0 || box >= PD_BOXES_MAX) return -1;
  *code = Cways[entry].codes[box];
  *colour = Cways[entry].box[box];
  return Cways[entry].oog[box];
}

// Can be called with no image open. The grid, the source column tables and the request copy stay
// as they are; PD_ResetLayout clears those.
void IM_close() {
  if (Img) ZEF_Close(Img);
  Img = nullptr;
  Cways.clear();
  IdxLine.clear();
  RgbLine.clear();
  for (auto& b : Mtxt) b.clear();
  for (auto& b : Mblk) b.clear();
  Font = ZFont{};
}

// Also clears LS_StoredOnly, LS_Peer and IM_ThroughIndexRow, so a caller that needs them must set
// them after this call and before opening or laying out.
void PD_ResetLayout() {
  IM_close();
  LRq = PrintRequest{};
  std::fill(std::begin(Cptrs), std::end(Cptrs), 0);
  Columns = Rows = 1;
  SrcX.clear();
  SrcFirst.clear();
  Mapped = false;
  IM_ThroughIndexRow = 0;
  LastCaptionRow = LastBoxRow = -1;
  CellFields = false;
  LS_StoredOnly = 0;
  LS_Peer[0] = 0;
}

// --- layout ------------------------------------------------------------------

// Dots per inch of a resolution in pixels per mm. Page files keep it in
// single precision, so a whole number of dpi comes back a little off; it is
// taken as that whole number, or the real-size scale of an image at the
// printer's own resolution would fall short of 1 and repeat its first dot.
static double Dpi(double per_mm) {
  const double dpi = per_mm * 25.4;
  const double whole = std::round(dpi);
  // A stored 11.811023 pixels per mm gives 299.99998, within 0.0003 of 300, and counts as 300;
  // 299.5 stays as it is.
  return std::abs(dpi - whole) <= 1e-6 * whole ? whole : dpi;
}

// Fills Page from the request and the open image. It needs the Columns, Rows, Page.boxes and
// Page.brick that IM_open set, and the line functions need its results. In the modes that set
// their own size it zeroes the cell size in the caller's request.
void IM_Layout(PrintRequest* rq) {
  const ZefImageInfo* in = Img->info;
  const double R = PR_Resf;
  const int gx = Px(rq->gap_x), gy = Px(rq->gap_y);
  const int bw = Page.boxes && rq->box_width ? Px(rq->box_width) : 0;
  // At least one dot high when boxes have a width, because the line code divides by this height.
  const int bh = bw ? std::max(1, Px(rq->box_height)) : 0;
  Page.gap_x = gx;
  Page.gap_y = gy;
  Page.box_w = bw;
  Page.box_h = bh;
  // Boxes drawn over the cells take no column of their own, so they add nothing to the page's
  // width.
  Page.box_col = rq->boxes_over ? 0 : bw;
  Page.caption_h = rq->caption[0] ? Px(4) : 0;
  // Dots taken across and down by everything but the cells: 3 columns with gaps of 10 and box
  // columns of 40 take 2 * 10 + 3 * 40 = 140.
  const int a = gx * (Columns - 1) + Columns * Page.box_col;
  const int b = gy * (Rows - 1) + Rows * Page.caption_h;
  double sx = 1, sy = 1;
  if (rq->image_width != 0) {
    sx = R * rq->image_width / 25.4 / in->width;
    sy = R * rq->image_height / 25.4 / in->height;
  } else {
    // With no image width, the height field is a mode: 0 is real size, 1 the largest size that
    // fits the grid's cells in proportion, 2 stretches each axis to the full printable size. Other
    // values keep the scale at 1.
    switch (rq->image_height) {
      case 0:
        // An image at 300 dpi on a 600 dpi printer gets scale 2, two dots for each pixel.
        sx = R / Dpi(in->resolution);
        sy = R / Dpi(in->resolution_y);
        break;
      case 1: {
        rq->cell_width = rq->cell_height = 0;
        double fx = static_cast<double>((PR_Szx - a) / Columns) / in->width;
        double fy = static_cast<double>((PR_Szy - b) / Rows) / in->height;
        sx = sy = std::min(fx, fy);
        break;
      }
      case 2:
        rq->cell_width = rq->cell_height = 0;
        sx = static_cast<double>(PR_Szx) / in->width;
        sy = static_cast<double>(PR_Szy) / in->height;
        break;
      default:
        rq->cell_width = rq->cell_height = 0;
        break;
    }
  }
  // Written as a negated test so that NaN is caught along with zero and negative scales, which
  // arise when gaps and captions leave no room. The steps below divide by these values.
  if (!(sx > 0) || !std::isfinite(sx)) sx = 1;
  if (!(sy > 0) || !std::isfinite(sy)) sy = 1;
  // The cap keeps the product within the range of int before the cast.
  int cw = static_cast<int>(std::min(1e9, in->width * sx));
  int ch = static_cast<int>(std::min(1e9, in->height * sy));
  Page.image_w = std::max(1, cw);
  Page.image_h = std::max(1, ch);
  CellFields = rq->cell_width != 0 && rq->cell_height != 0;
  if (CellFields) {
    // From here on the shift is in device dots, like the cell columns it is added to.
    Page.brick = static_cast<int>(Page.brick * sx);
    cw = Px(rq->cell_width);
    ch = Px(rq->cell_height);
  }
  // Cells that don't fit are cropped, not scaled: image_w and the steps keep the image's size. The
  // 64-bit product avoids an overflow with large cells.
  if (a + static_cast<long long>(Columns) * cw > PR_Szx) cw = (PR_Szx - a) / Columns;
  if (b + static_cast<long long>(Rows) * ch > PR_Szy) ch = (PR_Szy - b) / Rows;
  // Never below one dot, since the row pitch is used as a divisor.
  Page.cell_w = std::max(1, cw);
  Page.cell_h = std::max(1, ch);
  Page.width = std::min(PR_Szx, a + Columns * Page.cell_w);
  Page.lines = std::min(PR_Szy, b + Rows * Page.cell_h);
  Page.xstep = 1 / sx;
  Page.ystep = 1 / sy;
  // The column wraps at image_w, so a cell wider than the image repeats it; the limit holds back a
  // rounding past the last source pixel.
  SrcX.resize(Page.cell_w);
  for (int x = 0; x < Page.cell_w; ++x)
    SrcX[x] = std::min(in->width - 1, static_cast<int>((x % Page.image_w) * Page.xstep));
  // A native indexed image whose cell does not repeat it across: each line's
  // cells are picked from the stored row and mapped in one pass.
  SrcFirst.resize(static_cast<size_t>(in->width) + 1);
  // The column starts are only worked out when the earlier tests pass, and a nonzero result sends
  // the lines through IdxLine instead.
  Mapped = !IM_ThroughIndexRow && in->colors > 0 && in->color_table && in->format == ZEF_FORMAT_XPF &&
           ZEF_ColumnStarts(SrcX.data(), Page.cell_w, in->width, SrcFirst.data()) == 0;
  for (int j = 0; j < Columns; ++j) {
    Mtxt[j].assign(static_cast<size_t>(Page.cell_w) * std::max(1, Page.caption_h), White);
    Mblk[j].assign(static_cast<size_t>(std::max(1, bw)) * std::max(1, bh), White);
  }
  // Text 3 mm high: 35 dots at 300 dpi. At 200 dpi it is 23, below LoadFont's smallest size, and
  // captions and codes stay without text.
  Font = LoadFont(static_cast<int>(R * 3 / 25.4));
}

// --- captions and boxes ------------------------------------------------------

void PD_ExpandCaption(const PrintRequest& rq, int cell, const char* cw_name, char* out,
                      size_t size) {
  std::string s;
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char buf[160];
  // Without an open image the keys that need one expand to nothing.
  const ZefImageInfo* in = Img ? Img->info : nullptr;
  (void)cell;
  // Bounded by the field's size too, as a full caption may lack its terminator.
  for (size_t i = 0; i < sizeof rq.caption && rq.caption[i]; ++i) {
    char c = rq.caption[i];
    if (c != '$') {
      s += c;
      continue;
    }
    // A "$" at the very end has no key and is dropped.
    if (i + 1 >= sizeof rq.caption || !rq.caption[i + 1]) break;
    char key = rq.caption[++i];
    buf[0] = 0;
    switch (key) {
      case 'c': snprintf(buf, sizeof buf, "%d", Page.boxes); break;
      case 'd': strftime(buf, sizeof buf, "%d", &tmv); break;
      case 'm': strftime(buf, sizeof buf, "%m", &tmv); break;
      case 'y': strftime(buf, sizeof buf, "%Y", &tmv); break;
      case 't': strftime(buf, sizeof buf, "%H:%M", &tmv); break;
      case 'p': snprintf(buf, sizeof buf, "%.79s", rq.printer); break;
      case 'e':
        // Pixels divided by pixels per mm, cut to whole mm: 1200 at 11.81 gives 101.
        if (in) snprintf(buf, sizeof buf, "%d,%d", static_cast<int>(in->repeat_width / in->resolution),
                         static_cast<int>(in->repeat_height / in->resolution_y));
        break;
      case 's':
        if (in) snprintf(buf, sizeof buf, "%d,%d", static_cast<int>(in->width / in->resolution),
                         static_cast<int>(in->height / in->resolution_y));
        break;
      case 'r':
        if (in) snprintf(buf, sizeof buf, "%.2f", in->resolution);
        break;
      case 'n': {
        char path[sizeof rq.page_path + 1];
        snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof rq.page_path), rq.page_path);
        // The name after the last slash, up to its first dot: "a/b.c.x" gives "b". A path with no
        // separator gives nothing.
        const char* p = strrchr(path, '/');
        if (!p) p = strrchr(path, '\\');
        if (p) {
          snprintf(buf, sizeof buf, "%s", p + 1);
          if (char* dot = strchr(buf, '.')) *dot = 0;
        }
        break;
      }
      case 'v':
        if (cw_name) {
          // Leaves out text in parentheses, nested ones included: "Red (old (2))" keeps "Red ". An
          // unmatched ")" is dropped without taking the depth below zero.
          int depth = 0;
          size_t k = 0;
          for (const char* p = cw_name; *p && k + 1 < sizeof buf; ++p) {
            if (*p == '(') ++depth;
            else if (*p == ')') { if (depth > 0) --depth; }
            else if (depth == 0) buf[k++] = *p;
          }
          buf[k] = 0;
        }
        break;
      default: break;  // not a key: dropped with its letter
    }
    s += buf;
  }
  // Callers with a buffer of PD_CAPTION_MAX + 1 thus get the whole text.
  if (s.size() > PD_CAPTION_MAX) s.resize(PD_CAPTION_MAX);
  snprintf(out, size, "%s", s.c_str());
}

static void OBJ_DrawRemarksLine(int j, int cell) {
  std::vector<uint32_t>& blk = Mtxt[j];
  // Cleared before the test, so an empty cell gets a white band and not the caption of the row
  // above.
  std::fill(blk.begin(), blk.end(), White);
  if (cell >= PR_GRID_CELLS || LRq.colourway[cell] == 0) return;
  const CwEntry& e = Cways[Cptrs[cell]];
  char text[PD_CAPTION_MAX + 1];
  bool has_cw = Img->info->colors > 0 && Img->info->colorways > 0;
  PD_ExpandCaption(LRq, cell, has_cw ? e.name : nullptr, text, sizeof text);
  int m = Px(0.5);
  DrawFont(Font, text, Black, White, m, m, blk.data(), Page.cell_w, Page.caption_h);
}

static void OBJ_DrawColorBox(int j, int k, int cell) {
  std::vector<uint32_t>& blk = Mblk[j];
  std::fill(blk.begin(), blk.end(), White);
  if (cell >= PR_GRID_CELLS) return;
  const CwEntry& e = Cways[Cptrs[cell]];
  const int bw = Page.box_w, bh = Page.box_h, m = Px(0.5);
  // Leaves half a millimetre white at the left and below, which separates stacked boxes: 5 dots at
  // 300 dpi.
  for (int y = 0; y < bh - m; ++y)
    for (int x = m; x < bw; ++x) blk[static_cast<size_t>(y) * bw + x] = e.box[k];
  if (!LRq.codes || !e.codes[k][0]) return;
  char code[48];
  snprintf(code, sizeof code, "%s", e.codes[k]);
  int line = 0;
  char* save = nullptr;
  // Split at "|" keeping empty pieces.
  char* p = code;
  (void)save;
  // Each piece goes on its own line; "A||B" gives three lines with the middle one blank.
  while (p) {
    char* bar = strchr(p, '|');
    if (bar) *bar = 0;
    char text[64];
    if (line == 0 && e.oog[k])
      snprintf(text, sizeof text, *p ? " %s ! " : "!", p);
    else
      snprintf(text, sizeof text, " %s ", p);
    DrawFont(Font, text, Black, White, Px(1), Px(1) + line * Font.height * Font.scale, blk.data(),
             bw, bh);
    ++line;
    p = bar ? bar + 1 : nullptr;
  }
}

// --- lines -------------------------------------------------------------------

int IM_getline(int y) { return IM_LayLine(y, Pline.data()); }

bool IM_LinesComplete() {
  // Cells side by side with nothing between them cover the page's width;
  // an RGB image leaves the cells of colourway 0 after the first alone.
  const ZefImageInfo* in = Img->info;
  // For a palette image the empty cells are written too, from entry 0's white map.
  const bool indexed = in->colors > 0 && in->color_table;
  return Page.box_col == 0 && Page.gap_x == 0 && (indexed || Columns == 1);
}

// Lays page line y into out, which needs room for Page.width pixels; returns 1 if the image row
// can't be read. Gaps between columns are not written on image and caption lines, so out must
// already be white there unless IM_LinesComplete holds.
int IM_LayLine(int y, uint32_t* out) {
  const ZefImageInfo* in = Img->info;
  const int row_pitch = Page.cell_h + Page.caption_h + Page.gap_y;
  const int col_pitch = Page.cell_w + Page.box_col + Page.gap_x;
  const int r = y / row_pitch, yy = y % row_pitch;
  const int width = Page.width;
  if (yy >= Page.cell_h + Page.caption_h) {
    std::fill(out, out + width, White);
    return 0;
  }
  if (yy >= Page.cell_h) {
    // The captions of a grid row are drawn on its first caption line and then copied from line by
    // line.
    if (r != LastCaptionRow) {
      for (int j = 0; j < Columns; ++j) OBJ_DrawRemarksLine(j, Columns * r + j);
      LastCaptionRow = r;
    }
    for (int j = 0; j < Columns; ++j) {
      int x0 = j * col_pitch;
      int n = std::min(Page.cell_w, width - x0);
      if (n > 0)
        std::copy_n(Mtxt[j].data() + static_cast<size_t>(yy - Page.cell_h) * Page.cell_w, n,
                    out + x0);
    }
    return 0;
  }
  const int sy_img = static_cast<int>(yy * Page.ystep);
  const int o = CellFields ? (sy_img / in->height) * Page.brick : 0;
  const int src = sy_img % in->height;
  const int first = Columns * r;
  auto srcx = [&](int x) {
    // SrcX holds columns without a shift, so a shifted line has to compute its own.
    if (o == 0) return SrcX[x];
    int xx = static_cast<int>(((o + x) % Page.image_w) * Page.xstep);
    return std::min(in->width - 1, xx);
  };
  if (in->colors <= 0 || !in->color_table) {
    if (ZEF_ReadRGBLine(Img, src, RgbLine.data()) != 0) return 1;
    const uint8_t* p = RgbLine.data();
    const int n = std::min(Page.cell_w, width);
    if (LRq.colourway[first] == 0) {
      std::fill(out, out + n, White);
    } else {
      for (int x = 0; x < n; ++x) {
        const uint8_t* s = p + 3 * srcx(x);
        out[x] = ConvertColor(s[0], s[1], s[2], 1);
      }
    }
    for (int j = 1; j < Columns; ++j) {
      if (first + j >= PR_GRID_CELLS || LRq.colourway[first + j] == 0) continue;
      int x0 = j * col_pitch;
      int m = std::min(Page.cell_w, width - x0);
      if (m > 0) std::copy_n(out, m, out + x0);
    }
    return 0;
  }
  // Mapped: cells laid straight from the stored row, one pass for each
  // colourway entry of the row, its further cells copied.
  const bool mapped = Mapped && o == 0;
  // The prepared column tables know no shift, so shifted repeats take the slower way through
  // IdxLine.
  if (mapped) {
    for (int j = 0; j < Columns; ++j) {
      const int x0 = j * col_pitch;
      const int n = std::min(Page.cell_w, width - x0);
      if (n <= 0) break;
      const int entry = EntryOf(first + j);
      int k = 0;
      while (k < j && EntryOf(first + k) != entry) ++k;
      if (k < j) {
        std::copy_n(out + k * col_pitch, n, out + x0);  // an earlier cell is at least as wide
        continue;
      }
      if (ZEF_ReadMappedLine(Img, src, SrcX.data(), SrcFirst.data(), n, Cways[entry].map.data(), out + x0) != 0)
        return 1;
    }
  } else if (ZEF_ReadIndexLine(Img, src, IdxLine.data()) != 0) {
    return 1;
  }
  const bool boxes = Page.boxes > 0 && Page.box_w > 0;  // box width 0: no boxes drawn
  const int box_row = boxes ? yy / Page.box_h : 0;
  if (boxes && box_row != LastBoxRow && box_row < Page.boxes) {
    for (int j = 0; j < Columns; ++j) OBJ_DrawColorBox(j, box_row, first + j);
    LastBoxRow = box_row;
  }
  const uint32_t colors = static_cast<uint32_t>(in->colors);
  for (int j = 0; j < Columns && !mapped; ++j) {
    const int cell = first + j;
    const int x0 = j * col_pitch;
    const int n = std::min(Page.cell_w, width - x0);
    if (n <= 0) break;
    const uint32_t* map = Cways[EntryOf(cell)].map.data();
    const uint32_t* idx_line = IdxLine.data();
    uint32_t* dst = out + x0;
    if (o == 0) {  // the cell's own columns
      const int* sx = SrcX.data();
      for (int x = 0; x < n; ++x) {
        const uint32_t idx = idx_line[sx[x]];
        // An index past the palette prints white; the map has exactly one entry per image colour.
        dst[x] = idx < colors ? map[idx] : White;
      }
    } else {
      for (int x = 0; x < n; ++x) {
        const uint32_t idx = idx_line[srcx(x)];
        dst[x] = idx < colors ? map[idx] : White;
      }
    }
  }
  // Copied after the cells, so that boxes laid over the image aren't overwritten by it.
  if (boxes && box_row < Page.boxes) {
    const int line = yy % Page.box_h;
    for (int j = 0; j < Columns; ++j) {
      // Over the image, the box sits at the cell's right edge; otherwise it follows the cell in
      // its own column. A box wider than the first cell would start left of the page and is left
      // out.
      int x0 = LRq.boxes_over ? j * (Page.cell_w + Page.gap_x) + Page.cell_w - Page.box_w
                              : j * col_pitch + Page.cell_w;
      int n = std::min(Page.box_w, width - x0);
      if (x0 >= 0 && n > 0)
        std::copy_n(Mblk[j].data() + static_cast<size_t>(line) * Page.box_w, n, out + x0);
    }
  }
  return 0;
}

// --- fonts -------------------------------------------------------------------

int PD_ParseFont(std::span<const uint8_t> bytes, ZFont* f) {
  *f = ZFont{};
  // The fixed part is 4 header bytes and 256 table entries of 8 bytes, 2052 in all; glyph bits
  // follow it.
  if (bytes.size() < 2052) return 0;
  f->height = bytes[0];
  uint64_t pos = 2052;
  for (int ch = 0; ch < 256; ++ch) {
    const uint8_t* e = bytes.data() + 4 + 8 * ch;
    // Width and byte count are two bytes each, high byte first.
    f->width[ch] = e[0] << 8 | e[1];
    uint32_t n = static_cast<uint32_t>(e[2] << 8 | e[3]);
    // A character without width has no glyph: its byte count is ignored and doesn't move the
    // position.
    if (f->width[ch] == 0) continue;
    // Glyph bits run on from row to row without padding: 13 by 20 is 260 bits, so 33 bytes.
    // DrawFont reads without bounds checks and relies on this test.
    uint64_t need = (static_cast<uint64_t>(f->width[ch]) * f->height + 7) / 8;
    if (n < need || pos + n > bytes.size()) {
      *f = ZFont{};
      return 0;
    }
    f->offset[ch] = static_cast<uint32_t>(pos);
    f->bytes[ch] = n;
    pos += n;
  }
  f->data.assign(bytes.begin(), bytes.end());
  return 1;
}

// Takes a height in dots and returns an empty font, which DrawFont ignores, if it is below 30 or
// the file can't be used. Up to 79 it rounds down to a multiple of 5, 47 to 45; from 80 it doubles
// a half-size font, so 95 loads 45 at scale 2.
ZFont LoadFont(int size) {
  ZFont f;
  if (size < 30) return f;
  int scale = size < 80 ? 1 : 2;
  int fs = size < 80 ? (size / 5) * 5 : (size / 10) * 5;
  char path[600];
  snprintf(path, sizeof path, "%s/fonts/HlvNB%02d.zkf", OS_GetPathName(OS_PATH_RESOURCES), fs);
  FILE* fp = fopen(path, "rb");
  if (!fp) return f;
  std::vector<uint8_t> bytes;
  uint8_t buf[8192];
  size_t n;
  // Stops reading soon after 4 MB, so an oversized file can't fill the memory.
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0 && bytes.size() < (4u << 20))
    bytes.insert(bytes.end(), buf, buf + n);
  fclose(fp);
  if (!PD_ParseFont(bytes, &f)) return ZFont{};
  f.scale = scale;
  return f;
}

int GetFontStringWidth(const ZFont& f, const char* text) {
  int w = 0;
  // Read as unsigned so that characters above 127 index the table correctly.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    w += f.width[*p] * f.scale;
  return w;
}

// Draws with the top left corner at x, y and clips to tw by th. A negative fg or bg leaves those
// pixels as they are; the 64-bit type keeps that apart from every 32-bit pixel value.
void DrawFont(const ZFont& f, const char* text, int64_t fg, int64_t bg, int x, int y,
              uint32_t* target, int tw, int th) {
  if (f.height == 0 || f.data.empty()) return;
  const int s = f.scale;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (x >= tw) break;
    const int w = f.width[*p];
    if (w == 0) continue;
    // A glyph wholly left of the target is not drawn but still moves the position on.
    if (x + w * s <= 0) {
      x += w * s;
      continue;
    }
    const uint8_t* bits = f.data.data() + f.offset[*p];
    for (int gy = 0; gy < f.height; ++gy)
      for (int gx = 0; gx < w; ++gx) {
        // The highest bit comes first: in a glyph 13 wide, row 2, column 3 is bit 29, in byte 3
        // under mask 0x80 >> 5.
        size_t bit = static_cast<size_t>(gy) * w + gx;
        bool on = bits[bit >> 3] & (0x80 >> (bit & 7));
        int64_t v = on ? fg : bg;
        if (v < 0) continue;
        for (int dy = 0; dy < s; ++dy)
          for (int dx = 0; dx < s; ++dx) {
            int tx = x + gx * s + dx, ty = y + gy * s + dy;
            if (tx >= 0 && ty >= 0 && tx < tw && ty < th)
              target[static_cast<size_t>(ty) * tw + tx] = static_cast<uint32_t>(v);
          }
      }
    x += w * s;
  }
}
