// The second image view beside the main view, and the zoom window of the
// main view's fit command. View2ndImage is declared in shell_services.h.
#pragma once

#include <cstddef>
#include <cstdint>

// What the second view shows. For a file: its size, repeat and resolution
// (its rows are read from the file as they are shown). For a copy of the
// current image: the current image's geometry and a colour map of one word
// per colour index taken when the view opened (the pixels are sampled from
// the current image).
struct SecondImageRec {
  int32_t width, height;
  int32_t repeat_width, repeat_height;
  int32_t brick_shift, drop_shift;
  uint8_t repeat_view;
  double resolution;      // pixels per mm
  uint32_t* display_map;  // copy: one word per colour index
  uint32_t map_entries;
};
extern SecondImageRec Image2;
extern int CurrentImage;             // 1 a copy of the current image, 0 a file
extern int zf_mult, zf_div, zf_div_max;
extern int img_x, img_y, img_ex, img_ey;
extern int SyncZoom;
extern uint32_t* RgbCanvas2;         // SCRX2 x SCRY2 colour words

// Opens an image file in the second view: a design of our own format or an
// imported image (TIFF, PNG, JPEG ...) is read from its file row by row as it
// is shown, through the image library; the view keeps the file open and
// writes no copy of its pixels. 0 when done, else an
// error number (the view is left closed).
int SV_LoadFile(const char* path);
// The first error met reading the open file's rows (its last row is read
// now, after the rows already shown), or 0: a file cut short or damaged
// further on than its first row is found here, after the first frame.
int SV_CheckFile();
// Closes what the second view holds (the map of a copy or the open file).
void SV_Release();
// Releases the second view and its canvas; zoom, origin and synchronisation
// back as at start.
void SV_Reset();
// The second canvas for SCRX2 x SCRY2 (grey); 0 done, -1 no memory.
int SV_AllocCanvas();

void Display2ndImage();
int Compute2ndDisplayOrigin(int key);
int Compute2ndImageExtension();
void ScaleLineRepeat2nd(int y, int x, int n, int r, uint32_t* dst);
void ScaleLine2nd(int y, int x, int n, int r, uint32_t* dst);
void Redraw2ndCanvas(int x, int y, int w, int h);
void View2ndImageOptions();
// The second view window's callback: an expose copies the canvas again;
// other events go on to the event layer.
int SecondViewWindow(int event);

// Copies a rectangle of the second canvas (row stride SCRX2) to the second
// view's window; set by the interface part (null: nothing is shown).
extern void (*SH_Show2nd)(const uint32_t* pixels, int x, int y, int w, int h);
// The file dialog of View2ndImage (2): the chosen path into path (size
// bytes); 0 when cancelled. Null: the toolkit's open dialog through the files
// subsystem.
extern int (*SH_Ask2ndFile)(char* path, size_t size);

// ---------------------------------------------------------------------------
// Zoom window

// The zoom window's rectangle at level k of largest reduction L for a tile
// of tw x th canvas pixels, centred on image point (cx, cy): x, y, w, h in
// image pixels.
void ZW_Rect(int k, int largest, int tw, int th, int cx, int cy, int rect[4]);
// A key: F8, F9 (larger rectangle, down to level 2) or F10 (smaller, up to
// L); the new level.
int ZW_Key(int k, int largest, int key);
// The click at image point (px, py) (already folded modulo the rectangle)
// accepted: the main view's origin, reduction and magnification.
void ZW_Accept(int k, int largest, int tw, int th, int px, int py);
// The interactive zoom window; 1 when a rectangle was chosen.
int GetZoomWindow();
