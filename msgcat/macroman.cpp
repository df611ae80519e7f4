// Mac Roman, the suite's character set, and UTF-8 at the boundary to the
// system. Part of the message catalogue's library, which needs it to load the
// catalogue and must not need the toolkit's graphics; the toolkit uses it for
// every text it hands to GTK and cairo. No state.
#include "msgcat/macroman.h"

#include <cstdint>
#include <cstring>

namespace {

// Unicode of the Mac Roman bytes 0x80..0xFF.
constexpr uint16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

}  // namespace

size_t XwMacRomanToUtf8(const char* text, char* out, size_t size) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : ""); *s; s++) {
    uint32_t c = *s < 0x80 ? *s : kMacRoman[*s - 0x80];
    char buf[3];
    size_t len;
    if (c < 0x80) {
      buf[0] = static_cast<char>(c);
      len = 1;
    } else if (c < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (c >> 6));
      buf[1] = static_cast<char>(0x80 | (c & 0x3F));
      len = 2;
    } else {
      buf[0] = static_cast<char>(0xE0 | (c >> 12));
      buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (c & 0x3F));
      len = 3;
    }
    if (n + len >= size) break;  // whole characters only
    memcpy(out + n, buf, len);
    n += len;
  }
  out[n] = 0;
  return n;
}

size_t XwUtf8ToMacRoman(const char* text, char* out, size_t size) {
  if (!out || size == 0) return 0;
  size_t n = 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*s && n + 1 < size) {
    uint32_t c;
    int extra;
    if (*s < 0x80) {
      c = *s;
      extra = 0;
    } else if ((*s & 0xE0) == 0xC0) {
      c = *s & 0x1F;
      extra = 1;
    } else if ((*s & 0xF0) == 0xE0) {
      c = *s & 0x0F;
      extra = 2;
    } else if ((*s & 0xF8) == 0xF0) {
      c = *s & 0x07;
      extra = 3;
    } else {
      s++;  // a stray continuation byte
      continue;
    }
    s++;
    bool ok = true;
    for (int i = 0; i < extra; i++) {
      if ((*s & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (*s++ & 0x3F);
    }
    if (!ok) continue;
    char mac = '?';
    if (c < 0x80) {
      mac = static_cast<char>(c);
    } else {
      for (int i = 0; i < 128; i++)
        if (kMacRoman[i] == c) mac = static_cast<char>(0x80 + i);
    }
    out[n++] = mac;
  }
  out[n] = 0;
  return n;
}
