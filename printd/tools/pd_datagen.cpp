// Build-time generator of zk-printd's shipped data, written into the given
// resource folder:
//   zk-printd.mtx        a 256 x 256 dispersed-dot threshold matrix: 65536
//                        entries (row plane, then column plane) listing the
//                        cells in order of rising threshold (recursive Bayer
//                        order, so every threshold level is spread evenly);
//   fonts/HlvNB%02d.zkf  caption bitmap fonts, one per glyph height, rendered
//                        from a TrueType font through FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Bayer index of cell (r, c) of a 256 x 256 matrix: bits of r ^ c and r
// interleaved, the lowest pair of (r, c) giving the highest pair of the
// index, so that consecutive indices lie far apart.
int BayerIndex(int r, int c) {
  int v = 0;
  for (int bit = 0; bit < 8; ++bit) {
    int x = (c >> bit) & 1, y = (r >> bit) & 1;
    v = (v << 2) | ((x ^ y) << 1) | y;
  }
  return v;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool Matrix(const std::string& folder) {
  std::vector<uint8_t> bytes(131072);
  for (int r = 0; r < 256; ++r)
    for (int c = 0; c < 256; ++c) {
      int n = BayerIndex(r, c);
      bytes[n] = static_cast<uint8_t>(r);
      bytes[65536 + n] = static_cast<uint8_t>(c);
    }
  return WriteFile(folder + "/zk-printd.mtx", bytes);
}

bool Font(FT_Face face, const std::string& folder, int height) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(height))) return false;
  std::vector<uint8_t> out(2052, 0);
  out[0] = static_cast<uint8_t>(height);
  const int baseline = static_cast<int>(face->size->metrics.ascender >> 6);
  for (int ch = 32; ch < 127; ++ch) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO))
      continue;
    FT_GlyphSlot g = face->glyph;
    int w = static_cast<int>(g->advance.x >> 6);
    if (w <= 0) continue;
    std::vector<uint8_t> bits((static_cast<size_t>(w) * height + 7) / 8, 0);
    const FT_Bitmap& bm = g->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) {
        bool on = bm.buffer[y * bm.pitch + (x >> 3)] & (0x80 >> (x & 7));
        int ty = baseline - g->bitmap_top + static_cast<int>(y);
        int tx = g->bitmap_left + static_cast<int>(x);
        if (!on || ty < 0 || ty >= height || tx < 0 || tx >= w) continue;
        size_t bit = static_cast<size_t>(ty) * w + tx;
        bits[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
      }
    uint8_t* e = &out[4 + 8 * ch];
    e[0] = static_cast<uint8_t>(w >> 8);
    e[1] = static_cast<uint8_t>(w);
    e[2] = static_cast<uint8_t>(bits.size() >> 8);
    e[3] = static_cast<uint8_t>(bits.size());
    out.insert(out.end(), bits.begin(), bits.end());
  }
  char name[32];
  snprintf(name, sizeof name, "/fonts/HlvNB%02d.zkf", height);
  return WriteFile(folder + name, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: pd_datagen <resource folder> <font file>\n");
    return 2;
  }
  std::string folder = argv[1];
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/fonts").c_str(), 0755);
  if (!Matrix(folder)) return 1;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[2], 0, &face)) return 1;
  for (int h = 30; h <= 95; h += 5)
    if (!Font(face, folder, h)) return 1;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
