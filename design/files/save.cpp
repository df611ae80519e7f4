// The native file's standard fields and the saving of the edited image in its
// four modes (save as, plain save, crash save, undo snapshot), with the two
// file-dialog wrappers. No state of its own: the image is the global Image.
//
// A save writes a temporary file beside the target that replaces it only when
// the whole file was written (the image-file library's writer): a failed save
// in any mode leaves the file at the path as it was. Save As keeps the former
// file as "LastSave.xpf" in the same folder.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <strings.h>
#include <string>

#include "design/files/files.h"
#include "design/files/import_internal.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/files/geomdialogs.h"
#include "design/imagestore/storefile.h"
#include "design/base/modelevents.h"
#include "msgcat/msgcat.h"
#include "platform/platform.h"
#include "design/shell/shell.h"

namespace {

constexpr char kLastSave[] = "LastSave.xpf";

// The folder part of a path (up to its last "/", else its last "\"), with the
// separator; empty when it has none.
std::string FolderOf(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Keeps the file at path as "LastSave.xpf" beside it, replacing an older one.
// The file itself stays where it is until the new one replaces it, so that a
// failed save still leaves it under its own name.
void KeepLastSave(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string last = folder + kLastSave;
  if (access(path.c_str(), F_OK) != 0) return;  // nothing to keep
  if (path.size() >= sizeof kLastSave - 1 &&
      path.compare(path.size() - (sizeof kLastSave - 1), std::string::npos, kLastSave) == 0 &&
      (path.size() == sizeof kLastSave - 1 || path[path.size() - sizeof kLastSave] == '/'))
    return;  // saving onto LastSave.xpf itself
  char unique[40];
  std::snprintf(unique, sizeof unique, ".LastSave.%08X.link", std::random_device{}());
  const std::string link_name = folder + unique;
  if (link(path.c_str(), link_name.c_str()) == 0) {
    if (rename(link_name.c_str(), last.c_str()) != 0) unlink(link_name.c_str());
    return;
  }
  copy(nullptr, path.c_str(), last.c_str());  // file systems without hard links
}

// The crash save's writer, made ahead by ZK_PrepareCrashSave.
XpfFile* crash_writer = nullptr;

int CrashLength(int64_t i, void*) {
  uint8_t out[3 * ZEF_SUBLINE_WIDTH];
  const uint8_t* data = nullptr;
  return ISL_SoundForm(&Image, static_cast<size_t>(i), out, &data);
}

// The crash save proper: the image as the store holds it, through the writer
// made ahead; no dialog, no memory, no lock. 0 when the file is whole.
int CrashSave(const char* name) {
  if (Image.state == IMG_STATE_NONE || !ZK_DesignWhole() || !ImageHasRows(&Image) || !crash_writer) {
    errno = EINVAL;
    return -1;
  }
  XpfFile* file = crash_writer;
  if (XPFStart(file, name) != 0) return -1;
  if (XPFWriteFields(file, &Image) != 0 ||
      XPFSetField(file, XPF_FIELD_OUTLINE, Image.outline, Image.outline ? Image.n_outline : 0) != 0 ||
      XPFSetField(file, XPF_FIELD_SEPARATION, Image.sep_block, Image.sep_block ? 1 : 0) != 0)
    return -1;  // the next XPFStart removes the unfinished file
  const size_t count = static_cast<size_t>(Image.height) * Image.sublines;
  uint8_t out[3 * ZEF_SUBLINE_WIDTH];
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* data = nullptr;
    const int bytes = ISL_SoundForm(&Image, i, out, &data);
    if (XPFWritePackedSubLine(file, data, bytes) != 0) return -1;
  }
  return XPFFinish(file, CrashLength, nullptr);
}

}  // namespace

int ZK_PrepareCrashSave() {
  if (!crash_writer) crash_writer = XPFPrepare();
  return crash_writer ? 0 : -1;
}

bool ZK_IsNativeName(const char* name) {
  const size_t n = std::strlen(name);
  return n >= 4 && strcasecmp(name + n - 4, ".xpf") == 0;
}

void ZK_ChooseSaveFormat(ZefDialogRequest* request) {
  if (!request || !request->path) return;
  // The format follows the chosen name's extension among the writable
  // formats; an unknown extension keeps the native format.
  std::string name = request->path;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int count = 0;
  const ZefFormatRec* formats = ZEF_FormatInfo(&count);
  for (int i = 0; formats && i < count; ++i) {
    if (!(formats[i].flags & ZEF_CAN_WRITE)) continue;
    std::string patterns(formats[i].patterns, strnlen(formats[i].patterns, sizeof formats[i].patterns));
    for (char& c : patterns) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find_first_of("|,", start);
      if (end == std::string::npos) end = patterns.size();
      if (end > start && OS_MatchName(patterns.substr(start, end - start).c_str(), name.c_str())) {
        request->format = formats[i].id;
        request->option = 0;
        return;
      }
      start = end + 1;
    }
  }
}

const char VelmoraFiletype[] = "*.xpf";

char ZK_OpenFolder[ZEF_DIALOG_PATH];
char ZK_SaveFolder[ZEF_DIALOG_PATH];

void FILES_Reset() {
  ZK_OpenFolder[0] = 0;
  ZK_SaveFolder[0] = 0;
  ZK_ImportedName[0] = 0;
  GEOM_Reset();
  FM_Reset();
}

int ZK_OpenFileDialog(const char* title, char* path, char* folder, const char* filter) {
  StatusBar(10);
  const int chosen = ZEF_OpenFileDialog(title, path, folder, filter);
  StatusBar(11);
  return chosen;
}

int ZK_SaveFileDialog(const char* title, char* path, int* format, int* option, char* folder,
                      const char* filter) {
  StatusBar(10);
  const int chosen = ZEF_SaveFileDialog(title, path, format, option, folder, filter);
  StatusBar(11);
  return chosen;
}

int SaveImage(const char* path, int mode) {
  if (mode == SAVE_CRASH) {
    char name[ZEF_DIALOG_PATH];
    const size_t length = path ? std::strlen(path) : sizeof name;
    if (length >= sizeof name - 4 || ZK_PrepareCrashSave() != 0) return -1;
    std::memcpy(name, path, length + 1);
    if (!std::strchr(name, '.')) std::memcpy(name + length, ".xpf", 5);
    return CrashSave(name) == 0 ? 0 : -1;
  }
  const ImageRec copy_of_image = Image;  // the values written are those of this moment
  Menu(10);
  char name[ZEF_DIALOG_PATH] = "";
  if (mode == SAVE_AS) {
    // The dialog starts from the current name when it fits its buffer.
    const size_t length = strnlen(Gl.image_path, sizeof Gl.image_path);
    if (length < sizeof name) std::memcpy(name, Gl.image_path, length + 1);
    if (!Gl.image_path[0] && ZK_ImportedName[0]) ZK_ProposeNativeName(ZK_ImportedName, name, sizeof name);
    int format = ZEF_FORMAT_XPF, option = 0;
    if (!ZK_SaveFileDialog(MSX[339], name, &format, &option, ZK_SaveFolder, nullptr)) {
      Menu(11);
      return -1;
    }
    if (!ZK_IsNativeName(name)) {
      ExportImage(name, format, option);
      Menu(11);
      return -1;
    }
  } else {
    const bool has_dot = path && std::strchr(path, '.');
    if (!path || std::snprintf(name, sizeof name, "%s%s", path, has_dot ? "" : ".xpf") >= static_cast<int>(sizeof name)) {
      errno = path ? ENAMETOOLONG : EINVAL;
      Error(nullptr);
      Menu(11);
      return -1;
    }
  }
  char title[160];
  std::snprintf(title, sizeof title, "%.*s", 64, MSX[340]);
  Progress(reinterpret_cast<intptr_t>(title), -static_cast<intptr_t>(copy_of_image.height));
  EXP_Cache(9);
  if (mode == SAVE_AS) {
    KeepLastSave(name);
    OS_Sync();
  }
  // An undo snapshot is a private copy of the image in the shared temporary
  // folder: it stays readable by its owner only.
  const int failed = SF_WriteDesign(name, mode == SAVE_UNDO ? "wp" : "w", &copy_of_image) != 0;
  if (failed) {
    const int number = errno;
    Progress(0, 0);
    Menu(11);
    errno = number;
    Error(nullptr);
    errno = number;
    return -1;
  }
  Progress(0, 0);
  if (mode == SAVE_AS) {
    std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", name);
    if (!getcwd(Gl.current_folder, sizeof Gl.current_folder)) Gl.current_folder[0] = 0;
    AddToRecentFilesList(name);
  }
  Image.state = IMG_STATE_SAVED;
  Menu(11);
  StatusBar(6);
  return 0;
}

void ZK_InstallFileEvents() {
  ModelEvents.emergency_save = [](const char* path) { return SaveImage(path, SAVE_PLAIN); };
}
