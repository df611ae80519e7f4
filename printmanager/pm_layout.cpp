// Printer manager: the page layout in millimetres and in preview pixels, the
// preview server's stream, and the rules of the window's controls (queue
// rows, selection, buttons, typed values, grid and cell choices). Keeps no
// state of its own beyond PM_PreviewTimeoutMs; works on the records of
// pm_config.cpp.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "msgcat/msgcat.h"
#include "platform/osring.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"

int PM_PreviewTimeoutMs = 10000;

namespace {

// Canvases of this many huge pages and more are faulted in by kFillers
// threads.
constexpr size_t kFillerMinPages = 32, kFillers = 4;

// One band of a canvas to fault in.
struct Filler {
  uint8_t* from;
  size_t length;
};
void* Fill(void* band) {
  auto* f = static_cast<Filler*>(band);
  madvise(f->from, f->length, MADV_POPULATE_WRITE);
  free(f);
  return nullptr;
}

// Pixels per millimetre of the image on paper: its own resolution, else the
// printer's, else 300 dpi.
double ImageResolution() {
  if (PM_Image.resolution > 0) return PM_Image.resolution;
  const PrinterRec* p = PM_CurrentPrinter();
  return (p && p->dpi ? p->dpi : 300) / 25.4;
}

void PlaceWindow(PmGeometry* g, int w, int hd) {
  g->s = std::max(w / static_cast<double>(g->xframe), hd / static_cast<double>(g->yframe));
  g->pw = static_cast<int>(w / g->s);
  g->ph = static_cast<int>(hd / g->s);
  g->win_x = 504 + (g->xframe - g->pw) / 2;
  g->win_y = 9 + (g->yframe - g->ph) / 2;
}

int HoldMm(long v) { return static_cast<int>(std::clamp<long>(v, 0, 32767)); }

}  // namespace

PmGeometry PM_Layout(int xframe, int yframe) {
  PmGeometry g{};
  g.xframe = std::max(xframe, 1);
  g.yframe = std::max(yframe, 1);
  const int W = PM.paper_w, H = PM.paper_h;
  if (W <= 0) return g;
  g.shown = 1;
  int hd = H > 0 ? H : W * 297 / 210;
  PlaceWindow(&g, W, hd);
  g.page_w = W;
  g.page_h = hd;
  if (!PM_Image.loaded || PM_Image.width <= 0 || PM_Image.height <= 0) {
    PM_Image.image_w = PM_Image.image_h = 0;
    return g;
  }
  const int cols = std::max(PM_Image.columns, 1), rows = std::max(PM_Image.rows, 1);
  const int b = PM_Prefs.boxes_over ? 0 : PM_Prefs.boxes ? PM_Prefs.box_width : 0;
  const int cb = PM_Prefs.caption_on ? 4 : 0;
  g.box_column = b;
  g.caption_band = cb;
  const int extra_w = (cols - 1) * PM_Prefs.gap_x + cols * b;
  const int extra_h = (rows - 1) * PM_Prefs.gap_y + rows * cb;
  if (PM_Prefs.size_mode == 1) {
    const long w0 = W;
    const long h0 = H > 0 ? H : static_cast<long>(static_cast<int64_t>(PM_Image.height) * W / PM_Image.width);
    const long rw = (w0 - extra_w) / cols, rh = (h0 - extra_h) / rows;
    const double k = std::min(rw / static_cast<double>(PM_Image.width), rh / static_cast<double>(PM_Image.height));
    PM_Image.image_w = k > 0 ? HoldMm(static_cast<long>(PM_Image.width * k)) : 0;
    PM_Image.image_h = k > 0 ? HoldMm(static_cast<long>(PM_Image.height * k)) : 0;
  } else if (PM_Prefs.size_mode == 0) {
    const double r = ImageResolution();
    PM_Image.image_w = HoldMm(static_cast<long>(PM_Image.width / r + 0.5));
    PM_Image.image_h = HoldMm(static_cast<long>(PM_Image.height / r + 0.5));
  }
  g.image_w = PM_Image.image_w;
  g.image_h = PM_Image.image_h;
  const bool cell_set = PM_Image.cell_w > 0 && PM_Image.cell_h > 0;
  g.cell_w = cell_set ? PM_Image.cell_w : g.image_w;
  g.cell_h = cell_set ? PM_Image.cell_h : g.image_h;
  if (static_cast<long>(cols) * g.cell_w + extra_w > W) {
    g.cell_w = (W - extra_w) / cols;
    g.cut_right = 1;
  }
  if (H <= 0) {
    hd = static_cast<int>(std::clamp<long>(static_cast<long>(rows) * g.cell_h + extra_h, 1, 32767));
    PlaceWindow(&g, W, hd);
  }
  if (static_cast<long>(rows) * g.cell_h + extra_h > hd) {
    g.cell_h = (hd - extra_h) / rows;
    g.cut_bottom = 1;
  }
  g.page_w = W;
  g.page_h = hd;
  PM.page_w = W;
  PM.page_h = hd;
  g.kx = g.pw / static_cast<double>(W);
  g.ky = g.ph / static_cast<double>(hd);
  g.step_x = static_cast<int>((b + g.cell_w + PM_Prefs.gap_x) * g.kx);
  g.step_y = static_cast<int>((cb + g.cell_h + PM_Prefs.gap_y) * g.ky);
  // Gaps or boxes wider than the paper leave no room for a cell: nothing is
  // drawn and nothing can be printed.
  g.valid = g.cell_w > 0 && g.cell_h > 0 && g.image_w > 0 && g.image_h > 0;
  return g;
}

PmCellRect PM_CellRect(const PmGeometry& g, int row, int column) {
  PmCellRect c{};
  c.x = column * g.step_x;
  c.y = row * g.step_y;
  c.cw = static_cast<int>(g.cell_w * g.kx);
  c.ch = static_cast<int>(g.cell_h * g.ky);
  c.iw = static_cast<int>(g.image_w * g.kx);
  c.ih = static_cast<int>(g.image_h * g.ky);
  c.dashed = c.iw < c.cw || c.ih < c.ch;
  const int cell = row * std::max(PM_Image.columns, 1) + column;
  c.frame_color = cell < PR_GRID_CELLS && PM.cells[cell] ? 0x000000 : 0xC0C0C0;
  if (PM_Prefs.boxes) {
    c.bw = static_cast<int>(PM_Prefs.box_width * g.kx - 1);
    c.bh = static_cast<int>(PM_Prefs.box_height * g.ky - 1);
    if (c.bw > 0 && c.bh > 0) {
      c.boxes = std::min(PM_Image.colors, c.ch / (c.bh + 1));
      c.box_x = PM_Prefs.boxes_over ? c.x + c.cw - c.bw : c.x + c.cw + 1;
    }
  }
  return c;
}

// --- preview stream -----------------------------------------------------------

namespace {

constexpr uint32_t kPreviewMax = 1u << 16;  // widest and longest page a preview answers

struct PipeReader {
  int fd;
  int timeout_ms;
};

// Exact read with a time-out on each wait: n, or 0 on silence, end or error.
int ReadTimed(void* context, void* buffer, int n) {
  const PipeReader* r = static_cast<const PipeReader*>(context);
  uint8_t* at = static_cast<uint8_t*>(buffer);
  int done = 0;
  while (done < n) {
    pollfd p{r->fd, POLLIN, 0};
    const int ready = poll(&p, 1, r->timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return 0;
    const ssize_t got = read(r->fd, at + done, static_cast<size_t>(n - done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    done += static_cast<int>(got);
  }
  return n;
}

// Waits for the child for at most timeout_ms, then ends it by its pid.
void Reap(int pid, int timeout_ms) {
  for (int waited = 0;; waited += 10) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (waited >= timeout_ms) break;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void PmCanvasRelease::operator()(uint32_t* pixels) const {
  for (pthread_t t : fillers) pthread_join(t, nullptr);
  fillers.clear();
  if (pixels) munmap(pixels, bytes);
}

PmCanvas PM_NewCanvas(int w, int h) {
  if (w <= 0 || h <= 0) return PmCanvas(nullptr, PmCanvasRelease{});
  // Whole huge pages: the mapping starts and ends on a 2 MiB boundary (the
  // slack in front and behind is given back).
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t words = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (words > (SIZE_MAX - 2 * kHuge) / 4) return PmCanvas(nullptr, PmCanvasRelease{});
  const size_t bytes = (words * 4 + kHuge - 1) / kHuge * kHuge;
  auto* aligned = static_cast<uint8_t*>(OS_MapLargeAligned(bytes));
  if (!aligned) return PmCanvas(nullptr, PmCanvasRelease{});
  // Both pieces of advice are hints: a kernel without them (EINVAL) or
  // without free huge pages gives small pages, faulted in as they are met.
  madvise(aligned, bytes, MADV_HUGEPAGE);
  PmCanvasRelease release{bytes, {}};
  // Fresh memory costs the system far more than writing it; a large canvas
  // is faulted in by a few threads, in bands from the front, while the caller
  // goes on (a page it reaches first it faults in itself).
  const size_t huge_pages = bytes / kHuge;
  const size_t threads = huge_pages >= kFillerMinPages ? std::min<size_t>(kFillers, huge_pages / 8) : 0;
  if (threads == 0) {
    madvise(aligned, bytes, MADV_POPULATE_WRITE);
  } else {
    const size_t band = (huge_pages + threads - 1) / threads * kHuge;
    for (size_t at = 0; at < bytes; at += band) {
      auto* band_of = static_cast<Filler*>(malloc(sizeof(Filler)));  // the thread frees it
      if (!band_of) {
        madvise(aligned + at, std::min(band, bytes - at), MADV_POPULATE_WRITE);
        continue;
      }
      *band_of = Filler{aligned + at, std::min(band, bytes - at)};
      pthread_t t;
      if (pthread_create(&t, nullptr, Fill, band_of) == 0) release.fillers.push_back(t);
      else Fill(band_of);  // no thread to spare: here
    }
  }
  return PmCanvas(reinterpret_cast<uint32_t*>(aligned), std::move(release));
}

int PM_ReadPreview(PmReadFn read_fn, void* context, uint32_t* canvas, int xframe, int yframe) {
  const size_t cols = static_cast<size_t>(std::max(xframe, 0));
  const uint32_t rows = static_cast<uint32_t>(std::max(yframe, 0));
  // Rows are written once each: as they arrive, and white from the first row
  // that did not come to the end of the canvas (a whole page at printer
  // resolution is hundreds of megabytes, too much to whiten ahead).
  uint32_t y = 0;
  auto finish = [&](int result) {
    if (canvas && y < rows) std::fill(canvas + y * cols, canvas + rows * cols, 0xFFFFFFFFu);
    return result;
  };
  uint32_t head[2] = {};
  if (read_fn(context, head, sizeof head) != static_cast<int>(sizeof head)) return finish(0);
  const uint32_t width = head[0], lines = head[1];
  if (width == 0) return finish(1);
  if (width > kPreviewMax || lines > kPreviewMax) return finish(0);
  const uint32_t shown = std::min(lines, rows);
  if (canvas && width <= cols) {
    // Rows no wider than the canvas go straight into it, white beside them.
    const int bytes = static_cast<int>(width * 4);
    for (; y < shown; ++y) {
      uint32_t* row = canvas + y * cols;
      if (read_fn(context, row, bytes) != bytes) return finish(0);
      std::fill(row + width, row + cols, 0xFFFFFFFFu);
    }
  }
  std::vector<uint32_t> line(width);
  const size_t keep = std::min<size_t>(width, cols);
  for (uint32_t at = y; at < lines; ++at) {
    if (read_fn(context, line.data(), static_cast<int>(width * 4)) != static_cast<int>(width * 4)) return finish(0);
    if (canvas && at < shown) {
      uint32_t* row = canvas + at * cols;
      memcpy(row, line.data(), keep * 4);
      std::fill(row + keep, row + cols, 0xFFFFFFFFu);
      y = at + 1;
    }
  }
  return finish(1);
}

int BuildPreview(uint32_t* canvas, int xframe, int yframe, int pw, int ph, const char* server) {
  char path[1100];
  if (server) snprintf(path, sizeof path, "%s", server);
  else snprintf(path, sizeof path, "%s/zk-printd", OS_GetPathName(OS_PATH_EXECUTABLE));
  if (access(path, X_OK) != 0) return 0;
  OsPipe* pipe = OS_StartPipe(path, "-p", nullptr);
  if (!pipe) return 0;
  const int pid = pipe->pid;
  // A whole page at printer resolution is hundreds of megabytes: a larger
  // pipe lets the server send many lines between two reads (when the system
  // refuses, the default size serves).
  fcntl(pipe->read_fd, F_SETPIPE_SZ, 1 << 20);
  PrintRequest rq;
  int ok = SendRequest(&rq) == 1;
  const uint32_t size[2] = {static_cast<uint32_t>(std::max(pw, 0)), static_cast<uint32_t>(std::max(ph, 0))};
  ok = ok && OS_WritePipe(pipe, &rq, sizeof rq) == static_cast<int>(sizeof rq) &&
       OS_WritePipe(pipe, size, sizeof size) == static_cast<int>(sizeof size);
  PipeReader reader{pipe->read_fd, PM_PreviewTimeoutMs};
  if (ok) ok = PM_ReadPreview(ReadTimed, &reader, canvas, xframe, yframe);
  else if (canvas) std::fill(canvas, canvas + static_cast<size_t>(xframe) * static_cast<size_t>(yframe), 0xFFFFFFFFu);
  // A server that broke off or stays silent is ended; the canvas keeps what
  // arrived before (white where nothing came).
  if (!ok) kill(pid, SIGTERM);
  OS_ClosePipe(pipe);
  Reap(pid, ok ? PM_PreviewTimeoutMs : 1000);
  return 1;
}

// --- rules of the window ----------------------------------------------------------

int PM_ListHeight(int h) { return h - 305 - ((h + 11) % 16); }
int PM_ListRows(int h) { return std::max(PM_ListHeight(h), 0) / 16; }

void PM_RowText(const PrintRequest* rq, char* out, size_t size) {
  std::string text(rq->job_name, strnlen(rq->job_name, sizeof rq->job_name));
  text = text.substr(0, text.find('.'));
  char piece[200];
  if (rq->page_count > 0) {
    snprintf(piece, sizeof piece, " #%d", rq->page + 1);
    text += piece;
  }
  if (rq->copies >= 2) {
    snprintf(piece, sizeof piece, " (%d/%d)", rq->copies_done + 1, rq->copies);
    text += piece;
  }
  if (PM_Prefs.show_printer) {
    snprintf(piece, sizeof piece, " on %.*s", static_cast<int>(sizeof rq->printer), rq->printer);
    text += piece;
  }
  const size_t own = strnlen(rq->status_text, sizeof rq->status_text);
  const std::string status = own ? std::string(rq->status_text, own) : MSX[rq->status == PS_PAUSED ? 131 : 130];
  text += " - " + status;
  snprintf(out, size, "%s", text.c_str());
}

uint32_t PM_RowColor(int status) {
  switch (status) {
    case 2: case 3: return 0x00FFFF;
    case 4: case 6: return 0x0000FF;
    default: return 0xFFFFFF;
  }
}

void PM_ClickList(int y, int h) {
  if (y < 255) return;
  const int row = (y - 270) / 16;
  if (row >= (h - 305) / 16) return;
  RQ_Selected[0] = 0;
  RQ_SelectedServer = -1;
  const int i = PM.first_row + row;
  if (row >= 0 && i >= 0 && i < PM.requests) {
    memcpy(RQ_Selected, RQ_list[i].id, sizeof RQ_Selected);
    RQ_Selected[sizeof RQ_Selected - 1] = 0;
    RQ_SelectedServer = RQ_list[i].server;
  }
}

PmButtons PM_Buttons() {
  PmButtons b{};
  const int i = PM_SelectedIndex();
  const PrintRequest* sel = i >= 0 ? &RQ_list[i] : nullptr;
  // Jobs of the system printing service ("*n") are cancelled, never held.
  const bool own = sel && sel->id[0] != '*';
  b.print = PM_Image.loaded && PM.profiles > 0 && PM_Layout(259, 341).valid;
  b.pause = own && sel->status < PS_PAUSED;
  b.resume = own && sel->status > 4;
  b.remove = sel != nullptr;
  b.browse = PM_PrinterCount > 0;
  return b;
}

void PM_Typed(int id, const char* text) {
  const long v = strtol(text ? text : "", nullptr, 10);
  const int mm = HoldMm(v);
  const double pw = PM_Image.width, ph = PM_Image.height;
  switch (id) {
    case 9: PM_Prefs.copies = static_cast<uint8_t>(v > 0 ? std::min<long>(v, 255) : 1); break;
    case 10: PM_Prefs.gap_x = static_cast<int16_t>(std::min(mm, 255)); break;
    case 11: PM_Prefs.gap_y = static_cast<int16_t>(std::min(mm, 255)); break;
    case 12:
      PM_Image.image_w = mm;
      PM_Image.image_h = pw > 0 ? HoldMm(static_cast<long>(ph / pw * mm)) : 0;
      PM_Prefs.size_mode = 2;
      break;
    case 13:
      PM_Image.image_h = mm;
      PM_Image.image_w = ph > 0 ? HoldMm(static_cast<long>(pw / ph * mm)) : 0;
      PM_Prefs.size_mode = 2;
      break;
    case 14:
      PM_Image.cell_w = mm;
      if (mm == 0) PM_Image.cell_h = 0;
      else if (PM_Image.cell_h == 0) PM_Image.cell_h = mm;
      break;
    case 15:
      PM_Image.cell_h = mm;
      if (mm == 0) PM_Image.cell_w = 0;
      else if (PM_Image.cell_w == 0) PM_Image.cell_w = mm;
      break;
    case 18: snprintf(PM_Prefs.caption, sizeof PM_Prefs.caption, "%s", text ? text : ""); break;
    case 20:
      PM_Prefs.box_width = static_cast<int16_t>(std::min(mm, 255));
      if (PM_Prefs.box_height == 0) PM_Prefs.box_height = PM_Prefs.box_width;
      break;
    case 21:
      PM_Prefs.box_height = static_cast<int16_t>(std::min(mm, 255));
      if (PM_Prefs.box_width == 0) PM_Prefs.box_width = PM_Prefs.box_height;
      break;
    default: break;
  }
}

void PM_SetGrid(int columns, int rows) {
  PM_Image.columns = std::clamp(columns, 1, PM_GRID_MAX);
  PM_Image.rows = std::clamp(rows, 1, PM_GRID_MAX);
  const int cells = PM_Image.columns * PM_Image.rows;
  if (PM_Image.colorways > 0) {
    for (int i = 0; i < std::min<int>(PM_Image.colorways, cells); ++i) PM.cells[i] = static_cast<uint8_t>(i + 1);
  } else {
    for (int i = 0; i < cells; ++i) PM.cells[i] = 1;
  }
}

int PM_CellClick(int cell, int choice) {
  const int cells = std::max(PM_Image.columns, 1) * std::max(PM_Image.rows, 1);
  if (cell < 0 || cell >= cells || cell >= PR_GRID_CELLS) return 0;
  if (PM_Image.colorways < 2) {
    if (cells == 1) return 0;
    PM.cells[cell] = PM.cells[cell] ? 0 : 1;
    return 1;
  }
  if (choice < 0 || choice > PM_Image.colorways) return 0;
  PM.cells[cell] = static_cast<uint8_t>(choice);
  return 1;
}

void PM_LayoutText(char* out, size_t size) { snprintf(out, size, "%dx%d", PM_Image.columns, PM_Image.rows); }
