// Colour characterisation library: device descriptions (gamut files and ICC
// profiles) behind integer handles, conversions through them, the L*a*b* table
// build, and the free colour-space, spectral and ink-overprint conversions.
// State lives in module statics without locks; a program uses the library from
// one thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "colorlib/ccs_limits.h"

// 0: none; 1..50: a gamut; 200..219: an ICC profile.
using CcsHandle = int;

// Build progress: called with a percentage; returning 0 asks the build to stop.
using CcsProgress = int (*)(int percent);

// A measurement handed to CCS_Create and returned by CCS_GetData (28 bytes).
struct CalibrationSample {
  float L, a, b;        // offsets 0, 4, 8; L* = 0 means not measured
  uint8_t R, G, B;      // offsets 12, 13, 14: RGB device values
  uint8_t cube[3];      // version 3: the channels spanning the sample's cube (first is 0)
  uint8_t channel[10];  // version 3: device values, the first 8 used
};
static_assert(sizeof(CalibrationSample) == 28);

// ---------------------------------------------------------------------------
// Handles

// Loads a gamut file, an ICC profile, or (a name without "." that contains
// "Generic sRGB") the built-in sRGB profile. 0 on failure.
[[nodiscard]] CcsHandle CCS_Load(const char* path);
// A version-1 RGB gamut (channels < 1) from n^3 samples, or a version-3 gamut
// of 2..8 channels from (channels-1)*n^3 samples. 0 on failure.
[[nodiscard]] CcsHandle CCS_Create(int n, int channels, const CalibrationSample* samples);
// Fills the device values of the patches to print (L*a*b* untouched).
void CCS_InitSamples(int n, int channels, CalibrationSample* samples);
// Every output may be null; description needs CCS_DESCRIPTION_SIZE bytes.
int CCS_GetInfo(CcsHandle h, char* description, uint32_t* time, int* samples_per_side,
                int* channels, int* has_table);
int CCS_SetInfo(CcsHandle h, const char* text);
const char* CCS_GetDefaultExtension(CcsHandle h);
// Frees one description; -1 frees all and returns 1.
int CCS_Unload(CcsHandle h);
// Number of CalibrationSample records CCS_GetData writes (0 when none).
int CCS_GetSampleCount(CcsHandle h);
// Copies the samples (or, for a profile, the A2B1 grid). The pointer form
// trusts the buffer to hold CCS_GetSampleCount records; the span form checks.
int CCS_GetData(CcsHandle h, CalibrationSample* samples);
int CCS_GetData(CcsHandle h, std::span<CalibrationSample> samples);
// Reads a profile's A2B1 grid anew from its file: 1 when written, else 0 and
// nothing written (no path, no 3-input table, a damaged tag, a grid that does
// not match the one seen at loading or does not fit the buffer).
int CCS_icc_read_table(CcsHandle h, CalibrationSample* samples);
int CCS_icc_read_table(CcsHandle h, std::span<CalibrationSample> samples);
void CCS_GetBound(CcsHandle h, float* min_L, float* max_L, float* min_a, float* max_a,
                  float* min_b, float* max_b);
// Profiles: 0 absolute, 1 relative, 2 perceptual, 3 saturation; larger values
// go to LittleCMS unchanged. 1 when both transforms were remade; 0 keeps the
// previous transforms.
int CCS_SetRenderingIntent(CcsHandle h, int intent);
void CCS_SetOOGSearchMode(CcsHandle h, int mode);
void CCS_EnableOutOfGamutCheck(CcsHandle h, int flag);
void CCS_SetLogLevel(int level);
// Diagnostic dump "SmallGamut.txt" of count x count x count samples, into
// the shared gamut folder ("%s/Velmora/gamut" of the shared folder, which
// must exist). 1 written, 0 not (no gamut handle, count below 2, a failed
// write, which keeps an earlier dump).
int CCS_SaveSmallGamut(CcsHandle h, int count);

// ---------------------------------------------------------------------------
// Gamut files

int CCS_Save(CcsHandle h, const char* path);
int CCS_SaveV1(CcsHandle h, const char* path);
int CCS_SaveV2(CcsHandle h, const char* path);
// Seconds since 1970 of a creation-date text; 0 when it cannot be parsed.
uint32_t conv_date(const char* text);

// ---------------------------------------------------------------------------
// Conversions through a description

int CCS_rgb_to_lab(CcsHandle h, int R, int G, int B, float* L, float* a, float* b);
// 1 when the colour is outside the gamut, else 0; R, G, B always written.
int CCS_lab_to_rgb(CcsHandle h, float L, float a, float b, int* R, int* G, int* B);
// n colours at once: lab holds n (L*, a*, b*) triples, rgb receives n R, G, B
// byte triples, each what CCS_lab_to_rgb gives for the same values (out of
// gamut is not reported). 1 done; 0 for a count of 0 or below or no lab or rgb.
int CCS_lab_to_rgb_row(CcsHandle h, const double* lab, int n, uint8_t* rgb);
int CCS_IsOutOfGamut(CcsHandle h, float L, float a, float b);
int CCS_channels_to_lab(CcsHandle h, const uint8_t* channels, float* L, float* a, float* b);
// Always 0; writes 8 bytes.
int CCS_lab_to_channels(CcsHandle h, float L, float a, float b, uint8_t* channels);
int CCS_FindLabBox(CcsHandle h, float L, float a, float b);
int CCS_to_lab_box(CcsHandle h, int R, int G, int B, float lab[3][8], int rgb[3][8]);

// ---------------------------------------------------------------------------
// L*a*b* table build: 1 built, -1 cancelled, 0 for no gamut.

int CCS_BuildLabTable(CcsHandle h, CcsProgress progress);
int CCS_BuildLabTable_V3(CcsHandle h, CcsProgress progress);

// ---------------------------------------------------------------------------
// Colour spaces (inputs first, outputs last)

void XYZ_to_Lab_D50_2(float X, float Y, float Z, float* L, float* a, float* b);
void Lab_to_XYZ_D50_2(float L, float a, float b, float* X, float* Y, float* Z);
void XYZ_to_Lab_D65_10(float X, float Y, float Z, float* L, float* a, float* b);
void Lab_to_XYZ_D65_10(float L, float a, float b, float* X, float* Y, float* Z);
void Lab_to_LCh(float L, float a, float b, float* L_out, float* C, float* h);
void LCh_to_Lab(float L, float C, float h, float* L_out, float* a, float* b);
void XYZ_to_xyY(float X, float Y, float Z, float* x, float* y, float* Y_out);
void XYZ_to_rgb(float X, float Y, float Z, int* R, int* G, int* B);
// type 1 Bradford D65->D50, 2 von Kries D50->D65, 3 von Kries D65->D50, 10 the
// caller's nine values, anything else Bradford D50->D65.
void CromathicAdaptation(float* X, float* Y, float* Z, const float* matrix, int type);
void cmyksetup(int cyan, int magenta, int yellow, int black, int threshold);
void rgb_to_cmyk(int R, int G, int B, int* C, int* M, int* Y, int* K,
                 const int16_t* curve = nullptr);  // curve: 256 values or none
void cmyk_to_rgb(int C, int M, int Y, int K, int* R, int* G, int* B);
void hls_to_rgb(float h, float l, float s, float* r, float* g, float* b);
void rgb_to_hls(float r, float g, float b, float* h, float* l, float* s);
void hsv_to_rgb(float h, float s, float v, float* r, float* g, float* b);
void rgb_to_hsv(float r, float g, float b, float* h, float* s, float* v);
void yiq_to_rgb(float y, float i, float q, float* r, float* g, float* b);
void rgb_to_yiq(float r, float g, float b, float* y, float* i, float* q);

// ---------------------------------------------------------------------------
// Spectra (16 reflectances in percent, 400..700 nm by 20 nm) and overprint

void SPT_to_XYZ(const float* spectrum, float* X, float* Y, float* Z);
void SPT_to_Lab(const float* spectrum, float* L, float* a, float* b);
int SPT_to_rgb(CcsHandle h, const float* spectrum, int* R, int* G, int* B);
// n in 1..64 starts the model with n records, 0 frees it. 1 done, 0 refused.
int SOV_Init(int n);
void SOV_SetColor(int index, int spare, const float* spectrum);
// levels[k] for ink record k (levels[0] unused). 1, or 0 with no ink.
int SOV_to_Lab(const uint8_t* levels, float* L, float* a, float* b);
int SOV_to_rgb(CcsHandle h, const uint8_t* levels, int* R, int* G, int* B);
