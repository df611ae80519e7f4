// Measurement units: lengths are kept in image pixels and resolutions in
// pixels per millimetre; dialogs show and read them in the unit the user
// prefers. Also two small text helpers.
//
// Unit codes: 1 pixels ("pt"), 2 mm, 3 inches, 4 / -4 pixels per mm, 5 / -5
// dots per inch, 6 and 7 mm and inches with one decimal (formatting only);
// -1, 0, -2, -3 plain numbers of a value kept in ten-thousandths. Lengths are
// passed in pixels, resolutions in millionths of pixels per mm.
//
// User-interface thread only: the functions use static and global state.
#pragma once

#include <cstdint>

enum : int {
  UNIT_PIXELS = 1,
  UNIT_MM = 2,
  UNIT_INCH = 3,
  UNIT_PPM = 4,
  UNIT_DPI = 5,
  UNIT_MM_1 = 6,
  UNIT_INCH_1 = 7,
};

// Unit texts by code 0..5: "", "pt", "mm", "in", "ppm", "dpi".
extern const char* const units[6];
// Replaces the image's resolution in strunit and strtopixel when above 0.5
// (pixels per mm); 0 means the image's.
extern double default_resolution;
// The image's resolution in pixels per mm, entered by the image store (its
// image record); without it the image's resolution reads 0.
extern double (*Units_ImageResolution)();

// Writes value formatted in unit into text and returns text.
char* strunit(char* text, int value, int unit);
// The stored value (pixels, or millionths of pixels per mm) for a typed text of
// at most 49 characters in unit.
int32_t strtopixel(const char* text, int unit);
// The unit's short name (codes 0..5).
const char* text_unit(int unit);
// The length units for a combo box, ended by a null: "pt" and "in" with the
// inch system, else "pt" and "mm".
const char* const* get_unit_list();
// The unit a dialog should use: unit itself unless it is 0 or the physical unit
// the preferences do not choose; else the preferred physical unit or pixels.
int set_default_unit(int unit);
// The other unit of the length combo (pixels <-> the preferred physical unit),
// with the sign of the argument.
int change_unit(int unit);
// Sets default_resolution (pixels per mm; 0 = the image's). Callers set it
// before formatting values for another resolution and clear it afterwards.
void set_resolution_unit(double resolution);
// default_resolution back to 0 (the image's).
void Units_Reset();

// Upper- and lower-case copies in a static buffer of each function (255
// characters), overwritten by the next call.
char* strupper(const char* text);
char* strlower(const char* text);
