// Printer manager: the preferences file, the program state and its reset,
// the start before any window, the printer table and the image information.
// Owns PM_Prefs, PM, PM_Image and PM_Printers; the private preview copy of
// the image (PM.preview_copy) is made and removed here.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "design/printclient/nc/nc.h"
#include "platform/osio.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "zef/zef.h"

// Holds the records the printer manager works on and the functions that fill them. PM_Start resets
// everything, then loads the preferences and the printer table. PM_SetImage replaces the image,
// reads its measures through GetImageInfo and makes a temporary copy for the preview.
// PM_ChoosePrinter and PM_ChoosePaper keep the chosen indices and the paper size in PM in step
// with the table, and the layout code reads that size.
PrintManagerPrefsRec PM_Prefs;
PrintManagerState PM;
PrintImageInfo PM_Image;
PrinterRec PM_Printers[PRINTER_LIST_RECORDS];
int PM_PrinterCount = 0;
int PM_LastError = 0;

namespace {

constexpr const char* kCaption = "$n printed using Kalvion's Velmora III";

// Forces an end into a text read from disk and zeroes what follows it, so no leftover bytes are
// saved again: "ab", NUL, "xyz" becomes "ab" and zeros. The size must not be 0.
void EndText(char* field, size_t size) {
  field[size - 1] = 0;
  const size_t n = strnlen(field, size);
  memset(field + n, 0, size - n);
}

// Out of range values move to the nearer end: -5 becomes 0 and 300 becomes 255.
int16_t HoldByte(int16_t v) { return static_cast<int16_t>(std::clamp<int>(v, 0, 255)); }

// Clearing the name makes a second call harmless and keeps a later one from deleting a file of the
// same name.
void RemovePreviewCopy() {
  if (PM.preview_copy[0]) unlink(PM.preview_copy);
  PM.preview_copy[0] = 0;
}

}  // namespace

PrintManagerPrefsRec PM_DefaultPrefs() {
  PrintManagerPrefsRec p{};
  p.version = PM_PREFS_VERSION;
  p.x = 300;
  p.y = 300;
  p.width = 700;
  p.height = 389;
  p.gap_x = 2;
  p.gap_y = 2;
  p.box_width = 20;
  p.box_height = 15;
  p.copies = 1;
  snprintf(p.caption, sizeof p.caption, "%s", kCaption);
  p.show_printer = 1;
  return p;
}

// Returns 1 if the bytes were taken, 0 if the defaults stand. The output is set to the defaults
// first, so it can be used either way; bytes beyond the record are ignored.
int PM_ParsePrefs(std::span<const uint8_t> bytes, PrintManagerPrefsRec* out) {
  *out = PM_DefaultPrefs();
  if (bytes.size() < sizeof(PrintManagerPrefsRec)) return 0;
  PrintManagerPrefsRec p;
  memcpy(&p, bytes.data(), sizeof p);
  if (p.version != PM_PREFS_VERSION) return 0;
  EndText(p.caption, sizeof p.caption);
  EndText(p.folder, sizeof p.folder);
  if (p.copies == 0) p.copies = 1;
  // A typed size (mode 2) lives in PM_Image, which is not saved, so each start returns to the
  // image's own size.
  p.size_mode = 0;
  p.gap_x = HoldByte(p.gap_x);
  p.gap_y = HoldByte(p.gap_y);
  p.box_width = HoldByte(p.box_width);
  p.box_height = HoldByte(p.box_height);
  for (uint8_t* flag : {&p.boxes, &p.boxes_over, &p.caption_on, &p.codes, &p.beep, &p.show_printer,
                        &p.option39, &p.preview})
    *flag = *flag ? 1 : 0;
  *out = p;
  return 1;
}

void PM_Reset() {
  // Servers are disconnected and the preview copy removed first, because the lines below wipe the
  // records that name them.
  for (int i = 0; i < PM_SERVERS; ++i) DisconnectServer(i);
  RemovePreviewCopy();
  PM_Prefs = PM_DefaultPrefs();
  PM = PrintManagerState{};
  PM.printer = -1;
  PM_Image = PrintImageInfo{};
  PM_Image.columns = PM_Image.rows = 1;
  memset(PM_Printers, 0, sizeof PM_Printers);
  PM_PrinterCount = 0;
  memset(PM_Servers, 0, sizeof PM_Servers);
  for (PmServerEntry& e : PM_Servers) e.connection = -1;
  memset(RQ_list, 0, sizeof RQ_list);
  RQ_Selected[0] = 0;
  RQ_SelectedServer = -1;
  PM_LastError = 0;
}

int PM_TablePath(char* out, size_t size) {
  // snprintf returns the full length it needed, so a path that was cut short is reported as 0 and
  // not used.
  const int n = snprintf(out, size, "%s/Velmora/%s", OS_GetPathName(OS_PATH_SHARED), PRINTER_LIST_NAME);
  return n > 0 && static_cast<size_t>(n) < size;
}

void LoadConfig() {
  uint8_t bytes[sizeof(PrintManagerPrefsRec)] = {};
  const long n = OS_ReadUserFile(PM_PREFS_NAME, bytes, sizeof bytes);
  // A missing or unreadable file becomes an empty span, which yields the defaults.
  PM_ParsePrefs(std::span<const uint8_t>(bytes, n > 0 ? static_cast<size_t>(n) : 0), &PM_Prefs);
  char path[512];
  PM_PrinterCount = PM_TablePath(path, sizeof path) ? PR_LoadTable(path, PM_Printers) : 0;
  if (PM_PrinterCount == 0) memset(PM_Printers, 0, sizeof PM_Printers);
}

// Written as it lies in memory, so a changed record layout needs a new PM_PREFS_VERSION, or
// PM_ParsePrefs would misread old files of sufficient size.
int SaveConfig() { return OS_WriteUserFile(PM_PREFS_NAME, &PM_Prefs, sizeof PM_Prefs); }

int PM_Start(int argc, char** argv) {
  // The reset must come first, as it clears both the preferences and the printer table that
  // LoadConfig fills.
  PM_Reset();
  LoadConfig();
  NC_GetHostAddr(PM.local_addr);
  if (argc > 1 && strcmp(argv[1], "-c") == 0) return 0;
  return 1;
}

// --- image --------------------------------------------------------------------

int GetImageInfo() {
  // Cleared before anything can fail, so no measure of the previous image survives and loaded
  // stays 0 on each return of 1.
  PM_Image = PrintImageInfo{};
  PM_Image.columns = PM_Image.rows = 1;
  if (!PM.image_path[0]) return 1;
  ZefFile* f = ZEF_Open(PM.image_path, "i");
  if (!f) return 1;
  const ZefImageInfo* h = f->info;
  PM_Image.width = h->width;
  PM_Image.height = h->height;
  PM_Image.resolution = h->resolution > 0 ? h->resolution : 0;
  PM_Image.colors = std::clamp(h->layers ? h->layers : h->colors, 0, PM_BOXES);
  const double r = PM_Image.resolution;
  // Resolution is in pixels per millimetre: 100 pixels at 12 give 8.33, rounded to 8. Without a
  // resolution the result is 0.
  auto mm = [r](int32_t px) { return r > 0 ? static_cast<int32_t>(px / r + 0.5) : 0; };
  PM_Image.shift_x = mm(h->brick_shift);
  PM_Image.shift_y = mm(h->drop_shift);
  const bool repeat = h->repeat_view != 0 && h->repeat_width > 0 && h->repeat_height > 0;
  // A repeat becomes the cell size only if it has no drop shift and can be turned into
  // millimetres.
  if (repeat && h->drop_shift == 0 && r > 0) {
    PM_Image.repeat = 1;
    PM_Image.cell_w = mm(h->repeat_width);
    PM_Image.cell_h = mm(h->repeat_height);
  }
  const int ways = std::clamp(h->colorways, 0, PM_COLORWAYS);
  PM_Image.colorways = static_cast<uint8_t>(h->colorway_table ? ways : 0);
  // The precision bounds the read to the name field, which therefore needs no terminating zero.
  for (int i = 0; i < PM_Image.colorways; ++i)
    snprintf(PM_Image.colorway_names[i], sizeof PM_Image.colorway_names[i], "%.*s",
             static_cast<int>(sizeof h->colorway_table[i].name), h->colorway_table[i].name);
  PM_Image.loaded = 1;
  // h belongs to the open file, so everything needed is copied out before this.
  ZEF_Close(f);
  return 0;
}

int PM_CopyToTemp(const char* source, char* out, size_t size) {
  out[0] = 0;
  const int in = open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return 0;
  }
  // Named as every page file of the suite, so that the print-queue server
  // deletes it when asked to after the request was removed.
  const char* name = OS_TempFile("prntemp");
  if (!name[0] || strlen(name) >= size) {
    close(in);
    return 0;
  }
  // A page file is read by the print service's account: readable by all,
  // written by this user only; an exclusive name, never another's file.
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    close(in);
    return 0;
  }
  // The umask can take bits away from the mode given to open, so the final mode is set explicitly.
  bool ok = fchmod(fd, 0644) == 0;
  char buffer[65536];
  for (;;) {
    if (!ok) break;
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero is the end of the file, a negative count a read error.
      ok = n == 0;
      break;
    }
    ok = OS_WriteFull(fd, buffer, static_cast<size_t>(n)) == n;
  }
  close(in);
  // Some file systems report a failed write only at close, so this result counts too; a copy that
  // is not whole is deleted.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(name);
    return 0;
  }
  snprintf(out, size, "%s", name);
  return 1;
}

// Returns -1 when no readable path was given, 1 when the file could not be opened as an image, 0
// when it is loaded. A failed preview copy does not change the result; it only leaves
// PM.preview_copy empty.
int PM_SetImage(const char* path) {
  RemovePreviewCopy();
  PM.image_path[0] = 0;
  if (path && path[0] && strlen(path) < sizeof PM.image_path && access(path, R_OK) == 0)
    snprintf(PM.image_path, sizeof PM.image_path, "%s", path);
  memset(PM.cells, 0, sizeof PM.cells);
  PM.cells[0] = 1;
  GetImageInfo();
  // The typed size belonged to the previous image, and GetImageInfo has just cleared it.
  if (PM_Prefs.size_mode == 2) PM_Prefs.size_mode = 0;
  if (!PM.image_path[0]) return -1;
  if (!PM_Image.loaded) return 1;
  PM_CopyToTemp(PM.image_path, PM.preview_copy, sizeof PM.preview_copy);
  return 0;
}

// --- printers -----------------------------------------------------------------

int PM_ChoosePrinter(int index) {
  if (PM_PrinterCount <= 0) {
    PM.printer = -1;
    PM.paper_w = PM.paper_h = 0;
    return -1;
  }
  // A bad index or a nameless record falls back to the first printer, so the returned index can
  // differ from the one asked for.
  if (index < 0 || index >= PM_PrinterCount || !PM_Printers[index].name[0]) index = 0;
  PM.printer = index;
  PM_Prefs.printer = static_cast<uint8_t>(index);
  PrinterRec* p = &PM_Printers[index];
  if (p->paper >= PRINTER_PAPERS || !p->papers[p->paper].name[0]) p->paper = 0;
  const PaperSize& paper = p->papers[p->paper];
  // A nameless paper counts as no paper: width 0 makes PM_Layout show nothing.
  PM.paper_w = paper.name[0] ? paper.width : 0;
  PM.paper_h = paper.name[0] ? paper.height : 0;
  return index;
}

const PrinterRec* PM_CurrentPrinter() {
  return PM.printer >= 0 && PM.printer < PM_PrinterCount ? &PM_Printers[PM.printer] : nullptr;
}

int PM_ChoosePaper(int index) {
  if (PM.printer < 0 || index < 0 || index >= PRINTER_PAPERS) return 0;
  PrinterRec* p = &PM_Printers[PM.printer];
  // The paper list ends at its first nameless entry: with entry 2 blank, index 3 is refused even
  // if it has a name.
  for (int i = 0; i <= index; ++i)
    if (!p->papers[i].name[0]) return 0;
  p->paper = static_cast<uint8_t>(index);
  // Choosing the same printer again copies the new paper's size into PM.
  PM_ChoosePrinter(PM.printer);
  return 1;
}
