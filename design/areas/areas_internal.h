// Inner calls of the areas shared by their modules and their tests: the area
// table's release, the channel operators and mixers, the splicer of packed
// area rows, the placing caches, the import colour hash, the loader's colour
// rules and the transparency rules. All of it runs on the user-interface
// thread and keeps module state in globals; none of it is reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/imagestore/imagestore.h"

namespace areas {

// Limits of the areas, each with its reason.
constexpr int kAreas = imagestore::kAreaRecords;  // records of the table A
constexpr int kThumb = 88;                        // side of an icon in pixels
constexpr int kSubstPairs = 32;                   // pairs of a substitution list
constexpr int kSubstUsable = kSubstPairs - 1;     // the last slot stays an end marker
constexpr uint16_t kSubstEnd = 0xFFFF;            // found: end of the list
constexpr uint16_t kSubstAny = 0xFFFE;            // found: any colour; result: the average
constexpr int kSubstKeys = 1 << 21;               // 7 bits per channel of an average
constexpr int kMaxAreaLayers = imagestore::kLayerMax;
constexpr uint32_t kHashSlots = 16199971;         // import hash slots (a prime)
constexpr uint32_t kHashBlock = 1000000;          // import stores grow by this many colours
constexpr int kHashMaxChannels = 50;              // key mixers of the import hash
// The import hash holds fewer colours than slots, so that a probe always
// meets an empty slot; the colour limit of an image is lower still.
constexpr uint32_t kHashMaxColors = ZEF_MAX_COLORS < kHashSlots - 1 ? ZEF_MAX_COLORS : kHashSlots - 1;
constexpr uint32_t kQcacheMaxColors = 3000000;    // placing cache only below this

// Loader flags.
enum : int { LOAD_OWN_COLORS = 1, LOAD_ADD = 2, LOAD_USER_FILE = 4 };

}  // namespace areas

// ---------------------------------------------------------------------------
// Table

extern uint8_t Display_mode;
// Frees what the record owns; deletes a temporary area file.
void _Remove_area(int index);
int is_iconized(int index);
int something_iconized();
// The first free record (scratch), or null when the table is full.
ImageRec* GetTempArea();
// 1 when a new area can be made; else tells the user (and 0).
int AreaRoomLeft();
// Clears every area without drawing (fixtures).
void Areas_Reset();
// The icon of area i computed from its file (88 x 88 colour words); 0 when
// the file could be read.
int AreaThumbnail(ImageRec* area);

// ---------------------------------------------------------------------------
// Channel operators and mixers

using MixFunc = uint32_t (*)(const ImageRec* area, uint32_t v, uint32_t s, int d);
extern int mix_op;
extern uint32_t mix_valid[imagestore::kLayerMax];
extern int64_t mix_m, mix_f, mix_dens;
extern uint32_t mix_r;
extern uint16_t* PL_subst;
extern MixFunc mix_index_op;
extern MixFunc mix_rgb_op;
extern int mix_addcolor_calls;  // Q_AddColor calls of the layered mixer (tests)

int op_RES(int a, int b);
int op_ADD(int a, int b);
int op_SUB(int a, int b);
int op_MIN(int a, int b);
int op_MAX(int a, int b);
int op_MUL(int a, int b);
int op_DIV(int a, int b);
int mix_apply(int op, int a, int b);
void mix_init(const ImageRec* area);
uint32_t q_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t g_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t b_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t c_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t d_mix_index(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t q_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t g_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t b_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t c_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
uint32_t d_mix_rgb(const ImageRec* area, uint32_t v, uint32_t s, int d);
// PL_subst with every entry empty; 0 when no memory.
int PL_AllocSubst();
void PL_FreeSubst();

// ---------------------------------------------------------------------------
// Splicing packed area rows

extern uint32_t* PL_qcache;
// Builds the placing cache for the area, or frees it (null).
void PL_setqcache(const ImageRec* area);
// 0 when a packed area row of bytes bytes holds exactly the area's width in
// sub-lines the runs cover exactly, every opaque value a colour of the area;
// else -1 with errno ZEF_ERR_DAMAGED.
int PL_CheckRow(const ImageRec* area, const uint8_t* row, int bytes);
// Splices w area pixels of the packed row (bytes long, checked by
// PL_CheckRow) at image (x, y). 0, or -1 with errno set when the row's bytes
// end before its pixels.
int Place_line(ImageRec* area, int y, int x, int w, uint8_t* row, int bytes);

// ---------------------------------------------------------------------------
// Import colour hash (one at a time)

namespace area_hash {
extern uint32_t* h_tab;
extern uint32_t h_size;
extern int h_nq;
extern uint8_t* h_perc;
extern uint8_t* h_cmap;
extern uint32_t h_col;
extern int n_units;
// 0 when opened; -1 when memory is short or n is not 1..50.
int h_alloc(int n);
// Colour index, new or found; -1 when the colour limit is reached or memory
// is short.
int64_t h_add_rgb(int r, int g, int b);
int64_t h_addArea(const uint8_t* v);
uint32_t area_h_search(const uint8_t* v);
uint32_t h_encode(const uint8_t* v);
void h_free();
}  // namespace area_hash

// ---------------------------------------------------------------------------
// Area files and colours

int Area_ConvertToXPF(char* path);
int Convert_area(int step);
void Compute_area_colors(ImageRec* area);
int is_transp(const ImageRec* area, uint32_t color);
int _Save_area(ImageRec* area, const char* target);
int Reload_Area(const char* path, int user_file);
int AreaLuma(int r, int g, int b);

// ---------------------------------------------------------------------------
// Display

// The active area's settings as the status bar shows them, cut to size.
void AreaStatusText(const ImageRec* area, char* text, size_t size);
// Writes the active area's settings to the status bar.
void Area_message();

// ---------------------------------------------------------------------------
// Transparency and substitution

void SetGreyTransp(int color, int how);
void ComputeTrasp_forGR(int grey);
void ComputeTrasp_forQ();
// Stores (found, result) at pair k of the list of area colour a (k beyond the
// list's end: appended). 0 stored; -1 refused with a beep (list full, colour
// outside the area).
int SubstStore(ImageRec* area, int a, int k, uint16_t found, uint16_t result);
// The transparency panel's state, kept by its window.
struct TraspPanelState {
  int width = 176, height = 401;  // the window's size
  int colors = 0;                  // rows
  int t_line = 0;                  // rows shown
  int t_start = 0;                 // first row shown
  int lock = 0;                    // set while the substitution dialog runs
};
// Counts the rows of the active area and keeps the first row in range.
void TP_Rows(TraspPanelState* st);
// Substitution columns shown in a window of that width.
int TP_Columns(int width);
// The number shown for row r ("S" for the paper layer, "..." from 100 on).
void TP_RowLabel(int r, char* text, size_t size);
// 1 when row r is transparent (or its layer ignored).
int TP_RowMarked(int r);
// A press at (x, y): 1034 after a change of flags, else 0; a press on a
// substitution cell of an indexed image gives the colour and the pair to
// edit (else -1 both).
int TP_Press(TraspPanelState* st, int x, int y, int* subst_color, int* subst_pair);
// Menu commands 270 (clear all) and 271 (invert all): 1034, else 0.
int TP_Command(TraspPanelState* st, int command);
// The grey strip: the colour under x of n colours, and a drag from one
// colour to another setting every colour between (inclusive).
int TG_ColorAt(int x, int n);
void TG_Drag(int from, int to, int transparent);
// Deletes pair k of colour a's list; frees an emptied list and, when no list
// is left, the array.
void SubstDelete(ImageRec* area, int a, int k);
