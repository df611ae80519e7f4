// Output request files of the spool folder: the checks every request read
// from outside passes, the numbering of new request files and their writer,
// and the reader of the separation block stored with a design. Shared by the
// design application and zk-outputd (which links only this file of the
// folder). Keeps no state.
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "design/separations/outputrequest.h"
#include "platform/platform.h"

namespace {

int Refuse(char* why, size_t size, int code, const char* text) {
  if (why && size) std::snprintf(why, size, "%s", text);
  return code;
}

// True when the field of n bytes holds its terminating zero.
bool Ended(const char* field, size_t n) { return std::memchr(field, 0, n) != nullptr; }

// A name that becomes part of a path: no "/", no "\\" and no "..".
bool SafeName(const char* name) {
  return !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

// Absolute, and no step of it is "..".
bool SafeFolder(const char* folder) {
  if (folder[0] != '/') return false;
  for (const char* p = folder; *p;) {
    while (*p == '/') ++p;
    const char* end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return false;
    p += n;
  }
  return true;
}

}  // namespace

int MF_CheckRequest(const OutputRequest* r, char* why, size_t why_size) {
  if (!r) return Refuse(why, why_size, OUTPUT_BAD_TEXT, "no request");
  if (!Ended(r->status_text, sizeof r->status_text) || !Ended(r->source_name, sizeof r->source_name) ||
      !Ended(r->source_path, sizeof r->source_path) || !Ended(r->output_folder, sizeof r->output_folder) ||
      !Ended(r->extension, sizeof r->extension))
    return Refuse(why, why_size, OUTPUT_BAD_TEXT, "request text without its end");
  for (const OutputLayerEntry& e : r->layer)
    if (!Ended(e.screen_name, sizeof e.screen_name))
      return Refuse(why, why_size, OUTPUT_BAD_TEXT, "screen name without its end");
  if (!r->source_path[0]) return Refuse(why, why_size, OUTPUT_BAD_SOURCE, "no design named");
  if (!SafeName(r->source_name) || !r->extension[0] || !SafeName(r->extension))
    return Refuse(why, why_size, OUTPUT_BAD_NAME, "unsafe source name or extension");
  for (const char* c = r->extension; *c; ++c) {
    const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (!alnum) return Refuse(why, why_size, OUTPUT_BAD_NAME, "extension of letters and digits only");
  }
  for (const OutputLayerEntry& e : r->layer)
    if (!SafeName(e.screen_name)) return Refuse(why, why_size, OUTPUT_BAD_NAME, "unsafe screen name");
  if (!SafeFolder(r->output_folder)) return Refuse(why, why_size, OUTPUT_BAD_FOLDER, "unsafe output folder");
  if ((r->flags & OUTPUT_REPEAT) && (r->repeat_width == 0 || r->repeat_height == 0 ||
                                     r->repeat_width > OUTPUT_MAX_REPEAT || r->repeat_height > OUTPUT_MAX_REPEAT))
    return Refuse(why, why_size, OUTPUT_BAD_REPEAT, "repeat size out of range");
  if ((r->flags & OUTPUT_REPEAT) &&
      static_cast<uint64_t>(r->repeat_width) * r->repeat_height > OUTPUT_MAX_REPEAT_PIXELS)
    return Refuse(why, why_size, OUTPUT_BAD_REPEAT, "step and repeat output too large");
  if (r->threshold > OUTPUT_MAX_THRESHOLD || r->fade > OUTPUT_MAX_FADE || r->trap_shape > 1)
    return Refuse(why, why_size, OUTPUT_BAD_SETTING, "threshold, fade or trap shape out of range");
  return OUTPUT_OK;
}

int MF_ReadRequest(const uint8_t* bytes, size_t size, OutputRequest* out) {
  if (!bytes || !out || size != OUTPUT_REQUEST_BYTES) return OUTPUT_BAD_TEXT;
  std::memcpy(out, bytes, OUTPUT_REQUEST_BYTES);
  return MF_CheckRequest(out, nullptr, 0);
}

int MF_SpoolFolder(char* out, size_t size) {
  const int n = std::snprintf(out, size, "%s/Velmora/spool", OS_GetPathName(OS_PATH_SHARED));
  return n > 0 && static_cast<size_t>(n) < size && OS_GetPathName(OS_PATH_SHARED)[0] ? 0 : -1;
}

int MF_NextNumber(const char* spool) {
  int count = 0;
  OsFileEntry* list = OS_ListDir(spool, "*.zko", &count, OS_LIST_FILES, OS_SORT_NAME);
  long number = 0;
  if (list && count > 0) {
    const char* last = list[count - 1].name;
    long value = 0;
    for (const char* p = last; *p >= '0' && *p <= '9' && value <= OUTPUT_MAX_NUMBER; ++p)
      value = value * 10 + (*p - '0');
    number = value + 1;
  }
  // The numbers the request files' names take ("%08d.zko"), in order.
  std::vector<long> taken;
  for (int i = 0; i < count; ++i) {
    const char* name = list[i].name;
    long value = 0;
    int digits = 0;
    for (; digits < 8 && name[digits] >= '0' && name[digits] <= '9'; ++digits) value = value * 10 + (name[digits] - '0');
    if (digits == 8 && std::strcmp(name + 8, ".zko") == 0) taken.push_back(value);
  }
  OS_ListFree(list);
  std::sort(taken.begin(), taken.end());
  if (number > OUTPUT_MAX_NUMBER || std::binary_search(taken.begin(), taken.end(), number)) {
    // Past the last number (a request left at the top, or one planted there),
    // or the number is taken: the lowest free one.
    number = 0;
    for (long n : taken) {
      if (n > number) break;
      if (n == number) ++number;
    }
  }
  if (number > OUTPUT_MAX_NUMBER) {
    errno = EEXIST;  // every number has its request file
    return -1;
  }
  return static_cast<int>(number);
}

int MF_StartIn(const char* spool, const OutputRequest* request, const char* daemon_path) {
  const int number = MF_NextNumber(spool);
  if (number < 0) return -1;
  char path[1024];
  const int n = std::snprintf(path, sizeof path, "%s/%08d.zko", spool, number);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Written whole under a new name and renamed: a daemon never reads half a
  // request.
  if (!OS_ReplaceFile(path, request, OUTPUT_REQUEST_BYTES, 0644)) return -1;
  // The daemon runs on its own; it is collected when it ends.
  if (daemon_path) OS_ForgetProcess(OS_StartProcess(daemon_path, static_cast<const char*>(nullptr)));
  return number;
}

int MF_Start(const OutputRequest* request) {
  char spool[600];
  if (MF_SpoolFolder(spool, sizeof spool) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char daemon[1024];
  std::snprintf(daemon, sizeof daemon, "%s/zk-outputd", OS_GetPathName(OS_PATH_EXECUTABLE));
  return MF_StartIn(spool, request, daemon) < 0 ? -1 : 0;
}

int MF_ReadSepBlock(const uint8_t* bytes, size_t size, SepDataBlock* out) {
  if (!bytes || !out || size != XPF_SEPARATION_BYTES) return -1;
  std::memcpy(out, bytes, XPF_SEPARATION_BYTES);
  if (out->threshold > OUTPUT_MAX_THRESHOLD) out->threshold = OUTPUT_MAX_THRESHOLD;
  if (out->fade > OUTPUT_MAX_FADE) out->fade = OUTPUT_MAX_FADE;
  if (out->trap_shape > 1) out->trap_shape = 1;
  if (out->repeat > 1) out->repeat = 1;
  for (SepLayerSettings& l : out->layer) {
    l.screen[SCREEN_NAME_BYTES - 1] = 0;
    if (!SafeName(l.screen)) l.screen[0] = 0;
    if (l.screened > 1) l.screened = 1;
  }
  return 0;
}
