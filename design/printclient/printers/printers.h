// Printer table and driver table shared by the design application, the print
// daemon and the printer manager: the stored records (PaperSize, PrinterRec,
// DriverPreset), the compiled-in driver table Drvs and printer templates Prns,
// the folder-name rule of a printer (PrinterID), and the one reader, checker
// and writer of the table file "PrinterList" and of new profile folders.
// Keeps no state; every function works on the caller's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <utility>
#include <string>

// ---------------------------------------------------------------------------
// Limits of the stored records (the file layout fixes each of them)

constexpr int PRINTER_LIST_RECORDS = 64;   // records of the table file, always all of them
constexpr int PRINTER_PAPERS = 150;        // papers of one printer; an empty name ends them
constexpr int PRINTER_SYSTEM_PAPERS = 149; // papers the system-printer reader fills
constexpr int DRIVER_PRESETS = 15;         // preset slots of a driver (at most 14 used)
constexpr int PRINTER_ID_BYTES = 200;      // room for a PrinterID of full fields
constexpr int PRINTER_ID_MAX = 79;         // a PrinterID travels in an 80-byte field
constexpr const char* PRINTER_LIST_NAME = "PrinterList";

#pragma pack(push, 1)
// One paper of a printer (56 bytes).
struct PaperSize {
  char name[40];       // at most 39 characters; empty ends the list
  uint16_t width;      // printable width, mm
  uint16_t height;     // printable height, mm; 0 = width x 297 / 210
  uint8_t reserved[12];
};

// One printer of the table (8768 bytes).
struct PrinterRec {
  char name[80];              // 0: empty ends the table
  char driver[80];            // 80: a Drvs name ("MacOSX" for system printers)
  char mode[40];              // 160: one of the driver's modes, or empty
  uint16_t dpi;               // 200
  PaperSize papers[PRINTER_PAPERS];  // 202
  char port_type;             // 8602: PORT_* or 0
  char port_address[40];      // 8603: by port type; 'P', 'S', 'G' keep small numbers
  char queue[41];             // 8643: LPR queue of an 'N' printer
  uint8_t paper;              // 8684: current paper index
  char profile[40];           // 8685: current profile name
  uint8_t hidden;             // 8725: 1 = not offered by the print dialog
  uint8_t reserved[42];       // 8726
};

// The settings of a profile, stored whole as its ".cfg" file (72 bytes).
struct DriverPreset {
  char name[40];
  int16_t gamma;          // hundredths
  int16_t contrast;       // hundredths
  int16_t max_density;    // %, 100 = no limit
  int16_t quality;        // index into the driver's qualities
  int16_t halftone;       // index into the driver's halftone methods
  int16_t print_mode;     // index
  int16_t dot_size;       // index
  int16_t microweave;     // index
  int16_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(PaperSize) == 56);
static_assert(sizeof(PrinterRec) == 8768);
static_assert(offsetof(PrinterRec, dpi) == 200);
static_assert(offsetof(PrinterRec, papers) == 202);
static_assert(offsetof(PrinterRec, port_type) == 8602);
static_assert(offsetof(PrinterRec, port_address) == 8603);
static_assert(offsetof(PrinterRec, queue) == 8643);
static_assert(offsetof(PrinterRec, paper) == 8684);
static_assert(offsetof(PrinterRec, profile) == 8685);
static_assert(offsetof(PrinterRec, hidden) == 8725);
static_assert(sizeof(DriverPreset) == 72);
static_assert(offsetof(DriverPreset, gamma) == 40);
static_assert(offsetof(DriverPreset, microweave) == 54);

constexpr int PRINTER_REC_BYTES = sizeof(PrinterRec);
constexpr int PAPER_SIZE_BYTES = sizeof(PaperSize);
// The table file: 'I' and all 64 records (561,153 bytes).
constexpr size_t PRINTER_LIST_BYTES = 1 + PRINTER_LIST_RECORDS * sizeof(PrinterRec);

// Port types of a printer (byte 8602).
enum : char {
  PORT_PARALLEL = 'P',
  PORT_SCSI = 'S',
  PORT_GPIB = 'G',
  PORT_FILE = 'F',
  PORT_COMMAND = 'C',
  PORT_LPR = 'N',
  PORT_RAW = 'R',
  PORT_REMOTE = 'H',   // a printer of another machine's print server
  PORT_SYSTEM = 'X',   // a printer of the system printing manager
  PORT_WINDOWS = 'W',
  PORT_LINUX = 'L',
};
// 1 when port type t is in set (the unset type 0 counts as a member of every set).
inline int PR_PortIn(char t, const char* set) {
  if (t == 0) return 1;
  for (; *set; ++set)
    if (*set == t) return 1;
  return 0;
}

// One entry of the driver table (names are null-ended lists).
struct DriverRec {
  const char* name;   // null ends the table
  uint32_t port_mask; // 1 file output (exactly 1 forces 'F'); 2 LPR and command pipe
  uint32_t dpi;       // default resolution
  const char* modes[20];
  const char* qualities[10];
  const char* halftones[6];
  const char* print_modes[5];
  const char* dot_sizes[10];
  const char* microweave[10];
  DriverPreset presets[DRIVER_PRESETS];  // an empty name ends them
};

extern const DriverRec Drvs[16];   // 15 drivers and a zeroed end record
extern const PrinterRec Prns[24];  // 23 printer templates and a zeroed end record

// The driver record of a name, or null.
const DriverRec* PR_FindDriver(const char* name);

// The folder name of a printer: "%s,%s-%s" of name, driver and mode with
// every character other than an ASCII letter, digit or one of " ,.(){}[]-+"
// replaced by '_'. id holds at least PRINTER_ID_BYTES.
void GetPrinterID(const PrinterRec* printer, char* id);

// Makes a record read from outside safe to use: every text ends inside its
// field, the current paper lies inside the paper list (else 0). Returns 1
// when the record may be used, 0 when its port type is none the suite knows.
int PR_CheckRecord(PrinterRec* printer);

// Reads table bytes as stored into list (64 records): the file must be whole
// and start with 'I', else the table is empty. Records after the first empty
// name, and records refused by PR_CheckRecord, are dropped (the rest move
// up). Returns the number of printers.
int PR_ParseTable(std::span<const uint8_t> bytes, PrinterRec* list);
// Reads the table file at path into list (64 records); a missing, short or
// unmarked file gives an empty table. The number of printers.
int PR_LoadTable(const char* path, PrinterRec* list);
// Finds the printer called name (compared over at most name_size bytes and
// the record's name field) in the table file open on fd, reading only the
// name of each record before it and then its own record, never the whole
// table. whole: the file must hold all 64 records (as for PR_LoadTable);
// otherwise the whole records it holds count (as for the print daemon).
// Same rules as reading the table: the mark 'I', the first empty name ends
// the table, records refused by PR_CheckRecord are passed over. 1 with the
// checked record in out, 0 when the printer is not in the table (or the file
// is no table), -1 with errno set when the file cannot be read.
int PR_FindTableRecord(int fd, const char* name, size_t name_size, int whole, PrinterRec* out);
// Writes 'I' and the 64 records of list to path, replacing the file only when
// every byte is written; mode 0664 (the owner and the print service's group
// may write it, others read). 1 when saved, 0 otherwise (errno set).
[[nodiscard]] int PR_SaveTable(const char* path, const PrinterRec* list);
// The number of printers of list, up to the first empty name.
int PR_Count(const PrinterRec* list);

// Creates the profile folder "%s/%s" of gamut_dir and the printer's PrinterID
// (mode 0775) when it is missing, and writes the driver's presets there as
// "<preset>.cfg" (mode 0664) with modification times now - 20 + k. An
// existing folder is never touched. 1 when the folder was created, 0 when it
// existed, -1 when it could not be created.
int PR_CreateProfileFolder(const char* gamut_dir, const PrinterRec* printer, long now);

// 1 when text is a usable profile or file name element: not empty, ends
// inside size bytes, no '/', not "." or "..", no control characters.
int PR_SafeName(const char* text, size_t size);

// ---------------------------------------------------------------------------
// Settings files (".cfg") of the suite's drivers

// Gamma and contrast in hundredths, max density in percent.
constexpr int PC_GAMMA_MIN = 10, PC_GAMMA_MAX = 400;
constexpr int PC_CONTRAST_MIN = 10, PC_CONTRAST_MAX = 200;
constexpr int PC_DENSITY_MIN = 0, PC_DENSITY_TYPED_MIN = 10, PC_DENSITY_MAX = 100;

// The preset of no file: gamma 1.00, contrast 1.00, no density limit, options 0.
DriverPreset PC_DefaultPreset();
// Reads settings bytes from outside (a shared folder; remote placeholders are
// empty): a short file is completed with the defaults, option indices beyond
// the driver's lists (driver null: all lists empty) become 0, values are held
// to their ranges, the name ends inside its field. Never fails.
DriverPreset PC_ParsePreset(std::span<const uint8_t> bytes, const DriverRec* driver);
// The entries of one of the driver's option lists (k = 0 quality, 1
// dithering, 2 print mode, 3 dot size, 4 microweave), ended by null.
const char* const* PC_OptionList(const DriverRec* driver, int k);
int PC_OptionCount(const DriverRec* driver, int k);

// Settings files of system printers: the job options the system print service
// starts a job with, whitespace-separated "name=value" items of printable
// characters, names of letters, digits, "-" and "_" (at most 64), at most
// PR_SETTINGS_MAX bytes. The print daemon and the settings window read them
// with the one reader.
using PrOptions = std::vector<std::pair<std::string, std::string>>;
constexpr size_t PR_SETTINGS_MAX = 8192;  // more is not a settings file any program wrote
constexpr int PR_SETTINGS_LONG = -2;      // more than PR_SETTINGS_MAX bytes
constexpr int PR_SETTINGS_BAD = -3;       // an item that is not "name=value"
// 0 with the items in order, or PR_SETTINGS_LONG or PR_SETTINGS_BAD with
// *out empty.
int PR_ParseSystemSettings(std::span<const uint8_t> bytes, PrOptions* out);
// The text of items, one "name=value" line each.
std::string PR_SystemSettingsText(const PrOptions& items);

