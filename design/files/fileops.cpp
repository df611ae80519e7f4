// The file manager's operations: copy, move, delete and rename of the
// selected files with their companions, and copy, move and delete of the
// current folder's tree, with the progress in the window's button row. Every
// copy replaces its target only when whole; walks never follow a link and
// skip FIFOs, sockets and devices; a folder is never copied or moved into
// itself; paths that do not fit are refused before anything is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/files/fman_internal.h"
#include "design/shell/shell.h"
#include "platform/oslist.h"
#include "msgcat/msgcat.h"

// Carries out the file manager's commands on the state in FM. The flat commands go through
// FM.files and take the selected entries; the tree commands work on the list ListTree makes of
// FM.cwd, forwards to copy and backwards to delete. A tree move that rename cannot do becomes
// CopyTree followed by DeleteTree. Progress passes through the hooks in FM_Progress, with Start
// and End around the work and the counters kept in FM.
FmProgressOps FM_Progress;

namespace {

// Each hook may be unset, so the operations also run with no window attached.
void Start() {
  if (FM_Progress.start) FM_Progress.start();
}
void End() {
  if (FM_Progress.end) FM_Progress.end();
}
void Message(const std::string& text) {
  FM.progress_msg = text;
  if (FM_Progress.message) FM_Progress.message(text.c_str());
}
// Non-zero asks the running operation to stop; without a hook nothing does.
int Step() { return FM_Progress.step ? FM_Progress.step() : 0; }

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is gone still counts as existing and
  // is not replaced unasked.
  return lstat(path.c_str(), &st) == 0;
}

// The overwrite question: 3 overwrite, 2 skip, 1 overwrite all, 0 cancel.
int AskOverwrite() { return Confirm("?", MSX[55], MSX[44], MSX[43], MSX[42], MSX[41], nullptr); }

// The name with its text after the last '.' replaced by ext.
std::string WithExtension(const std::string& path, const std::string& ext) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot in a folder's name is no extension: "/a.b/x" comes back unchanged, while "/a/x.tif" with
  // "hdr" gives "/a/x.hdr".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot + 1) + ext;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/a/b" gives "/a" and "/a" gives "/", not an empty path.
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Trailing slashes go first, so "/a/b/" gives "b"; a backslash separates only when there is no
// slash at all.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when folder is inside (or is) outer, both resolved.
bool Inside(const std::string& folder, const std::string& outer) {
  char a[PATH_MAX], b[PATH_MAX];
  if (!realpath(folder.c_str(), a) || !realpath(outer.c_str(), b)) return false;
  const size_t n = std::strlen(b);
  if (std::strncmp(a, b, n) != 0) return false;
  // The match must end at a component boundary: "/a/bc" begins with "/a/b" but is not inside it.
  // The root already ends in its slash, so it needs its own case.
  return a[n] == 0 || a[n] == '/' || (n == 1 && b[0] == '/');
}

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode identify the folder, so two spellings of a path, or a link to it, compare as
  // the same.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ValidName(const std::string& name) {
  // A slash, "." or ".." would lead out of the current folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.size() <= NAME_MAX;
}

void Report(int number) {
  errno = number;
  Error(nullptr);
}

int CopyStep(int64_t bytes, void*) {
  // Called for each chunk; the value returned goes back to ZK_CopyFile, where non-zero stops the
  // copy.
  FM.progress_count += static_cast<uint64_t>(bytes);
  return Step();
}

// Copies a link as a link (its text, not what it points to).
int CopyLink(const std::string& from, const std::string& to) {
  char text[PATH_MAX];
  // readlink writes no closing zero, so one byte is kept free for it.
  const ssize_t n = readlink(from.c_str(), text, sizeof text - 1);
  if (n < 0) return -1;
  text[n] = 0;
  // symlink fails on a name already in use, so the old entry has to go first.
  if (Exists(to) && unlink(to.c_str()) != 0) return -1;
  return symlink(text, to.c_str());
}

// Starts a walk of a folder tree: the preview stopped, the counters and the
// progress started, the tree listed. false (reported, progress ended) when
// the tree cannot be listed.
bool StartWalk(const std::string& folder, std::vector<TreeEntry>* list) {
  // After true the caller owes an End() on every way out, and adds up progress_total itself.
  StopDisplayImageInfo();
  FM.progress_count = FM.progress_total = 0;
  Start();
  if (ListTree(folder, list) == 0) return true;
  Report(errno);
  End();
  return false;
}

}  // namespace

int _copy(const char* source, const char* target) {
  const int r = ZK_CopyFile(source, target, CopyStep, nullptr);
  return r;
}

// Lists a folder first, then its files and links, then each subfolder in the same way. A folder
// therefore stands before its contents, on which CopyTree and DeleteTree both depend. Kind 0 is a
// file, 1 a folder, 2 a link. On -1 the list may be partly filled.
int ListTree(const std::string& path, std::vector<TreeEntry>* list) {
  if (path.size() > FM_PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  list->push_back({path, 1, 0});
  std::vector<OsDirItem> items;
  if (OS_ListItems(path.c_str(), &items) != 0) return -1;
  std::vector<std::string> folders;
  for (const OsDirItem& item : items) {
    const std::string p = Join(path, item.name);
    if (p.size() > FM_PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    if (item.kind == OS_KIND_FOLDER) folders.push_back(p);
    else if (item.kind == OS_KIND_FILE) list->push_back({p, 0, item.size});
    else if (item.kind == OS_KIND_LINK) list->push_back({p, 2, 0});
    // FIFOs, sockets and devices are left where they are.
  }
  // The list is shared by the whole recursion, so this is the running count for the tree.
  Message(std::string(MSX[34]) + ": " + std::to_string(list->size()));
  Step();
  for (const std::string& f : folders)
    if (ListTree(f, list) != 0) return -1;
  return 0;
}

int MoveCopyFiles(const std::string& target, int copy) {
  if (target.empty()) return 0;
  StopDisplayImageInfo();
  const bool same = SameFolder(target, FM.cwd);
  if (same && !copy) return 0;
  FM.progress_count = 0;
  FM.progress_total = 0;
  for (const FileListEntry& f : FM.files)
    if (f.selected) FM.progress_total += f.size;
  Start();
  Step();
  const char* op = copy ? MSX[7] : MSX[6];
  bool all = false;
  for (const FileListEntry& f : FM.files) {
    if (!f.selected) continue;
    const std::string src = Join(FM.cwd, f.name);
    // A copy into the current folder needs another name, or source and target would be one file:
    // "a.tif" becomes "copy_of_a.tif".
    const std::string dst = same ? Join(FM.cwd, "copy_of_" + f.name) : Join(target, f.name);
    if (dst.size() > FM_PATH_MAX) {
      Report(ENAMETOOLONG);
      break;
    }
    Message(std::string(op) + " " + f.name + " " + MSX[56] + " " + dst);
    if (!all && Exists(dst)) {
      const int a = AskOverwrite();
      if (a == 0) break;
      if (a == 1) all = true;
      if (a == 2) {
        // A skipped file counts as done, so that the progress can still reach its total.
        FM.progress_count += f.size;
        continue;
      }
    }
    int r = copy ? _copy(src.c_str(), dst.c_str()) : _move(src.c_str(), dst.c_str());
    if (r < 0) Report(errno);
    // A positive result is a stop by the user: it ends the run like a failure, but without a
    // report.
    if (r != 0) break;
    const FileTypeRec* t = f.type;
    // Companion slots are filled from the front, so the first empty one ends the loop.
    for (int k = 0; t && k < FM_COMPANIONS_MAX && !t->companions[k].empty(); ++k) {
      const std::string cs = WithExtension(src, t->companions[k]), cd = WithExtension(dst, t->companions[k]);
      if (!Exists(cs)) continue;
      r = copy ? _copy(cs.c_str(), cd.c_str()) : _move(cs.c_str(), cd.c_str());
      if (r < 0) Report(errno);
      if (r != 0) break;
    }
    // The break above leaves only the companion loop; this one ends the whole run.
    if (r != 0) break;
  }
  End();
  // 1 means that the current folder's contents may have changed; a copy to another folder gives 0.
  return copy ? (same ? 1 : 0) : 1;
}

// A result of 1 also covers a cancel at the overwrite question. MoveTree deletes the source after
// a 1, so it passes overwrite_all as 1 and that question never comes up.
int CopyTree(const std::string& target, int overwrite_all) {
  if (target.empty()) return 0;
  const std::string src = FM.cwd;
  if (Inside(target, src)) {
    Report(EINVAL);  // a folder into itself or below itself
    return -1;
  }
  std::vector<TreeEntry> list;
  if (!StartWalk(src, &list)) return -1;
  // Targets from the folder's own name on; all of them must fit first.
  const size_t cut = Parent(src).size() + (Parent(src) == "/" ? 0 : 1);
  std::vector<std::string> targets;
  for (const TreeEntry& e : list) {
    // The cut keeps the source folder's own name: for "/a/b" it is 3, so "/a/b/x" becomes "b/x"
    // below the target. For "/b" the parent is the root and the cut is 1.
    targets.push_back(Join(target, e.path.substr(std::min(cut, e.path.size()))));
    if (targets.back().size() > FM_PATH_MAX) {
      Report(ENAMETOOLONG);
      End();
      return -1;
    }
    FM.progress_total += e.size;
  }
  Step();
  bool all = overwrite_all != 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const TreeEntry& e = list[i];
    const std::string& dst = targets[i];
    if (e.kind == 1) {
      // The folder precedes its contents in the list, so it is made before files are written into
      // it.
      OS_CreateDirectory(dst.c_str());
      continue;
    }
    Message(std::string(MSX[7]) + ": " + dst);
    if (!all && Exists(dst)) {
      const int a = AskOverwrite();
      if (a == 0) {
        End();
        return 1;
      }
      if (a == 1) all = true;
      if (a == 2) {
        FM.progress_count += e.size;
        continue;
      }
    }
    const int r = e.kind == 2 ? CopyLink(e.path, dst) : _copy(e.path.c_str(), dst.c_str());
    if (r < 0) Report(errno);
    if (r != 0) {
      End();
      return -1;
    }
    // A link has no bytes and never reaches CopyStep, so a stop has to be asked for here.
    if (e.kind == 2 && Step()) {
      End();
      return -1;
    }
  }
  End();
  return 1;
}

// Takes one of three ways: an existing target is merged into by copying and then deleting, a free
// name is a plain rename, and a target on another file system is copied and then deleted.
int MoveTree(const std::string& target) {
  if (target.empty()) return 0;
  const std::string src = FM.cwd;
  const std::string moved = Join(target, LastComponent(src));
  if (Inside(target, src)) {
    Report(EINVAL);
    return -1;
  }
  if (moved.size() > FM_PATH_MAX) {
    Report(ENAMETOOLONG);
    return -1;
  }
  StopDisplayImageInfo();
  if (Exists(moved)) {
    if (Confirm("?", "Directory gi\x88 esistente", "Continua", "Annulla", nullptr) == 0) return 0;
    // The source goes only after a copy that returned 1, and without a second question; DeleteTree
    // then moves FM.cwd to the parent.
    if (CopyTree(target, 1) == 1) DeleteTree(0);
    return 1;
  }
  if (rename(src.c_str(), moved.c_str()) == 0) return 1;
  // rename cannot cross file systems and says so with EXDEV.
  if (errno == EXDEV) {
    if (CopyTree(target, 1) == 1) DeleteTree(0);
    return 1;
  }
  Report(errno);  // a failed rename is told, not dropped
  return -1;
}

int DeleteFiles() {
  if (Confirm("?", MSX[57], nullptr) == 0) return 0;
  StopDisplayImageInfo();
  FM.progress_count = 0;
  // Progress counts files here, not bytes as in the copies.
  FM.progress_total = static_cast<uint64_t>(FM.filesel);
  Start();
  Step();
  for (const FileListEntry& f : FM.files) {
    if (!f.selected) continue;
    const std::string path = Join(FM.cwd, f.name);
    Message(std::string(MSX[58]) + " " + f.name);
    // unlink on a link removes the link and leaves the file it names.
    if (unlink(path.c_str()) != 0) {
      Report(errno);
      break;
    }
    bool failed = false;
    for (int k = 0; f.type && k < FM_COMPANIONS_MAX && !f.type->companions[k].empty(); ++k) {
      const std::string c = WithExtension(path, f.type->companions[k]);
      if (Exists(c) && unlink(c.c_str()) != 0) {
        Report(errno);
        failed = true;
        break;
      }
    }
    if (failed) break;
    ++FM.progress_count;
    Step();
  }
  End();
  return 1;
}

int DeleteTree(int ask) {
  const std::string src = FM.cwd;
  const std::string parent = Parent(src);
  if (ask) {
    if (Confirm("?", MSX[57], nullptr) == 0) return 0;
    // An empty folder is gone at once, with no walk and no second question.
    if (rmdir(src.c_str()) == 0) {
      FM.cwd = parent;
      return 1;
    }
    // Systems may report a folder with contents by either code. Other errors fall through to the
    // walk, which meets and reports them.
    if ((errno == ENOTEMPTY || errno == EEXIST) && Confirm("!", MSX[627], MSX[175], MSX[41], nullptr) == 0) return 0;
  }
  std::vector<TreeEntry> list;
  if (!StartWalk(src, &list)) return 0;
  for (const TreeEntry& e : list) FM.progress_total += e.size;
  Step();
  // Backwards, each folder comes up after everything below it, as rmdir takes only empty folders.
  // The index is unsigned, so it is tested before it is lowered: three entries give 2, 1, 0.
  for (size_t i = list.size(); i-- > 0;) {
    const TreeEntry& e = list[i];
    if (e.kind != 1) {
      Message(std::string(MSX[58]) + ": " + e.path);
      if (Step()) break;
      if (unlink(e.path.c_str()) != 0) Report(errno);
      FM.progress_count += e.size;
    } else if (rmdir(e.path.c_str()) != 0) {
      // A folder that still holds something ends up here, such as a file whose unlink failed or a
      // FIFO that ListTree left out.
      Report(errno);
    }
  }
  End();
  FM.cwd = parent;
  return 1;
}

// Renames on disk only: the entry in FM.files keeps its old name until the folder is read again.
int RenameFile(int index, const std::string& new_name) {
  if (index < 0 || index >= static_cast<int>(FM.files.size())) return 0;
  if (!ValidName(new_name)) {
    Report(EINVAL);
    return 0;
  }
  const FileListEntry& f = FM.files[static_cast<size_t>(index)];
  const std::string from = Join(FM.cwd, f.name), to = Join(FM.cwd, new_name);
  // Without this the file would be found as its own target and the user asked to overwrite it.
  if (from == to) return 1;
  if (to.size() > FM_PATH_MAX) {
    Report(ENAMETOOLONG);
    return 0;
  }
  if (Exists(to) && !OverWrite(to.c_str())) return 0;
  StopDisplayImageInfo();
  if (rename(from.c_str(), to.c_str()) != 0) {
    Report(errno);
    return 0;
  }
  // WithExtension leaves a name without a dot unchanged, so each companion's target would be the
  // file just renamed.
  if (new_name.find('.') == std::string::npos) return 1;
  for (int k = 0; f.type && k < FM_COMPANIONS_MAX && !f.type->companions[k].empty(); ++k) {
    const std::string cf = WithExtension(from, f.type->companions[k]), ct = WithExtension(to, f.type->companions[k]);
    if (!Exists(cf)) continue;
    // Refusing here ends the companions, but the main file stays renamed and the result is still
    // 1.
    if (Exists(ct) && !OverWrite(ct.c_str())) break;
    if (rename(cf.c_str(), ct.c_str()) != 0) {
      Report(errno);
      break;
    }
  }
  return 1;
}

// An empty name is dropped quietly, while an invalid one is reported.
int FM_NewFolder(const std::string& name) {
  if (name.empty()) return 0;
  if (!ValidName(name)) {
    Report(EINVAL);
    return 0;
  }
  const std::string path = Join(FM.cwd, name);
  if (path.size() > FM_PATH_MAX) {
    Report(ENAMETOOLONG);
    return 0;
  }
  if (!OS_CreateDirectory(path.c_str())) {
    Report(errno);
    return 0;
  }
  return 1;
}
