// The run of the output daemon: picking up a request under its lock, the
// operation lists of its layers, status and progress in the request file,
// errors, the coverage report, and the helpers the operations share to open
// their source and destination and to end. Owns the globals of outputd.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "outputd/od_internal.h"
#include "zef/sublines.h"
#include "outputd/outputd.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"

OutputRequest OD_Rq;
char OD_RqFile[64];
char SrcFile[320];
uint8_t todo[OUTPUT_LAYERS][OD_MAX_OPERATIONS + 1];
int q_curr, q_opr, q_total, q_count;
int NumLayer;
double Coverage;
char Msg_hdr[100];
int ErrorCode;
int NTONI_LUCIDO;
uint16_t mst_advance, mst_engraving;
OdInput In;
OdOutput Out;

namespace {

int RqFd = -1;             // the request file, locked while this daemon has it
struct stat RqStat;        // what RqFd is, to tell that its name still names it
int LastPercent = -1;
char SourceName[80];
char DestName[80];
std::vector<uint8_t> OutColors;  // colour table of the destination being written
OsSafeFile* RepFp = nullptr;     // the coverage report, made whole at the end

// True while the request's name still names the file taken.
bool RequestExists() {
  struct stat now;
  return RqFd >= 0 && stat(OD_RqFile, &now) == 0 && now.st_dev == RqStat.st_dev && now.st_ino == RqStat.st_ino;
}

void WriteStatusBytes() {
  if (RqFd >= 0) {
    const int ignored = OS_WriteAt(RqFd, &OD_Rq, OUTPUT_STATUS_BYTES, 0);
    (void)ignored;
  }
}

void MarkFailed(const char* text) {
  OD_Rq.status = OUTPUT_FAILED;
  std::snprintf(OD_Rq.status_text, sizeof OD_Rq.status_text, "%.99s", text);
  WriteStatusBytes();
}

// A request file this daemon may take: a regular file of this user, opened
// without following a link and locked at once. The descriptor, or -1.
int OpenRequest(const char* name, struct stat* st) {
  const int fd = open(name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid() ||
      flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  // Still the file the name gives (not replaced between listing and lock).
  struct stat now;
  if (stat(name, &now) != 0 || now.st_dev != st->st_dev || now.st_ino != st->st_ino) {
    close(fd);
    return -1;
  }
  return fd;
}

void WriteReportLine(int layer) {
  if (!RepFp) return;
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%2d, %6.1f,", layer, Coverage);
  const OutputLayerEntry& e = OD_Rq.layer[layer];
  for (int j = 0; j < NumLayer; ++j) n += std::snprintf(line + n, sizeof line - n, "%4d,", e.spread[j]);
  n += std::snprintf(line + n, sizeof line - n, "%s,%s\n", e.screen_name, e.screen ? "#" : " ");
  const int ignored = OS_SafeWrite(RepFp, line, static_cast<size_t>(n));
  (void)ignored;
}

int RunOperation(uint8_t op) {
  switch (op) {
    case OD_SEPARATE: return sep_file();
    case OD_REPEAT: return repeat_file();
    case OD_TRAP: return frame_file();
    case OD_SCREEN: return screen_file();
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Status, progress and errors

int OD_SetStatus(int code, const char* text) {
  if (!RequestExists()) return 1;
  OD_Rq.status = static_cast<uint8_t>(code);
  std::snprintf(OD_Rq.status_text, sizeof OD_Rq.status_text, "%.99s", text ? text : "");
  WriteStatusBytes();
  return 0;
}

int OD_SetProgress(const char* text, int line, int lines) {
  // A one-line source is done with its only line.
  const int percent = lines > 1 ? static_cast<int>(static_cast<int64_t>(line) * 100 / (lines - 1)) : 100;
  if (percent == LastPercent) return 0;
  char message[160];
  std::snprintf(message, sizeof message, "%s: %s %d%%", Msg_hdr, text, percent);
  if (OD_SetStatus(OUTPUT_RUNNING, message) == 1) return 1;
  LastPercent = percent;
  return 0;
}

const char* OD_ErrorText(int number) {
  auto catalogue = [](int n, const char* fallback) { return MSX[n][0] ? MSX[n] : fallback; };
  switch (number) {
    case ENOMEM: return catalogue(198, std::strerror(number));
    case EACCES: return catalogue(45, std::strerror(number));
    case ENOENT: return catalogue(46, std::strerror(number));
    case ENOSPC: return catalogue(47, std::strerror(number));
  }
  // The image-file library words its own numbers.
  if (const char* text = ZEF_ErrorText(number)) return text;
  if (number > 0) return std::strerror(number);
  return catalogue(51, "Unknown error");
}

void Error(int number) {
  if (number == 0 || number == ZEF_STOPPED) return;
  MarkFailed(OD_ErrorText(number));
}

// ---------------------------------------------------------------------------
// Pick-up

int Look4Request() {
  int count = 0;
  OsFileEntry* list = OS_ListDir(nullptr, "*.zko", &count, OS_LIST_FILES, OS_SORT_NAME);
  int taken = 0;
  for (int i = 0; i < count && !taken; ++i) {
    struct stat st;
    const int fd = OpenRequest(list[i].name, &st);
    if (fd < 0) continue;  // another user's, or another daemon works on it
    OutputRequest r;
    if (OS_ReadAt(fd, &r, sizeof r, 0) != 1 || st.st_size != OUTPUT_REQUEST_BYTES) {
      close(fd);
      continue;
    }
    // Waiting, or running with its lock free: the daemon that ran it died.
    if (r.status != OUTPUT_WAITING && r.status != OUTPUT_RUNNING && r.status != OUTPUT_SHOWN_RUNNING) {
      close(fd);
      continue;
    }
    OD_Rq = r;
    RqFd = fd;
    RqStat = st;
    std::snprintf(OD_RqFile, sizeof OD_RqFile, "%s", list[i].name);
    char why[100];
    if (MF_CheckRequest(&r, why, sizeof why) != OUTPUT_OK) {
      MarkFailed(why);
      OD_ReleaseRequest();
      continue;
    }
    taken = 1;
  }
  OS_ListFree(list);
  if (!taken) return 0;
  // Intermediate files of this request only: daemons working side by side
  // never share them.
  std::string stem(OD_RqFile);
  stem = stem.substr(0, stem.find('.'));
  std::snprintf(SourceName, sizeof SourceName, "%s-Source", stem.c_str());
  std::snprintf(DestName, sizeof DestName, "%s-Dest", stem.c_str());
  LastPercent = -1;
  return 1;
}

void OD_ReleaseRequest() {
  if (RqFd >= 0) close(RqFd);  // the lock goes with it
  RqFd = -1;
}

void OD_Reset() {
  OD_ReleaseRequest();
  if (RepFp) OS_SafeDiscard(RepFp);  // an unfinished report never replaces the last one
  RepFp = nullptr;
  RqStat = {};
  LastPercent = -1;
  SourceName[0] = DestName[0] = 0;
  OutColors.clear();
  OD_Rq = OutputRequest{};
  OD_RqFile[0] = SrcFile[0] = 0;
  std::memset(todo, 0, sizeof todo);
  q_curr = q_opr = q_total = q_count = 0;
  NumLayer = 0;
  Coverage = 0;
  Msg_hdr[0] = 0;
  ErrorCode = 0;
  NTONI_LUCIDO = 0;
  mst_advance = mst_engraving = 0;
  In = OdInput{};
  Out = OdOutput{};
}

// ---------------------------------------------------------------------------
// The run

int OD_Run(const char* spool) {
  if (!spool || chdir(spool) != 0) return 0;
  if (!Look4Request()) return 0;
  std::memset(todo, 0, sizeof todo);
  q_total = q_count = 0;
  Coverage = 0;
  mst_advance = mst_engraving = 0;
  XpfFile* design = XPFOpen(OD_Rq.source_path, "r");
  if (!design) {
    Error(errno);
    OD_ReleaseRequest();
    return 0;
  }
  NumLayer = XPFInquire(design, XPF_FIELD_LAYERS);
  if (NumLayer > OUTPUT_LAYERS) NumLayer = OUTPUT_LAYERS;
  XPFClose(design);

  char base[320];
  OD_BaseName(OD_Rq.source_path, base, sizeof base);
  if (OD_Rq.flags & OUTPUT_COVERAGE) {
    char path[1024];
    const int n = std::snprintf(path, sizeof path, "%s/%s_coverage.txt", OD_Rq.output_folder, base);
    if (n > 0 && n < static_cast<int>(sizeof path)) RepFp = OS_SafeOpen(path, 0666, OS_SAFE_UMASK);
  }
  for (int layer = 1; layer < OUTPUT_LAYERS; ++layer) {
    const OutputLayerEntry& e = OD_Rq.layer[layer];
    if (!e.separate) continue;
    int k = 0;
    todo[layer][k++] = OD_SEPARATE;
    if (OD_Rq.flags & OUTPUT_REPEAT) todo[layer][k++] = OD_REPEAT;
    if (e.trap) todo[layer][k++] = OD_TRAP;
    if (e.screen && e.screen_name[0]) todo[layer][k++] = OD_SCREEN;
    if (layer < NumLayer) ++q_total;
  }

  bool failed = false;
  for (int layer = 1; layer < NumLayer && !failed; ++layer) {
    q_curr = layer;
    if (!OD_Rq.layer[layer].separate) {
      Coverage = 0;
      WriteReportLine(layer);
      continue;
    }
    ++q_count;
    std::snprintf(Msg_hdr, sizeof Msg_hdr, "%s %d (%d/%d)", MSX[197], layer, q_count, q_total);
    std::snprintf(SrcFile, sizeof SrcFile, "%s", OD_Rq.source_path);
    LastPercent = -1;
    Coverage = 0;
    for (q_opr = 0; todo[layer][q_opr] != OD_END; ++q_opr) {
      errno = 0;
      ErrorCode = RunOperation(todo[layer][q_opr]);
      // A file that cannot be opened is reported with the system's reason,
      // unreadable layer records as a damaged design.
      if (ErrorCode == -1 && errno > 0) ErrorCode = errno;
      if (ErrorCode == -2) ErrorCode = ZEF_ERR_DAMAGED;
      if (ErrorCode != 0) break;
      if (!RequestExists()) break;  // cancelled: the operation stopped early
    }
    WriteReportLine(layer);
    if (ErrorCode != 0) {
      Error(ErrorCode);
      failed = true;
    } else if (!RequestExists()) {
      break;
    }
  }
  if (!failed && RequestExists()) unlink(OD_RqFile);
  if (RepFp) {
    const int ignored = OS_SafeCommit(RepFp);
    (void)ignored;
    RepFp = nullptr;
  }
  unlink(SourceName);
  unlink(DestName);
  OD_ReleaseRequest();
  return 1;
}

// ---------------------------------------------------------------------------
// Helpers of the operations

const char* OD_SourceName() { return SourceName; }
const char* OD_DestName() { return DestName; }

void OD_BaseName(const char* path, char* out, size_t size) {
  std::string p(path ? path : "");
  for (char& c : p)
    if (c == '\\') c = '/';
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos) p = p.substr(slash + 1);
  const size_t dot = p.find('.');
  if (dot != std::string::npos) p = p.substr(0, dot);
  std::snprintf(out, size, "%s", p.c_str());
}

namespace {
bool LastOperation() { return todo[q_curr][q_opr + 1] == OD_END; }
}  // namespace

ZefFile* ZEF_OpenDest() {
  if (!LastOperation()) return ZEF_Open(DestName, "wp,xpf");
  char base[320];
  OD_BaseName(OD_Rq.source_path, base, sizeof base);
  char path[1024];
  const int n = std::snprintf(path, sizeof path, "%s/%s_%02d.%s", OD_Rq.output_folder, base, q_curr, OD_Rq.extension);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  ZefFile* dest = ZEF_Open(path, "w");
  if (dest) {
    // The compression indexes the format's compression names after its
    // "Default" (0), which leaves the writer its own choice.
    dest->info->option = OD_Rq.compression > 0 ? OD_Rq.compression - 1 : -1;
    // The output type indexes the format's list of types, 0 its default.
    int formats = 0;
    const ZefFormatRec* table = ZEF_FormatInfo(&formats);
    for (int f = 0; f < formats && OD_Rq.output_type > 0; ++f)
      if (table[f].id == dest->info->format && OD_Rq.output_type <= 16 && table[f].types[OD_Rq.output_type - 1])
        dest->info->image_type = table[f].types[OD_Rq.output_type - 1];
  }
  return dest;
}

XpfFile* XPF_OpenSource(ZefFile* dest) {
  XpfFile* src = XPFOpen(SrcFile, "r");
  if (!src) return nullptr;
  const XpfImageHeader& h = *src->header;
  const int b = h.size_class;
  In.rle = (b >= 18 || (b == 17 && h.mask_mode)) ? 32 : b;
  In.mask_bit = 1u << (b - 1);
  In.index_mask = In.mask_bit - 1;
  In.colors = static_cast<int>(h.colors);
  In.width = Out.width = h.width;
  In.height = Out.height = h.height;
  In.resolution = h.resolution;
  In.brick_shift = h.brick_shift;
  In.drop_shift = h.drop_shift;
  In.repeat = h.repeat_view;
  ZefImageInfo& info = *dest->info;
  info.width = h.width;
  info.height = h.height;
  info.repeat_width = h.repeat_width;
  info.repeat_height = h.repeat_height;
  info.brick_shift = h.brick_shift;
  info.drop_shift = h.drop_shift;
  info.resolution = info.resolution_y = h.resolution;
  info.repeat_view = h.repeat_view;
  std::snprintf(SrcFile, sizeof SrcFile, "%s", SourceName);
  return src;
}

int setup_4_output(int colors, const uint8_t* tones, ZefFile* dest) {
  int b = 6;
  while (b < 25 && (1 << (b - 1)) < colors) ++b;
  Out.rle = b;
  Out.mask_bit = 1u << (b - 1);
  Out.index_mask = Out.mask_bit - 1;
  Out.max_run = (65535u >> b) + 1;
  OutColors.assign(static_cast<size_t>(colors) * 4, 0);
  for (int i = 0; i < colors; ++i)
    OutColors[static_cast<size_t>(i) * 4 + 1] = OutColors[static_cast<size_t>(i) * 4 + 2] =
        OutColors[static_cast<size_t>(i) * 4 + 3] = static_cast<uint8_t>(255 - tones[i]);
  dest->info->colors = colors;
  dest->info->color_table = OutColors.data();
  return 0;
}

uint8_t* OD_OutputColors() { return OutColors.data(); }

int OD_PadRow(uint16_t* words, int k, int b, int64_t width) {
  return ZEF_CompleteRuns(reinterpret_cast<uint8_t*>(words), k, b, width);
}

bool OD_RequestExists() { return RequestExists(); }

int OD_ReadColors(XpfFile* src, std::vector<uint8_t>& colors) {
  colors.assign(static_cast<size_t>(In.colors) * 4, 0);
  if (In.colors == 0) return 0;
  const int64_t got = XPFLoadField(src, XPF_FIELD_COLORS, colors.data(), static_cast<int64_t>(colors.size()));
  if (got < 0) return errno ? errno : ZEF_ERR_DAMAGED;
  return 0;
}

// Ends an operation: closes source and destination (a destination is made
// only when complete and without error), removes the source intermediate and
// hands the new one on. The error code, or the failure of the close.
int OD_OpenOperation(ZefFile** dest, XpfFile** src) {
  *dest = ZEF_OpenDest();
  if (!*dest) return -1;
  *src = XPF_OpenSource(*dest);
  if (!*src) {
    const int saved = errno;
    ZEF_Close(*dest);
    *dest = nullptr;
    errno = saved;
    return -1;
  }
  return 0;
}

int OD_EndOperation(ZefFile* dest, XpfFile* src, int err) {
  XPFClose(src);
  if (dest) {
    const bool cancelled = !RequestExists();
    const int closed = ZEF_Close(dest);
    if (err == 0 && closed != 0 && !cancelled) err = errno ? errno : ZEF_ERR_CODEC;
  }
  unlink(SourceName);
  if (err == 0 && !LastOperation() && RequestExists()) {
    if (rename(DestName, SourceName) != 0) err = errno;
  }
  return err;
}
