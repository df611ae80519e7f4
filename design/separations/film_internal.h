// Film mode internals: its state, the tone linearisation through a halftone
// screen, the film writers and the screened display's tone rows. Private to
// design/separations. Film mode shares the separation tool's per-colour
// working set (selection flags, Selection, the list and output).
#pragma once

#include <cstdint>
#include <vector>

struct EfxScreen;

// Screening takes tones, not pixel values: each row is turned into one tone
// per pixel first (colours checked against the palette), and the screener
// reads them as pixels whose low 8 bits are the tone.
constexpr int kFilmToneBits = 17;

struct FilmState {
  std::vector<uint8_t> grey;  // per colour: 255 not selected, 255 - tone selected
  int linearize = 0;          // 0 the screen has none, 1 off, 2 on
  int density_open = 0;       // the density curve is open
  int running = 0;            // film mode runs
};
extern FilmState Film;

// 1 when the screen's level table is not the even ramp of its levels.
int g_lin_defined(const EfxScreen* screen);
// The level whose second-table tone is nearest to t (the lowest of two).
int best_tone_fm_grey(const EfxScreen* screen, int t);
void g_set_tones(const EfxScreen* screen, uint8_t table[256]);
int g_to_glin(const EfxScreen* screen, const uint8_t table[256], int t);
// lin(t) for every t (the identity without a linearisation).
void FL_LinTable(const EfxScreen* screen, uint8_t lin[256]);
// The screening tone of every colour: grey, or 255 - lin(255 - grey) with
// linearisation on.
std::vector<uint8_t> FL_ColorTones(const EfxScreen* screen);
// A row of pixel values into screening tones (255 for values past the palette).
void FL_ToneRow(const uint32_t* pixels, int count, const std::vector<uint8_t>& tones, uint32_t* out);

// The three film kinds; 0 when written, else the error (already reported).
int save_film_screened(const char* path, int format, int option);
int save_film_gray(const char* path, int format, int option);
int save_film_flat(const char* path, int format, int option);

// Film mode's save: asks for the file and writes a screened film when the
// preview is on, else a grey film when the density curve is open, else a
// flat film. 1 when a film was written.
int SaveFilm(int density_open, int preview);
// The screen of the screened display at magnification m and reduction r
// (null when it cannot be made); the caller frees it.
EfxScreen* FL_DisplayScreen(const EfxScreen* screen, double image_resolution, int m, int r);
