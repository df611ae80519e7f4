// ICC profiles through lcms2: the profile table (20 slots), the L*a*b*
// profile at the other end of every transform, and our own bounded parser of
// the raw A2B1 tag (mft1, mft2, "mAB "). Owns the slots' profiles and
// transforms; nothing else in the suite calls lcms2.
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "colorlib/ccs_internal.h"

namespace {

// Plain handles without a destructor, so copying a slot copies the handles and not what they refer
// to. Only one copy may be released, and free_slot does that for the table.
struct IccSlot {
  uint32_t time = 0;                        // profile file's modification time
  char description[CCS_DESCRIPTION_SIZE] = {};
  char path[CCS_PATH_SIZE] = {};            // empty for the built-in sRGB
  cmsHPROFILE profile = nullptr;            // non-null marks the slot used
  cmsHTRANSFORM to_lab = nullptr;           // 8-bit RGB -> L*a*b* doubles
  cmsHTRANSFORM from_lab = nullptr;         // L*a*b* doubles -> 8-bit RGB
  cmsHTRANSFORM third = nullptr;            // never made; released when present
  uint32_t grid = 0;                        // A2B1 grid points, 0 without one
};

IccSlot s_slots[CCS_ICC_SLOTS];
// Created once by ccs_icc_init and shared by the transforms of all slots, so free_slot must not
// close it.
cmsHPROFILE s_lab = nullptr;

// Makes lcms2 evaluate the profile's own stages instead of replacing them with a precalculated
// table.
constexpr cmsUInt32Number kNoPrecalc = cmsFLAGS_NOOPTIMIZE;  // 0x100
// The public intent numbers differ from those of lcms2, where perceptual is 0, relative 1,
// saturation 2 and absolute 3. Public 0 therefore becomes 3, 1 stays 1, 2 becomes 0 and 3 becomes
// 2.
constexpr cmsUInt32Number kIntentMap[4] = {INTENT_ABSOLUTE_COLORIMETRIC,
                                           INTENT_RELATIVE_COLORIMETRIC, INTENT_PERCEPTUAL,
                                           INTENT_SATURATION};

void silent(cmsContext, cmsUInt32Number, const char*) {}

// Gate for the public calls: a handle is CCS_ICC_BASE plus the index, and one that is out of range
// or names an empty slot gives null.
IccSlot* slot_of(CcsHandle h) {
  if (h < CCS_ICC_BASE || h >= CCS_ICC_BASE + CCS_ICC_SLOTS) return nullptr;
  IccSlot* s = &s_slots[h - CCS_ICC_BASE];
  return s->profile ? s : nullptr;
}

// Releases what the slot holds, then resets it; the null profile is what marks it free again. An
// empty slot passes through harmlessly, which lets ccs_icc_init run it over the whole table.
void free_slot(IccSlot* s) {
  if (s->to_lab) cmsDeleteTransform(s->to_lab);
  if (s->from_lab) cmsDeleteTransform(s->from_lab);
  if (s->third) cmsDeleteTransform(s->third);
  if (s->profile) cmsCloseProfile(s->profile);
  *s = IccSlot{};
}

bool make_transforms(cmsHPROFILE profile, cmsUInt32Number intent, cmsHTRANSFORM* to_lab,
                     cmsHTRANSFORM* from_lab) {
  *from_lab = cmsCreateTransform(s_lab, TYPE_Lab_DBL, profile, TYPE_RGB_8, intent, kNoPrecalc);
  *to_lab = cmsCreateTransform(profile, TYPE_RGB_8, s_lab, TYPE_Lab_DBL, intent, kNoPrecalc);
  if (*from_lab && *to_lab) return true;
  // Both directions or neither: the one that did succeed is deleted, so the caller has nothing to
  // release after a false result.
  if (*from_lab) cmsDeleteTransform(*from_lab);
  if (*to_lab) cmsDeleteTransform(*to_lab);
  *from_lab = *to_lab = nullptr;
  return false;
}

// Big-endian fields of a raw tag, read only after the caller checked bounds.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// Reads the raw A2B1 tag of an open profile; CCS_OK and the bytes, or the reason.
int read_a2b1(cmsHPROFILE profile, std::vector<uint8_t>* bytes) {
  if (!cmsIsTag(profile, cmsSigAToB1Tag)) return CCS_E_MISSING;
  // With a null buffer lcms2 only reports the tag's size, which is checked against the limit
  // before memory is allocated for it.
  cmsUInt32Number size = cmsReadRawTag(profile, cmsSigAToB1Tag, nullptr, 0);
  if (size == 0) return CCS_E_SHORT;
  if (size > CCS_MAX_ICC_TAG) return CCS_E_TOO_BIG;
  bytes->resize(size);
  cmsUInt32Number got = cmsReadRawTag(profile, cmsSigAToB1Tag, bytes->data(), size);
  if (got != size) return CCS_E_SHORT;
  return CCS_OK;
}

}  // namespace

// Finds the grid values in any of the three tag layouts and copies the first three outputs of each
// point as 16-bit numbers. Every offset is checked against the tag's size before it is read. The
// table is cleared first and filled only after the last check, so an error leaves it empty with
// grid 0. A max_points of 0 sets no limit.
int ccs_parse_a2b(std::span<const uint8_t> tag, CcsA2BTable* table, uint64_t max_points) {
  table->grid = 0;
  table->values.clear();
  if (tag.size() < 12) return CCS_E_SHORT;
  const uint8_t* p = tag.data();
  const uint64_t size = tag.size();
  const uint32_t type = be32(p);
  const uint32_t inputs = p[8], outputs = p[9];
  // More than three outputs are accepted, but the extra ones are only stepped over in the copy.
  if (inputs != 3 || outputs < 3 || outputs > CCS_MAX_ICC_OUTPUTS) return CCS_E_TYPE;

  uint32_t grid = 0;
  uint64_t clut = 0;  // offset of the grid values
  int bytes = 2;      // bytes per grid value
  if (type == cmsSigLut16Type || type == cmsSigLut8Type) {
    grid = p[10];
    if (type == cmsSigLut16Type) {
      if (size < 52) return CCS_E_SHORT;
      uint32_t in_entries = be16(p + 48);
      if (in_entries < 2 || in_entries > 4096) return CCS_E_TYPE;
      // The grid follows the 52-byte header and the input curves, two bytes per entry: 256 entries
      // give 52 + 3 * 256 * 2 = 1588.
      clut = 52 + uint64_t{inputs} * in_entries * 2;
    } else {
      // Here each input curve has a fixed 256 one-byte entries, so the grid starts at 48 + 768 =
      // 816.
      clut = 48 + uint64_t{inputs} * 256;
      bytes = 1;
    }
  } else if (type == cmsSigLutAtoBType) {
    if (size < 32) return CCS_E_SHORT;
    uint32_t offset = be32(p + 24);
    if (offset == 0) return CCS_E_TYPE;  // curves only, no grid
    // The order matters: the subtraction is unsigned and would wrap if the offset were larger than
    // the size. The 20 bytes are the grid's own header, whose byte 16 gives the width of a value.
    if (offset > size || size - offset < 20) return CCS_E_SHORT;
    const uint8_t* g = p + offset;
    if (g[0] != g[1] || g[1] != g[2]) return CCS_E_TYPE;  // not a cube
    grid = g[0];
    bytes = g[16];
    if (bytes != 1 && bytes != 2) return CCS_E_TYPE;
    clut = uint64_t{offset} + 20;
  } else {
    return CCS_E_TYPE;
  }
  if (grid < 2) return CCS_E_TYPE;
  const uint64_t points = uint64_t{grid} * grid * grid;
  if (max_points && points > max_points) return CCS_E_CAPACITY;
  // In 64 bits this cannot overflow, as grid comes from a single byte. A grid of 33 with 3 outputs
  // of 2 bytes needs 35937 * 6 = 215622 bytes.
  const uint64_t need = points * outputs * bytes;
  if (clut > size || need > size - clut) return CCS_E_SHORT;

  table->values.resize(points * 3);
  const uint8_t* v = p + clut;
  for (uint64_t i = 0; i < points; ++i)
    for (uint32_t c = 0; c < 3; ++c) {
      const uint8_t* e = v + (i * outputs + c) * bytes;
      // Multiplying by 257 stretches a byte over the full 16-bit range: 255 becomes 65535.
      table->values[i * 3 + c] = bytes == 2 ? be16(e) : static_cast<uint16_t>(e[0] * 257);
    }
  table->grid = grid;
  return CCS_OK;
}

// Releases every slot, so existing profile handles become invalid, but keeps an s_lab that was
// already made.
void ccs_icc_init() {
  for (IccSlot& s : s_slots) free_slot(&s);
  if (!s_lab) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6500);
    s_lab = cmsCreateLab4Profile(&white);
  }
  cmsSetLogErrorHandler(silent);
  cmsUInt16Number alarm[cmsMAXCHANNELS] = {1, 2, 3};
  cmsSetAlarmCodes(alarm);
}

bool ccs_is_profile(CcsHandle h) { return slot_of(h) != nullptr; }

// Fills a local slot and copies it into the table only once everything has worked, so a failure
// leaves the table slot free. Returns 0 on failure. The built-in profile keeps an empty path and
// grid 0, which is why CCS_icc_read_table refuses it.
CcsHandle ccs_icc_load(const char* path, bool builtin_srgb) {
  int index = -1;
  for (int i = 0; i < CCS_ICC_SLOTS; ++i)
    if (!s_slots[i].profile) {
      index = i;
      break;
    }
  if (index < 0 || !s_lab) return 0;

  IccSlot slot;
  if (builtin_srgb) {
    slot.profile = cmsCreate_sRGBProfile();
    slot.time = static_cast<uint32_t>(std::time(nullptr));
    std::strcpy(slot.description, "ICC sRGB");
  } else {
    std::string full = path;
    // A relative path is stored as an absolute one, so that CCS_icc_read_table can still reopen
    // the file after the current folder has changed.
    if (full.empty() || full[0] != '/') {
      char cwd[CCS_PATH_SIZE];
      if (!getcwd(cwd, sizeof cwd)) return 0;
      full = std::string(cwd) + "/" + path;
    }
    // A path that does not fit could not be reopened to read the table.
    if (full.size() >= sizeof slot.path) return 0;
    slot.profile = cmsOpenProfileFromFile(path, "r");
    if (!slot.profile) return 0;
    std::memcpy(slot.path, full.c_str(), full.size() + 1);
    struct stat st {};
    if (stat(path, &st) == 0) slot.time = static_cast<uint32_t>(st.st_mtime);
    cmsGetProfileInfoASCII(slot.profile, cmsInfoDescription, "en", "US", slot.description,
                           sizeof slot.description);
    slot.description[sizeof slot.description - 1] = 0;
    std::vector<uint8_t> raw;
    CcsA2BTable table;
    // A missing or unreadable table is no error: the profile still loads, with grid 0 and so a
    // sample count of 0.
    if (read_a2b1(slot.profile, &raw) == CCS_OK && ccs_parse_a2b(raw, &table) == CCS_OK)
      slot.grid = table.grid;
  }
  if (!slot.profile) return 0;
  // A profile that cannot convert both ways (another colour space, a damaged
  // tag) is refused rather than kept as a handle that converts nothing.
  if (!make_transforms(slot.profile, INTENT_ABSOLUTE_COLORIMETRIC, &slot.to_lab, &slot.from_lab)) {
    cmsCloseProfile(slot.profile);
    return 0;
  }
  // The copy hands the profile and transforms to the table; the local slot has no destructor that
  // would release them.
  s_slots[index] = slot;
  return CCS_ICC_BASE + index;
}

int ccs_icc_unload(CcsHandle h) {
  if (IccSlot* s = slot_of(h)) free_slot(s);
  return 0;
}

// Copies the whole description array, so the buffer must hold CCS_DESCRIPTION_SIZE bytes. Null
// outputs are skipped.
int ccs_icc_get_info(CcsHandle h, char* description, uint32_t* time, int* samples_per_side) {
  IccSlot* s = slot_of(h);
  if (!s) return 0;
  if (description) std::memcpy(description, s->description, sizeof s->description);
  if (time) *time = s->time;
  if (samples_per_side) *samples_per_side = static_cast<int>(s->grid);
  return 1;
}

int ccs_icc_set_info(CcsHandle h, const char* text) {
  IccSlot* s = slot_of(h);
  if (!s) return 0;
  // The last byte is left out of the copy and set to zero below, because strncpy does not
  // terminate a text that fills its limit.
  std::strncpy(s->description, text, sizeof s->description - 1);
  s->description[sizeof s->description - 1] = 0;
  return 1;
}

int ccs_icc_sample_count(CcsHandle h) {
  IccSlot* s = slot_of(h);
  // The grid was read from one byte, so the largest count, 255³ = 16581375, fits an int.
  return s ? static_cast<int>(s->grid * s->grid * s->grid) : 0;
}

int ccs_icc_rgb_to_lab(CcsHandle h, int R, int G, int B, double lab[3]) {
  IccSlot* s = slot_of(h);
  if (!s) return 0;
  // Components must lie within 0 to 255, as the casts keep only the low eight bits.
  uint8_t in[3] = {static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B)};
  cmsDoTransform(s->to_lab, in, lab, 1);
  return 1;
}

int ccs_icc_lab_to_rgb(CcsHandle h, const double lab[3], int rgb[3]) {
  IccSlot* s = slot_of(h);
  if (!s) return 0;
  uint8_t out[3] = {};
  cmsDoTransform(s->from_lab, lab, out, 1);
  rgb[0] = out[0], rgb[1] = out[1], rgb[2] = out[2];
  return 1;
}

// Converts n pixels in one lcms2 call, which reads three doubles and writes three bytes for each,
// both packed without gaps.
int ccs_icc_lab_to_rgb_row(CcsHandle h, const double* lab, int n, uint8_t* rgb) {
  IccSlot* s = slot_of(h);
  if (!s || n <= 0) return 0;
  cmsDoTransform(s->from_lab, lab, rgb, static_cast<cmsUInt32Number>(n));
  return 1;
}

// Replaces both transforms of a loaded profile. A value outside 0 to 3 goes to lcms2 unmapped.
int CCS_SetRenderingIntent(CcsHandle h, int intent) {
  IccSlot* s = slot_of(h);
  if (!s) return 0;
  cmsUInt32Number lcms = (intent >= 0 && intent <= 3) ? kIntentMap[intent]
                                                      : static_cast<cmsUInt32Number>(intent);
  cmsHTRANSFORM to_lab = nullptr, from_lab = nullptr;
  if (!make_transforms(s->profile, lcms, &to_lab, &from_lab)) return 0;
  // The old pair is deleted only now that the new one exists, so a refused intent leaves the
  // profile converting as before.
  cmsDeleteTransform(s->to_lab);
  cmsDeleteTransform(s->from_lab);
  s->to_lab = to_lab, s->from_lab = from_lab;
  return 1;
}

int CCS_icc_read_table(CcsHandle h, std::span<CalibrationSample> out) {
  IccSlot* s = slot_of(h);
  if (!s || !s->path[0] || s->grid == 0) return 0;
  cmsHPROFILE profile = cmsOpenProfileFromFile(s->path, "r");
  if (!profile) return 0;
  std::vector<uint8_t> raw;
  CcsA2BTable table;
  int err = read_a2b1(profile, &raw);
  // The raw bytes have been copied out, so the profile can be closed before the error check, and
  // no return path leaks it.
  cmsCloseProfile(profile);
  if (err != CCS_OK) return 0;
  if (ccs_parse_a2b(raw, &table, out.size()) != CCS_OK) return 0;
  // The file may have changed since it was loaded: the caller sized the
  // buffer from the grid seen then.
  if (table.grid != s->grid) return 0;
  const uint32_t g = table.grid;
  for (uint32_t i = 0; i < g; ++i)
    for (uint32_t j = 0; j < g; ++j)
      for (uint32_t k = 0; k < g; ++k) {
        // The first device channel varies slowest and the third fastest. With g = 17, i = 1, j =
        // 2, k = 3 gives 3 + 17 * (2 + 17) = 326.
        const size_t idx = k + g * (j + g * i);
        CalibrationSample& c = out[idx];
        const uint16_t* t = &table.values[idx * 3];
        // The device values are not stored in the tag and are rebuilt from the grid position: with
        // g = 33, step 16 gives 4080 / 32 = 127. The division needs g of at least 2, which the
        // parser guarantees.
        c.R = static_cast<uint8_t>(i * 255 / (g - 1));
        c.G = static_cast<uint8_t>(j * 255 / (g - 1));
        c.B = static_cast<uint8_t>(k * 255 / (g - 1));
        c.L = static_cast<float>(t[0] * 100.0 / 65535.0);
        c.a = static_cast<float>((t[1] - 32768) / 256.0);
        c.b = static_cast<float>((t[2] - 32768) / 256.0);
      }
  return 1;
}

// The buffer must have room for ccs_icc_sample_count(h) entries, since its real size is not known
// here. A count of 0, from a bad handle or a profile without a grid, returns 0.
int CCS_icc_read_table(CcsHandle h, CalibrationSample* samples) {
  if (!samples) return 0;
  int count = ccs_icc_sample_count(h);
  if (count <= 0) return 0;
  return CCS_icc_read_table(h, std::span<CalibrationSample>(samples, static_cast<size_t>(count)));
}
