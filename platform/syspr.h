// The system printing manager: the printers the system print service (CUPS)
// knows, their media and resolutions, and jobs sent to them as PWG raster
// pages. Plain functions over plain records; every text is cut to its field.
// The print service is the one libcups reaches (CUPS_SERVER, client.conf or
// the local scheduler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Results: 0 or a count on success, one of these on failure.
enum {
  SP_ENOSERVICE = -1,  // the print service cannot be reached
  SP_ENODEST = -2,     // no destination of that name
  SP_ENOMEDIA = -3,    // no media of that name or size
  SP_EIO = -4,         // the spool file could not be written
  SP_EREFUSED = -5,    // the print service refused the job
  SP_EARG = -6,        // a bad argument (size, resolution, order of calls)
};

constexpr int SP_NAME_MAX = 128;

struct SpDest {
  char name[SP_NAME_MAX];  // the destination's id (queue name)
  char info[SP_NAME_MAX];  // the name shown to users (the id when none)
  int is_default;
};

// One media of a destination. Sizes and margins in hundredths of millimetres
// (the print service's own unit); SP_Points converts.
struct SpMedia {
  char name[SP_NAME_MAX];  // PWG self-describing name, e.g. "iso_a4_210x297mm"
  int width, length;
  int left, bottom, right, top;
};

struct SpResolution {
  int x, y;  // dots per inch
};

// Hundredths of millimetres in points (1/72 inch), rounded.
int SP_Points(int hundredths_mm);

// The destinations (no instances). Count, or SP_ENOSERVICE.
int SP_Destinations(std::vector<SpDest>* out);
// The media of destination dest, ready media first then the supported ones,
// without doubles. Count (0 when the destination lists none), or an error.
int SP_Media(const char* dest, std::vector<SpMedia>* out);
// The resolutions of destination dest. Count (0 when none listed), or an error.
int SP_Resolutions(const char* dest, std::vector<SpResolution>* out);

// A job in the making: pages are written as 8-bit sRGB PWG raster to a
// private spool file and handed to the print service at SP_JobEnd.
struct SpJob;

struct SpJobSettings {
  std::string dest;
  std::string title;
  int copies = 1;
  // Pages first..last (counted from 1) are sent; the others are dropped.
  // last_page 0 = to the end.
  int first_page = 1, last_page = 0;
  std::string media;     // a media name of SP_Media; empty: the destination's default
  int resolution = 300;  // dots per inch of the raster pages
  std::vector<std::pair<std::string, std::string>> options;  // further job options
};

// Starts a job. 0 and *job set, or an error (the destination or the media
// unknown, a bad copy count or resolution).
int SP_JobStart(const SpJobSettings& settings, SpJob** job);
// The raster page size of the job's media in pixels at its resolution.
void SP_JobPageSize(const SpJob* job, int* width, int* height);
// Begins the next page; lines of width pixels are placed from (left, top)
// pixels of the sheet (the printable area's corner; 0, 0 the sheet's) and cut
// to it; lines not given stay white. 0, or an error.
int SP_PageBegin(SpJob* job, int width, int left = 0, int top = 0);
// The next line of the page: width RGB pixels (3 bytes each). 0, or an error
// (SP_EARG beyond the last line of the sheet).
int SP_PageLine(SpJob* job, const uint8_t* rgb);
int SP_PageEnd(SpJob* job);
// Sends the pages written; *job_id (may be null) gets the job's number.
// Frees the job whatever the result. 0, or an error (a job without pages in
// the range is refused with SP_EARG).
int SP_JobEnd(SpJob* job, int* job_id);
// Drops a job without sending it.
void SP_JobCancel(SpJob* job);
