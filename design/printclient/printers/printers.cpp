// Driver table, printer templates, the PrinterID rule and the one reader and
// writer of the printer-table file and of new profile folders. No state.
#include "design/printclient/printers/printers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/osio.h"
#include "platform/platform.h"

namespace {

// Fields without a parameter, such as print_mode and microweave, stay 0. The name copy stops at 39
// characters, which "360 dpi, Error diffusion, Special paper" fills exactly; a longer name would
// be cut.
constexpr DriverPreset P(const char* name, int gamma, int contrast, int maxd, int quality,
                         int halftone, int dot_size = 0) {
  DriverPreset p{};
  for (int i = 0; name[i] && i < 39; ++i) p.name[i] = name[i];
  p.gamma = static_cast<int16_t>(gamma);
  p.contrast = static_cast<int16_t>(contrast);
  p.max_density = static_cast<int16_t>(maxd);
  p.quality = static_cast<int16_t>(quality);
  p.halftone = static_cast<int16_t>(halftone);
  p.dot_size = static_cast<int16_t>(dot_size);
  return p;
}
constexpr DriverPreset D(const char* name) { return P(name, 100, 100, 100, 0, 0); }

}  // namespace

// The numbers in a preset are positions in the option lists of its own driver: in HP-RTL, quality
// 2 with halftone 1 means "High" with "Error diffusion". Reordering a list therefore changes the
// meaning of the presets here and of settings files already saved. The empty last entry has a null
// name, which ends the walk in PR_FindDriver.
const DriverRec Drvs[16] = {
    {"PostScript", 2, 300, {"L1 Mono", "L1 Color", "L2 Mono", "L2 Color"}, {}, {}, {}, {}, {},
     {D("Default")}},
    {"HP-RTL", 2, 300, {"Mono", "Standard", "Model 5xxx"}, {"Draft", "Standard", "High"},
     {"Square matrix", "Error diffusion", "HW dithering", "Fine dithering"}, {}, {}, {},
     {P("Draft, Square matrix", 170, 150, 100, 0, 0),
      P("Standard quality, Square matrix", 170, 150, 100, 1, 0),
      P("High quality, Square matrix", 170, 150, 100, 2, 0),
      P("Draft, Error diffusion", 220, 150, 100, 0, 1),
      P("Standard quality, Error diffusion", 220, 150, 100, 1, 1),
      P("High quality, Error diffusion", 220, 150, 100, 2, 1),
      P("Draft, HW dithering", 220, 150, 100, 0, 2),
      P("Standard quality, HW dithering", 220, 150, 100, 1, 2),
      P("High quality, HW dithering", 220, 150, 100, 2, 2),
      P("Draft, Fine dithering", 220, 150, 100, 0, 3),
      P("Standard quality, Fine dithering", 220, 150, 100, 1, 3),
      P("High quality, Fine dithering", 220, 150, 100, 2, 3)}},
    {"HP-PCL5", 2, 300, {"Mono", "Color"}, {}, {"Square matrix", "Error diffusion", "Fine dithering"},
     {}, {}, {},
     {P("Normal quality, Square matrix", 170, 150, 100, 1, 0),
      P("Normal quality, Error diffusion", 220, 150, 100, 1, 1),
      P("Normal quality, Fine dithering", 170, 150, 100, 1, 2)}},
    {"EN-RTL", 2, 300, {}, {"Production", "Photo", "Enhanced"},
     {"Square matrix", "Error diffusion", "HW dithering", "Fine dithering"}, {}, {}, {},
     {P("Production, Square matrix", 170, 150, 100, 0, 0),
      P("Photo, Square matrix", 170, 150, 100, 1, 0),
      P("Enhanced, Square matrix", 170, 150, 100, 2, 0),
      P("Production, Error diffusion", 220, 150, 100, 0, 1),
      P("Photo, Error diffusion", 220, 150, 100, 1, 1),
      P("Enhanced, Error diffusion", 220, 150, 100, 2, 1),
      P("Production, HW dithering", 220, 150, 100, 0, 2),
      P("Photo, HW dithering", 220, 150, 100, 1, 2),
      P("Enhanced, HW dithering", 220, 150, 100, 2, 2),
      P("Production, Fine dithering", 220, 150, 100, 0, 3),
      P("Photo, Fine dithering", 220, 150, 100, 1, 3),
      P("Enhanced, Fine dithering", 220, 150, 100, 2, 3)}},
    {"Epson ESC/P2", 2, 360,
     {"Standard", "PhotoEX", "Model 3000", "Model 5000", "Model 9000", "Model 9500", "Model 9600"},
     {"Standard (360 dpi)", "High (720 dpi)"}, {"Error diffusion", "Fine dithering"},
     {"Unidirection", "Bidirection"}, {"Default", "Micro", "Normal", "NormalX2"},
     {"Simple", "FOL", "4pass", "FOL2"},
     {P("360 dpi, Error diffusion, Special paper", 180, 150, 100, 0, 0, 1),
      P("360 dpi, Error diffusion, Normal paper", 180, 150, 100, 0, 0, 0),
      P("360 dpi, Fine dithering, Special paper", 180, 150, 100, 0, 1, 1),
      P("360 dpi, Fine dithering, Normal paper", 180, 150, 100, 0, 1, 0),
      P("720 dpi, Error diffusion, Special paper", 260, 150, 67, 1, 0, 1),
      P("720 dpi, Error diffusion, Normal paper", 260, 150, 100, 1, 0, 1),
      P("720 dpi, Fine dithering, Special paper", 260, 150, 67, 1, 1, 1),
      P("720 dpi, Fine dithering, Normal paper", 260, 150, 100, 1, 1, 1)}},
    {"Canon BJ", 0, 400, {}, {}, {}, {}, {}, {}, {D("Default")}},
    {"Canon BJC", 2, 360, {}, {"Draft", "Standard", "High"}, {"Error diffusion", "Fine dithering"},
     {}, {}, {},
     {P("Draft, Error diffusion", 180, 150, 100, 0, 0),
      P("Standard, Error diffusion", 180, 150, 100, 1, 0),
      P("High, Error diffusion", 180, 150, 100, 2, 0),
      P("Draft, Fine dithering", 180, 150, 100, 0, 1),
      P("Standard, Fine dithering", 180, 150, 100, 1, 1),
      P("High, Fine dithering", 180, 150, 100, 2, 1)}},
    {"Canon CLC", 0, 400, {}, {}, {}, {}, {}, {}, {D("Default")}},
    {"ColorPass", 2, 400, {"Standard", "Direct"}, {}, {}, {}, {}, {}, {D("Default")}},
    {"TekPhaser", 0, 300, {}, {"Standard", "Enhanced"}, {}, {}, {}, {},
     {D("Standard"), D("Enhanced")}},
    {"IRIS SmartJet", 0, 300, {}, {"Standard", "High", "Highest", "Draft"}, {}, {}, {}, {},
     {D("Standard"), D("High"), D("Highest"), D("Draft")}},
    {"IRIS Realist", 0, 300, {}, {"Standard", "Draft", "Highest"}, {}, {}, {}, {},
     {D("Standard"), D("Draft"), D("Highest")}},
    {"Image File", 1, 300, {"tif", "jpg", "eps", "tga"}, {}, {}, {}, {}, {}, {D("Default")}},
    {"MacOSX", 0, 300, {}, {}, {}, {}, {}, {}, {}},
    {"Windows", 0, 300, {}, {}, {}, {}, {}, {}, {}},
    {},
};

namespace {

struct Pap {
  const char* name;
  int w, h;
};

// Writes no terminator: the destination must be zeroed beforehand, and the last byte is left alone
// to end the text. With size 4, "ABCDE" is stored as "ABC".
constexpr void Copy(char* dst, size_t size, const char* src) {
  for (size_t i = 0; src[i] && i + 1 < size; ++i) dst[i] = src[i];
}

// Builds on a zeroed record, which Copy relies on; the fields not set here, such as queue, profile
// and port_type, stay zero. The paper index is not checked, so the list must fit r.papers.
constexpr PrinterRec T(const char* name, const char* driver, const char* mode, int dpi,
                       std::initializer_list<Pap> papers) {
  PrinterRec r{};
  Copy(r.name, sizeof r.name, name);
  Copy(r.driver, sizeof r.driver, driver);
  Copy(r.mode, sizeof r.mode, mode);
  r.dpi = static_cast<uint16_t>(dpi);
  int i = 0;
  for (const Pap& p : papers) {
    Copy(r.papers[i].name, sizeof r.papers[i].name, p.name);
    r.papers[i].width = static_cast<uint16_t>(p.w);
    r.papers[i].height = static_cast<uint16_t>(p.h);
    ++i;
  }
  return r;
}

// The paper macros expand to bare runs of entries without outer braces, so a table row can add its
// own sizes after them, as the Epson Stylus 3000 does with A2.
#define A4_210 {"A4: 210x297", 210, 297}
#define XL_PAPERS {"A4: 200x275", 200, 275}, {"A3: 289x394", 289, 394}, {"A3S: 327x455", 327, 455}
#define CLC_PAPERS {"A3: 284x407", 284, 407}, {"A4: 194x280", 194, 280}
#define DJ_PAPERS {"A0+: 900x1350", 900, 1350}, {"Roll 36\" (900)", 900, 3500}
#define NOVA_PAPERS                                                                  \
  {"A0+: 900x1350", 900, 1350}, {"Roll 36\" (900)", 900, 3500},                      \
      {"Roll 42\" (1050)", 1050, 3500}, {"Roll 54\" (1360)", 1360, 3500}, {          \
    "Roll 60\" (1500)", 1500, 3500                                                   \
  }
#define PRO95_PAPERS \
  {"A0+: 900x1350", 900, 1350}, {"Roll 36\" (900)", 900, 3500}, {"Roll 44\" (1110)", 1110, 3500}

}  // namespace

// The driver text must equal a name in Drvs to the letter, since PR_FindDriver compares with
// strcmp. A mode that is not empty is one of the texts in that driver's first list. The empty last
// record marks the end.
const PrinterRec Prns[24] = {
    T("Generic File Output", "Image File", "tif", 254,
      {A4_210, {"A3: 297x420", 297, 420}, {"A2: 420x594", 420, 594}, {"A1: 594x840", 594, 840},
       {"A0: 840x1188", 840, 1188}}),
    T("Generic PostScript", "PostScript", "", 300, {A4_210}),
    T("Canon BJC-4000", "Canon BJC", "", 360, {{"A4: 203x280", 203, 280}}),
    T("Canon BJC-4550", "Canon BJC", "", 360, {{"A4: 203x280", 203, 280}, {"A3: 290x382", 290, 382}}),
    T("Canon CLC-700", "ColorPass", "Standard", 400, {CLC_PAPERS}),
    T("Canon CLC-900", "ColorPass", "Standard", 400, {CLC_PAPERS}),
    T("Canon CLC-1130", "ColorPass", "Standard", 400, {CLC_PAPERS}),
    T("Encad NovaJet 850", "EN-RTL", "", 600, {NOVA_PAPERS}),
    T("Epson Stylus Pro XL", "Epson ESC/P2", "Standard", 360, {XL_PAPERS}),
    T("Epson Stylus 3000", "Epson ESC/P2", "Model 3000", 360, {XL_PAPERS, {"A2: 420x577", 420, 577}}),
    T("Epson Stylus Pro 5000", "Epson ESC/P2", "Model 5000", 360, {XL_PAPERS}),
    T("Epson Stylus Pro 7500", "Epson ESC/P2", "Standard", 360, {{"Roll 36\" (900)", 900, 3500}}),
    T("Epson Stylus Pro 9500", "Epson ESC/P2", "Model 9500", 360, {PRO95_PAPERS}),
    T("Epson Stylus Pro 9600", "Epson ESC/P2", "Model 9600", 360, {PRO95_PAPERS}),
    T("Epson Stylus Pro 9800", "Epson ESC/P2", "Model 9600", 360, {PRO95_PAPERS}),
    T("HP DesignJet 650C", "HP-RTL", "Standard", 300, {DJ_PAPERS}),
    T("HP DesignJet 750C", "HP-RTL", "Standard", 300, {DJ_PAPERS}),
    T("HP DesignJet 2000", "HP-RTL", "Standard", 600, {DJ_PAPERS}),
    T("HP DesignJet 3000", "HP-RTL", "Standard", 600, {DJ_PAPERS}),
    T("HP DesignJet 5000", "HP-RTL", "Model 5xxx", 600, {NOVA_PAPERS}),
    T("HP DesignJet 500", "HP-RTL", "Standard", 600, {DJ_PAPERS}),
    T("HP LaserJet 5", "HP-PCL5", "", 600, {{"A4: 203x287", 203, 287}}),
    T("Tektronix Phaser600", "TekPhaser", "", 300, {{"A0: 900x1200", 900, 1200}}),
    {},
};

// Matches the whole name, case included. A null or unknown name gives null, so callers must be
// ready for a driver that is not found.
const DriverRec* PR_FindDriver(const char* name) {
  if (!name) return nullptr;
  for (const DriverRec* d = Drvs; d->name; ++d)
    if (strcmp(d->name, name) == 0) return d;
  return nullptr;
}

// Builds "name,driver-mode" and turns characters outside the kept set into '_'. An Epson Stylus
// 3000 becomes "Epson Stylus 3000,Epson ESC_P2-Model 3000". Replacing '/' matters because
// PR_CreateProfileFolder uses the ID as a single folder name. The caller's buffer must hold
// PRINTER_ID_BYTES.
void GetPrinterID(const PrinterRec* printer, char* id) {
  // Fields may come unterminated from outside: each is read within its size.
  std::string s(printer->name, strnlen(printer->name, sizeof printer->name));
  s += ',';
  s.append(printer->driver, strnlen(printer->driver, sizeof printer->driver));
  s += '-';
  s.append(printer->mode, strnlen(printer->mode, sizeof printer->mode));
  // Leaves room for the terminator. Printers whose texts differ only beyond this cut, or only in
  // replaced characters, get the same ID.
  if (s.size() >= PRINTER_ID_BYTES) s.resize(PRINTER_ID_BYTES - 1);
  std::memcpy(id, s.c_str(), s.size() + 1);
  for (char* c = id; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                strchr(" ,.(){}[]-+", u);
    if (!keep) *c = '_';
  }
}

// Repairs a raw record in place and returns 0 only for an unknown port type. Both PR_ParseTable
// and PR_FindTableRecord pass their records through it, so they agree on what a valid record is.
int PR_CheckRecord(PrinterRec* p) {
  p->name[sizeof p->name - 1] = 0;
  p->driver[sizeof p->driver - 1] = 0;
  p->mode[sizeof p->mode - 1] = 0;
  p->queue[sizeof p->queue - 1] = 0;
  p->profile[sizeof p->profile - 1] = 0;
  // 'P', 'S' and 'G' keep numbers in the address; every other type a text.
  if (!strchr("PSG", p->port_type) || !p->port_type)
    p->port_address[sizeof p->port_address - 1] = 0;
  if (p->port_type && !strchr("PSGFCNRHXWL", p->port_type)) return 0;
  int papers = 0;
  // The first empty paper name ends the list, so entries behind a gap are neither terminated nor
  // selectable.
  while (papers < PRINTER_PAPERS && p->papers[papers].name[0]) {
    p->papers[papers].name[sizeof p->papers[papers].name - 1] = 0;
    ++papers;
  }
  // With no papers at all this still yields 0, so the index alone does not show that a paper
  // exists.
  if (p->paper >= papers) p->paper = 0;
  if (p->hidden > 1) p->hidden = 1;
  return 1;
}

// A full list has no empty record behind it, hence the bound. Records after a gap are not counted.
int PR_Count(const PrinterRec* list) {
  int n = 0;
  while (n < PRINTER_LIST_RECORDS && list[n].name[0]) ++n;
  return n;
}

// The file is an 'I' followed by PRINTER_LIST_RECORDS raw records. The list is cleared first, so a
// refused table leaves it empty and a shorter one leaves empty records at its end.
int PR_ParseTable(std::span<const uint8_t> bytes, PrinterRec* list) {
  std::memset(list, 0, sizeof(PrinterRec) * PRINTER_LIST_RECORDS);
  if (bytes.size() < PRINTER_LIST_BYTES || bytes[0] != 'I') return 0;
  int n = 0;
  for (int i = 0; i < PRINTER_LIST_RECORDS; ++i) {
    PrinterRec r;
    // The one-byte mark puts the records at unaligned offsets, so each is copied out rather than
    // read through a pointer.
    std::memcpy(&r, bytes.data() + 1 + i * sizeof(PrinterRec), sizeof r);
    if (!r.name[0]) break;
    // A refused record is skipped and later ones move up: if record 1 of 0, 1 and 2 fails, record
    // 2 lands in list[1]. List positions therefore need not match file positions.
    if (!PR_CheckRecord(&r)) continue;
    list[n++] = r;
  }
  return n;
}

int PR_LoadTable(const char* path, PrinterRec* list) {
  std::memset(list, 0, sizeof(PrinterRec) * PRINTER_LIST_RECORDS);
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer, and O_NOFOLLOW refuses a
  // symbolic link as the last path part. The file type is then checked on the open descriptor, so
  // it concerns the very file that is read.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  struct stat st;
  std::vector<uint8_t> bytes(PRINTER_LIST_BYTES);
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = OS_ReadFull(fd, bytes.data(), bytes.size());
  close(fd);
  // The cast keeps the comparison signed; otherwise the -1 of a file that was not read would turn
  // into a huge count and pass.
  if (n < static_cast<ssize_t>(PRINTER_LIST_BYTES)) return 0;
  return PR_ParseTable(bytes, list);
}

// Searches the table on disk without loading it all. Returns 1 with the record in out, 0 when
// there is no match or no valid table, and -1 when fstat fails; a read result other than 1 is
// passed on as it is. With whole set, a file shorter than a full table is refused; otherwise its
// complete records are searched.
int PR_FindTableRecord(int fd, const char* name, size_t name_size, int whole, PrinterRec* out) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(1 + sizeof(PrinterRec))) return 0;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (whole && size < PRINTER_LIST_BYTES) return 0;
  // One byte goes to the mark and the division drops a partial last record: a file holding two and
  // a half records is searched for two.
  const int records = static_cast<int>(std::min<uint64_t>(PRINTER_LIST_RECORDS, (size - 1) / sizeof(PrinterRec)));
  // A file cut short while it is read ends the table there.
  char mark = 0;
  if (const int r = OS_ReadAt(fd, &mark, 1, 0); r != 1) return r;
  if (mark != 'I') return 0;
  // The name may come without a terminator if it fills name_size; it then matches any stored name
  // that begins with it.
  const size_t compared = std::min(name_size, sizeof out->name);
  for (int i = 0; i < records; ++i) {
    const off_t at = static_cast<off_t>(1 + static_cast<uint64_t>(i) * sizeof(PrinterRec));
    char stored[sizeof out->name];
    // Only the name is read at first, and the full record just on a match. This relies on name
    // being the first field of PrinterRec.
    if (const int got = OS_ReadAt(fd, stored, sizeof stored, at); got != 1) return got;
    if (!stored[0]) return 0;
    stored[sizeof stored - 1] = 0;  // as the check cuts it
    if (strncmp(stored, name, compared) != 0) continue;
    PrinterRec r;
    if (const int got = OS_ReadAt(fd, &r, sizeof r, at); got != 1) return got;
    // The name is compared again because the file may change between the two reads. A refused
    // record does not end the search, as in PR_ParseTable.
    if (!PR_CheckRecord(&r) || strncmp(r.name, name, compared) != 0) continue;
    *out = r;
    return 1;
  }
  return 0;
}

// Copies all PRINTER_LIST_RECORDS records, so the list must have that full length even when few
// are in use. Nothing is checked on writing; the checks run when the table is read.
int PR_SaveTable(const char* path, const PrinterRec* list) {
  std::vector<uint8_t> bytes(PRINTER_LIST_BYTES);
  bytes[0] = 'I';
  std::memcpy(bytes.data() + 1, list, PRINTER_LIST_RECORDS * sizeof(PrinterRec));
  return OS_ReplaceFile(path, bytes.data(), bytes.size(), 0664);
}

// Accepts text that can stand as one path component. The terminator must lie within size, which is
// settled before strcmp runs over the text. Bytes above 127 pass, so UTF-8 names are allowed.
int PR_SafeName(const char* text, size_t size) {
  if (!text || !text[0]) return 0;
  size_t n = strnlen(text, size);
  if (n == size) return 0;
  if (strcmp(text, ".") == 0 || strcmp(text, "..") == 0) return 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/' || c < 32 || c == 127) return 0;
  }
  return 1;
}

// Returns 1 when the folder was made, 0 when the path already exists, whose contents are then left
// untouched, and -1 when the path is too long or mkdir fails.
int PR_CreateProfileFolder(const char* gamut_dir, const PrinterRec* printer, long now) {
  char id[PRINTER_ID_BYTES];
  GetPrinterID(printer, id);
  char folder[1024];
  if (snprintf(folder, sizeof folder, "%s/%s", gamut_dir, id) >= static_cast<int>(sizeof folder))
    return -1;
  struct stat st;
  if (stat(folder, &st) == 0) return 0;
  if (mkdir(folder, 0775) != 0) return -1;
  // The process umask trims the mode given to mkdir, for example to 0755 under 022; chmod sets it
  // in full.
  chmod(folder, 0775);
  const DriverRec* d = PR_FindDriver(printer->driver);
  // A printer with an unknown driver gets an empty folder and still counts as created.
  for (int k = 0; d && k < DRIVER_PRESETS && d->presets[k].name[0]; ++k) {
    char path[1200];
    // The preset name becomes the file name unchanged, so names in Drvs must not contain '/'.
    snprintf(path, sizeof path, "%s/%s.cfg", folder, d->presets[k].name);
    // The raw struct is written, which is the form PC_ParsePreset copies back. A failed write
    // skips that preset only and does not alter the result.
    if (OS_ReplaceFile(path, &d->presets[k], sizeof(DriverPreset), 0664) != 1) continue;
    // Gives the files times one second apart in table order: preset 0 gets now - 20 and preset 3
    // now - 17. Sorting by time thus restores the order of the driver table even though the files
    // are written almost at once.
    OS_SetFileTime(path, now - 20 + k, now - 20 + k);
  }
  return 1;
}
