// Fixtures of the print daemon's tests: page files written through the
// image-file library, printer tables, presets, requests, and decoders of
// HP RTL, ESC/P2 and Canon BJ output written from the published command sets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "printd/printd.h"

namespace pdtest {

// An indexed design: width x height indices into a palette of (r, g, b).
struct Design {
  int width = 0, height = 0;
  std::vector<uint8_t> palette;  // 4 bytes per colour: working, r, g, b
  std::vector<uint16_t> index;   // row by row
  double ppm = 0;                // pixels per mm, 0 = none
  int brick_shift = 0;
  int Colour(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};
// A design of n colours with a pattern that exercises every plane.
Design Pattern(int width, int height, int colours);
// Writes a native file; true when written.
bool WriteDesign(const Design& d, const std::string& path);
// A full-colour page file (RGB rows of the design's colours).
bool WriteRGB(const Design& d, const std::string& path);

// The suite's temporary folder and shared folder (created).
std::string TempFolder();
std::string SharedFolder();

PdPrinter Printer(const char* name, const char* driver, const char* mode, char port,
                  const char* address);
// Writes the printer table (mode 0644 unless given).
bool WriteTable(const std::vector<PdPrinter>& printers, int mode = 0644);
// Writes the preset "<profile>.cfg" of a printer.
bool WritePreset(const PdPrinter& p, const char* profile, int halftone, int gamma = 100,
                 int contrast = 100, int max_density = 100, int quality = 0);
// A request for printer p: page file, paper in mm, resolution, one cell in
// colourway 1, scale mode 3 (one image pixel per device pixel).
PrintRequest Request(const PdPrinter& p, const char* profile, const std::string& page, int paper_w,
                     int paper_h, int dpi);

// Decoded RTL: the raster rows, each the planes sent for it.
struct Raster {
  int width = 0;           // from the raster width command
  int resolution = 0;
  std::vector<uint8_t> cid;  // the configure-image-data bytes
  int crd = 0;               // a configure-raster-data block was sent
  std::vector<std::vector<std::vector<uint8_t>>> rows;
  std::string pjl;           // PJL lines before the raster
  bool ended = false;        // end-raster seen
  bool eoj = false;          // PJL end of job seen
  std::map<std::string, long> values;  // last value of each command ("*rU" = -3)
  std::map<long, std::array<int, 3>> palette;  // index -> red, green, blue ("*v#a#b#c#I")
  // The colour an index prints, white where the palette leaves it unset.
  std::array<int, 3> Colour(long index) const {
    auto it = palette.find(index);
    return it == palette.end() ? std::array<int, 3>{255, 255, 255} : it->second;
  }
};
// Decodes RTL bytes. false when a command is malformed or data run past the end.
bool DecodeRTL(const std::vector<uint8_t>& bytes, Raster* out);

// Decoded ESC/P2: four planes (cyan, magenta, yellow, black) of rows of
// bytes, every raster band placed at its nozzle rows, and what the commands
// said.
struct Escp2Page {
  int unit = 0;               // ESC ( U, in 1/3600 inch
  int microweave = -1, dot_size = -1, direction = -1, spacing = 0;
  bool newer_resolution = false, ended = false;
  int bands = 0;              // raster commands
  int packed = 0;             // of them run-length coded
  long long saved = 0;        // bytes the coding saved against raw bands
  int overprinted = 0;        // dots printed twice
  int outside = 0;            // dots printed outside the page
  std::vector<std::vector<uint8_t>> plane[4];
};
// Replays ESC/P2 bytes onto lines x width dots. false on a malformed command
// or data past the end.
bool DecodeEscp2(const std::vector<uint8_t>& bytes, int width, int lines, Escp2Page* out);

// Decoded Canon BJ raster: the plane rows and the set-up commands' values.
struct BjPage {
  int resolution = 0, quality = -1, margin_h = -1, margin_w = -1, page_mode = -1;
  bool native = false, ended = false;
  std::vector<std::vector<uint8_t>> plane[4];  // C, M, Y, K rows
};
bool DecodeBj(const std::vector<uint8_t>& bytes, BjPage* out);

std::vector<uint8_t> ReadAll(const std::string& path);

// Runs a layout server for PD_Rq in a child process on one end of a socket
// pair (Socket the other end), sends the stream header and, when a page was
// laid out, runs body: its result, else 100 + the layout's code.
int WithLayout(const std::function<int()>& body);

// One page printed in this process to a file channel (or, keep_output_path,
// to the request's own output name).
struct Output {
  int result = -1;
  int res = 0;                 // resolution after the driver's initialisation
  int width = 0, lines = 0;    // the page laid out
  long long announced = -1;    // length given to the LPR channel
  long long announced_at = 0;  // bytes written before it
  std::vector<uint8_t> bytes;
};
Output PrintToFile(const PdPrinter& p, const PdPreset& preset, PrintRequest rq, bool keep_output_path = false);

// Ranks 0 to 65535 of the cells of the 256 x 256 dispersed-dot (Bayer)
// matrix, row by row, built by its recursive definition.
std::vector<int> BayerRanks();
// The 256 x 256 threshold matrix of halftone kind 0 (square) or of the
// dispersed-dot dither (kind 2, from BayerRanks).
std::vector<uint8_t> Threshold(int kind);
inline bool Bit(const std::vector<uint8_t>& plane, int x) { return plane[x >> 3] & (0x80 >> (x & 7)); }
inline bool Bit(const uint8_t* plane, int x) { return plane[x >> 3] & (0x80 >> (x & 7)); }

}  // namespace pdtest
