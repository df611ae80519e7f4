// Decoders of Epson ESC/P2 and Canon BJ raster output, written from the
// published command sets: the bytes are replayed onto dot planes.
#include <cstring>

#include "testsupport/pd_testkit.h"

namespace pdtest {

namespace {

int Escp2Plane(int colour) {
  switch (colour) {
    case 2: return 0;  // cyan
    case 1: return 1;  // magenta
    case 4: return 2;  // yellow
    case 0: return 3;  // black
    default: return -1;
  }
}

// Expands ESC/P2 run-length data from b[*i] until want bytes are made:
// a count c below 128 copies c + 1 bytes, one above repeats the next byte
// 257 - c times. false when the data ends first or overshoots.
bool Escp2Unpack(const std::vector<uint8_t>& b, size_t* i, size_t want, std::vector<uint8_t>* out) {
  out->clear();
  size_t k = *i;
  while (out->size() < want) {
    if (k >= b.size()) return false;
    const int c = b[k++];
    if (c == 128) return false;
    const size_t len = c < 128 ? static_cast<size_t>(c) + 1 : static_cast<size_t>(257 - c);
    if (out->size() + len > want) return false;
    if (c < 128) {
      if (len > b.size() - k) return false;
      out->insert(out->end(), b.begin() + static_cast<long>(k), b.begin() + static_cast<long>(k + len));
      k += len;
    } else {
      if (k >= b.size()) return false;
      out->insert(out->end(), len, b[k++]);
    }
  }
  *i = k;
  return true;
}

}  // namespace

bool DecodeEscp2(const std::vector<uint8_t>& b, int width, int lines, Escp2Page* out) {
  for (auto& p : out->plane) p.assign(lines, std::vector<uint8_t>((width + 7) / 8, 0));
  const size_t n = b.size();
  size_t i = 0;
  int y = 0, colour = 0;
  std::vector<uint8_t> data;
  auto u16 = [&](size_t at) { return b[at] | b[at + 1] << 8; };
  auto draw = [&](int plane, int line, const uint8_t* d, int bytes) {
    for (int k = 0; k < bytes; ++k) {
      if (!d[k]) continue;
      if (line < 0 || line >= lines || k >= (width + 7) / 8) {
        ++out->outside;
        continue;
      }
      uint8_t& dst = out->plane[plane][line][k];
      if (dst & d[k]) ++out->overprinted;
      dst |= d[k];
    }
  };
  // The m rows of bytes each of a band, raw or coded, from b[i] on.
  auto band = [&](int compression, int m, int bytes) {
    const size_t want = static_cast<size_t>(m) * bytes;
    if (compression == 0) {
      if (want > n - i) return false;
      data.assign(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i + want));
      i += want;
      return true;
    }
    if (compression != 1) return false;
    const size_t start = i;
    if (!Escp2Unpack(b, &i, want, &data)) return false;
    ++out->packed;
    out->saved += static_cast<long long>(want) - static_cast<long long>(i - start);
    return true;
  };
  while (i < n) {
    if (b[i] == 0x0C) {  // form feed
      out->ended = true;
      ++i;
      continue;
    }
    if (b[i] != 0x1B || i + 1 >= n) return false;
    const uint8_t c = b[i + 1];
    i += 2;
    switch (c) {
      case '@': break;
      case '(': {  // ESC ( x nL nH data
        if (i + 3 > n) return false;
        const uint8_t x = b[i];
        const size_t len = u16(i + 1);
        i += 3;
        if (len > n - i) return false;
        if (len == 0) return false;
        if (x == 'U') out->unit = b[i];
        if (x == 'i') out->microweave = b[i];
        if (x == 'e' && len >= 2) out->dot_size = b[i + 1];
        if (x == 'D') out->newer_resolution = true;
        if (x == 'V' && len >= 2) y = u16(i);
        i += len;
        break;
      }
      case 'U':
        if (i >= n) return false;
        out->direction = b[i++];
        break;
      case '+':
        if (i >= n) return false;
        out->spacing = b[i++];
        break;
      case 'r':
        if (i >= n) return false;
        colour = b[i++];
        break;
      case '$':
        if (i + 2 > n || u16(i) != 0) return false;
        i += 2;
        break;
      case '.': {  // ESC . c v h m nL nH: m rows v/3600 inch apart
        if (i + 6 > n || out->unit == 0) return false;
        const int compression = b[i], v = b[i + 1], m = b[i + 3], dots = u16(i + 4), bytes = (dots + 7) / 8;
        i += 6;
        if (dots != width || v % out->unit != 0) return false;
        const int plane = Escp2Plane(colour);
        if (plane < 0 || !band(compression, m, bytes)) return false;
        for (int r = 0; r < m; ++r) draw(plane, y + r * (v / out->unit), &data[static_cast<size_t>(r) * bytes], bytes);
        ++out->bands;
        break;
      }
      case 'i': {  // ESC i r c b nL nH mL mH: m rows of n bytes
        if (i + 7 > n || b[i + 2] != 1) return false;
        const int plane = Escp2Plane(b[i]), compression = b[i + 1], bytes = u16(i + 3), m = u16(i + 5);
        i += 7;
        if (plane < 0 || !band(compression, m, bytes)) return false;
        for (int r = 0; r < m; ++r) draw(plane, y + r, &data[static_cast<size_t>(r) * bytes], bytes);
        ++out->bands;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

bool DecodeBj(const std::vector<uint8_t>& b, BjPage* out) {
  const size_t n = b.size();
  size_t i = 0;
  int y = 0;
  auto row = [&](int p) -> std::vector<uint8_t>& {
    auto& rows = out->plane[p];
    if (rows.size() <= static_cast<size_t>(y)) rows.resize(y + 1);
    return rows[y];
  };
  while (i < n) {
    if (b[i] == 0x0D) {  // carriage return
      ++i;
      continue;
    }
    if (b[i] == 0x0C) {
      out->ended = true;
      ++i;
      continue;
    }
    if (b[i] != 0x1B || i + 5 > n) return false;
    const bool bracket = b[i + 1] == '[';
    if (!bracket && b[i + 1] != '(') return false;
    const uint8_t c = b[i + 2];
    const size_t len = b[i + 3] | b[i + 4] << 8;
    i += 5;
    if (len > n - i) return false;
    const uint8_t* d = &b[i];
    if (bracket && c == 'K') out->native = len == 2 && d[1] == 0x0F;
    else if (c == 'd' && len == 2) out->resolution = d[0] << 8 | d[1];
    else if (c == 'c' && len == 3) out->quality = d[1];
    else if (c == 'g' && len == 3) out->margin_h = d[0], out->margin_w = d[2];
    else if (c == 'a' && len == 1) out->page_mode = d[0];
    else if (c == 'e' && len == 2) y += d[0] << 8 | d[1];
    else if (c == 'A' && len >= 1) {
      const char* letters = "CMYK";
      const char* at = d[0] ? static_cast<const char*>(memchr(letters, d[0], 4)) : nullptr;
      if (!at) return false;
      auto& r = row(static_cast<int>(at - letters));
      if (!r.empty()) return false;  // a plane sent twice for one line
      r.assign(d + 1, d + len);
    } else {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace pdtest
