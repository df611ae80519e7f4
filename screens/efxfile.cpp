// Screen files (".efx"): an 8-byte header (magic, version, 0), a fixed body
// with the screen's parameters, then the threshold cell. Written little-endian
// as version 257; read in either byte order, in versions 256, 257 and the
// older 4, whose screens are generated again from their parameters.
// The only reader and writer of the format; nothing kept between calls.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screens/efx.h"
#include "screens/efxlimits.h"
#include "platform/platform.h"

namespace {

// The records of the file, in file order. Multi-byte fields are in the
// writer's byte order and are converted one by one; the offsets below come
// from these layouts.
#pragma pack(push, 1)
struct EfxFileHeader {
  uint32_t magic;
  uint16_t version;
  uint16_t zero;
};
struct EfxFileBody {  // versions 256 and 257
  uint8_t type, ratio, rotate, levels;
  int32_t angle, ruling, resolution, resolution_y;  // x 1000000
  uint8_t level_pos[256], level_dens[256];
  char name[255];
  uint8_t noise, engraving, supercell;
  uint16_t distinct_levels, width, height;
  int32_t eff_angle, rotation, eff_ruling, spare;  // x 1000000
  uint8_t zero[4];
};
struct EfxFileBodyV4 {  // version 4, read only
  int32_t distinct_levels;
  uint8_t level_pos[256], level_dens[256];
  int32_t old_type, unused0, angle, unused1, ruling, ratio, unused2, resolution;  // x 1000
  int32_t width, height, unused3, levels;
  uint8_t unused4[4];
};
#pragma pack(pop)
static_assert(sizeof(EfxFileHeader) == EFX_FILE_HEADER_SIZE);
static_assert(sizeof(EfxFileBody) == EFX_FILE_BODY_SIZE);
static_assert(sizeof(EfxFileBodyV4) == EFX_FILE_BODY_V4_SIZE);

// File offset of a field of a body.
#define BODY(field) (sizeof(EfxFileHeader) + offsetof(EfxFileBody, field))
#define BODY4(field) (sizeof(EfxFileHeader) + offsetof(EfxFileBodyV4, field))

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Byte-order aware field access over a read body.
struct Fields {
  const uint8_t* p;   // the whole file prefix read so far; offsets are file offsets
  bool big;           // body in big-endian order
  uint16_t U16(size_t off) const {
    return big ? static_cast<uint16_t>(p[off] << 8 | p[off + 1])
               : static_cast<uint16_t>(p[off] | p[off + 1] << 8);
  }
  uint32_t U32(size_t off) const {
    return big ? (uint32_t{p[off]} << 24 | uint32_t{p[off + 1]} << 16 | uint32_t{p[off + 2]} << 8 | p[off + 3])
               : (uint32_t{p[off]} | uint32_t{p[off + 1]} << 8 | uint32_t{p[off + 2]} << 16 |
                  uint32_t{p[off + 3]} << 24);
  }
  int32_t I32(size_t off) const { return static_cast<int32_t>(U32(off)); }
};

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

// A double as the signed 32-bit integer nearest toward zero to value x scale;
// values beyond the range keep the nearest bound, a NaN is 0.
int32_t ToFixed(double value, double scale) {
  double v = std::trunc(value * scale);
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

size_t ReadFully(FILE* f, void* buffer, size_t n) {
  size_t got = 0;
  auto* b = static_cast<uint8_t*>(buffer);
  while (got < n) {
    size_t r = std::fread(b + got, 1, n - got, f);
    if (r == 0) break;
    got += r;
  }
  return got;
}

bool ValidSide(int side) { return side > 0 && side <= EFX_CELL_SIDE_MAX; }

// Versions 256 and 257: the body at file offsets 8..823, then the cell.
EfxScreen* ReadCurrent(FILE* f, uint8_t* buf, bool big) {
  if (ReadFully(f, buf + EFX_FILE_HEADER_SIZE, EFX_FILE_BODY_SIZE) != EFX_FILE_BODY_SIZE) return nullptr;
  const Fields in{buf, big};
  EfxScreen h{};
  h.type = buf[BODY(type)];
  h.ratio = buf[BODY(ratio)];
  h.rotate = buf[BODY(rotate)];
  h.levels = buf[BODY(levels)] ? buf[BODY(levels)] : 256;
  h.angle = in.I32(BODY(angle)) / 1e6;
  h.ruling = in.I32(BODY(ruling)) / 1e6;
  h.resolution = in.I32(BODY(resolution)) / 1e6;
  h.resolution_y = in.I32(BODY(resolution_y)) / 1e6;
  std::memcpy(h.level_pos, buf + BODY(level_pos), 256);
  std::memcpy(h.level_dens, buf + BODY(level_dens), 256);
  std::memcpy(h.name, buf + BODY(name), 255);
  h.name[254] = 0;
  h.noise = buf[BODY(noise)];
  h.engraving = buf[BODY(engraving)];
  h.supercell = buf[BODY(supercell)];
  h.distinct_levels = in.U16(BODY(distinct_levels));
  h.width = in.U16(BODY(width));
  h.height = in.U16(BODY(height));
  h.eff_angle = in.I32(BODY(eff_angle)) / 1e6;
  h.rotation = in.I32(BODY(rotation)) / 1e6;
  h.eff_ruling = in.I32(BODY(eff_ruling)) / 1e6;
  h.spare = in.I32(BODY(spare)) / 1e6;
  if (h.type > EFX_HILBERT || !ValidSide(h.width) || !ValidSide(h.height)) return nullptr;

  EfxScreen* s = EFX_Alloc(&h, h.width, h.height);
  if (!s) return nullptr;
  const size_t n = static_cast<size_t>(h.width) * h.height;
  // The cell may lack its last byte (it then stays 0); an empty cell is refused.
  const size_t got = ReadFully(f, EFX_Cell(s), n);
  if (got == 0 || got + 1 < n) {
    EFX_Free(s);
    return nullptr;
  }
  return s;
}

// Old type numbers of version 4 files.
uint8_t MapOldType(int32_t old) {
  static constexpr uint8_t kMap[8] = {EFX_RANDOM, EFX_BIGRANDOM, EFX_ROUND,       EFX_SQUARE,
                                      EFX_DIAMOND, EFX_HEXAGONAL, EFX_TYPOGRAPHIC, EFX_CUSTOM};
  return (old >= 0 && old < 8) ? kMap[old] : uint8_t{EFX_CUSTOM};
}

// Version 4: the body at file offsets 8..575; the screen is generated again
// from it, and only a custom screen's cell is read (at 576).
EfxScreen* ReadVersion4(FILE* f, uint8_t* buf, bool big) {
  if (ReadFully(f, buf + EFX_FILE_HEADER_SIZE, EFX_FILE_BODY_V4_SIZE) != EFX_FILE_BODY_V4_SIZE)
    return nullptr;
  const Fields in{buf, big};
  EfxScreen h{};
  h.supercell = 1;
  h.distinct_levels = static_cast<uint16_t>(in.U32(BODY4(distinct_levels)));
  std::memcpy(h.level_pos, buf + BODY4(level_pos), 256);
  std::memcpy(h.level_dens, buf + BODY4(level_dens), 256);
  h.type = MapOldType(in.I32(BODY4(old_type)));
  h.angle = in.I32(BODY4(angle)) / 1e3;
  h.ruling = in.I32(BODY4(ruling)) / 1e3;
  h.ratio = static_cast<uint8_t>(in.U32(BODY4(ratio)));
  h.resolution = in.I32(BODY4(resolution)) / 1e3;
  h.resolution_y = h.resolution;
  h.width = static_cast<uint16_t>(in.U32(BODY4(width)));
  h.height = static_cast<uint16_t>(in.U32(BODY4(height)));
  h.levels = in.U32(BODY4(levels)) & 0xFFFF;
  if (h.type == EFX_CUSTOM && (!ValidSide(h.width) || !ValidSide(h.height))) return nullptr;
  // The level tables hold 256 entries: a larger level count is not a screen.
  if (h.levels > EFX_LEVELS_MAX) return nullptr;

  EfxScreen* s = EFX_Create(&h, nullptr);
  if (!s || h.type != EFX_CUSTOM) return s;
  const size_t n = static_cast<size_t>(s->width) * s->height;
  if (ReadFully(f, EFX_Cell(s), n) != n) {
    EFX_Free(s);
    return nullptr;
  }
  EFX_eq(s);
  return s;
}

EfxScreen* ReadStream(FILE* f) {
  uint8_t buf[EFX_FILE_HEADER_SIZE + EFX_FILE_BODY_SIZE] = {};
  if (ReadFully(f, buf, EFX_FILE_HEADER_SIZE) != EFX_FILE_HEADER_SIZE) return nullptr;
  bool big;
  if (Fields{buf, false}.U32(0) == EFX_FILE_MAGIC) {
    big = false;
  } else if (Fields{buf, true}.U32(0) == EFX_FILE_MAGIC) {
    big = true;
  } else {
    return nullptr;
  }
  const uint16_t version = Fields{buf, big}.U16(offsetof(EfxFileHeader, version));
  if (version == 256 || version == 257) return ReadCurrent(f, buf, big);
  if (version == 4) return ReadVersion4(f, buf, big);
  return nullptr;
}

}  // namespace

uint32_t cv_long(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint16_t cv_short(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

void cv_struct(uint8_t header[8]) {
  std::swap(header[0], header[3]);
  std::swap(header[1], header[2]);
  std::swap(header[4], header[5]);
  std::swap(header[6], header[7]);
}

EfxScreen* EFX_Read(const char* path) {
  if (!path) return nullptr;
  FilePtr f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return ReadStream(f.get());
}

EfxScreen* EFX_ReadBytes(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return nullptr;
  FilePtr f(fmemopen(const_cast<uint8_t*>(bytes), size, "rb"));
  if (!f) return nullptr;
  return ReadStream(f.get());
}

int EFX_Write(const char* path, const EfxScreen* s) {
  if (!path || !s) return 1;
  uint8_t buf[EFX_FILE_HEADER_SIZE + EFX_FILE_BODY_SIZE] = {};
  PutU32(buf + offsetof(EfxFileHeader, magic), EFX_FILE_MAGIC);
  PutU16(buf + offsetof(EfxFileHeader, version), EFX_FILE_VERSION);
  buf[BODY(type)] = s->type;
  buf[BODY(ratio)] = s->ratio;
  buf[BODY(rotate)] = s->rotate;
  buf[BODY(levels)] = static_cast<uint8_t>(s->levels);
  PutI32(buf + BODY(angle), ToFixed(s->angle, 1e6));
  PutI32(buf + BODY(ruling), ToFixed(s->ruling, 1e6));
  PutI32(buf + BODY(resolution), ToFixed(s->resolution, 1e6));
  PutI32(buf + BODY(resolution_y), ToFixed(s->resolution_y, 1e6));
  std::memcpy(buf + BODY(level_pos), s->level_pos, 256);
  std::memcpy(buf + BODY(level_dens), s->level_dens, 256);
  std::memcpy(buf + BODY(name), s->name, 255);
  buf[BODY(noise)] = s->noise;
  buf[BODY(engraving)] = s->engraving;
  buf[BODY(supercell)] = s->supercell;
  PutU16(buf + BODY(distinct_levels), s->distinct_levels);
  PutU16(buf + BODY(width), s->width);
  PutU16(buf + BODY(height), s->height);
  PutI32(buf + BODY(eff_angle), ToFixed(s->eff_angle, 1e6));
  PutI32(buf + BODY(rotation), ToFixed(s->rotation, 1e6));
  PutI32(buf + BODY(eff_ruling), ToFixed(s->eff_ruling, 1e6));
  PutI32(buf + BODY(spare), ToFixed(s->spare, 1e6));

  // Replaced whole, so that a failed write keeps the previous file; an
  // existing file keeps its mode.
  const size_t n = static_cast<size_t>(s->width) * s->height;
  std::vector<uint8_t> bytes(sizeof buf + n);
  std::memcpy(bytes.data(), buf, sizeof buf);
  std::memcpy(bytes.data() + sizeof buf, EFX_Cell(s), n);
  struct stat st{};
  mode_t mode = (::stat(path, &st) == 0) ? (st.st_mode & 07777) : 0644;
  return OS_ReplaceFile(path, bytes.data(), bytes.size(), mode) ? 0 : 1;
}

#undef BODY
#undef BODY4
