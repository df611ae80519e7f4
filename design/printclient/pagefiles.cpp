// Page files and print requests: renders the current page layout band by band
// into a page raster, writes the rows as page files (one per sheet, or per
// sheet piece when tiled), fills the print request and hands it to the
// printer's print server. Keeps no state beyond the layout callback pointer.
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "design/imagestore/imagestore.h"
#include "design/printclient/nc/nc.h"
#include "design/printclient/printclient.h"
#include "design/shell/globals.h"
#include "design/shell/prefs.h"
#include "design/shell/shellui.h"
#include "platform/platform.h"
#include "msgcat/msgcat.h"
#include "zef/zef.h"

// SavePrintPages sets this to the layout of the settings' kind before it measures anything, and
// itself calls the layout through a local copy of the same pointer.
LayoutProc DrawLayout = nullptr;

// The three calibration kinds share one procedure, which receives the kind inside its settings.
// The null for an unknown kind makes SavePrintPages fail with EINVAL before it creates any file.
LayoutProc PC_LayoutOfKind(int kind) {
  switch (kind) {
    case LAYOUT_IMAGE: return DrawImageLayout;
    case LAYOUT_CHART: return DrawChartLayout;
    case LAYOUT_ATLAS: return DrawAtlasLayout;
    case LAYOUT_CAL_MANUAL:
    case LAYOUT_CAL_SPECTROSCAN:
    case LAYOUT_CAL_STRIPES: return DrawCalibrationLayout;
    default: return nullptr;
  }
}

namespace {

// Indexed by kind minus LAYOUT_CAL_MANUAL, so the order has to follow the LAYOUT_CAL_ values of
// the enum.
constexpr const char* kCalibrationNames[3] = {"Manual", "SpectroScan", "Stripes"};

// SavePrintPages takes no printer argument: its file format and its tile paper come from the
// printer selected in Cfg. A caller must therefore have selected the printer it prints on. An
// index beyond the table falls back to record 0.
const PrinterRec& Current() { return PR_list[Cfg.printer < PRINTER_LIST_RECORDS ? Cfg.printer : 0]; }

// A sheet cut into pieces.
struct Piece {
  // Pixels of the whole sheet, not of the current band. An empty path marks a name that could not
  // be built, and file stays null until the piece is opened.
  int x, y, w, h;
  ZefFile* file = nullptr;
  std::string path;
};

// An empty result means that the numbered name could not be built; SavePrintPages treats it like a
// file that failed to open.
std::string FileName(const char* path, int k, bool several) {
  if (!several) return path;
  char name[1100];
  if (!PR_NumberedName(path, k, name, sizeof name)) return {};
  return name;
}

}  // namespace

// A count of 0 stands for a single page under the plain path, as PC_PrintNamed leaves page_count
// at 0 for one file. A count of 1 removes both the plain path and numbered name 0; larger counts
// remove numbered names alone.
void PC_RemovePageFiles(const char* path, int count) {
  if (count <= 1) {
    unlink(path);
    if (count == 0) return;
  }
  for (int k = 0; k < count; ++k) {
    char name[1100];
    if (PR_NumberedName(path, k, name, sizeof name)) unlink(name);
  }
}

// The name a job's output file is proposed under: the job name after its last
// '/', after its first ':' and cut at its first '.'.
static void JobFileStem(const char* job_name, char* out, size_t size) {
  // For example "studio:rose.v2.tif" has no '/', loses "studio:" and is cut at its first dot,
  // giving "rose".
  const char* name = strrchr(job_name, '/') ? strrchr(job_name, '/') + 1 : job_name;
  if (const char* colon = strchr(name, ':')) name = colon + 1;
  snprintf(out, size, "%s", name);
  // The cut is made in the copy, so the job name stays whole. A name that begins with a dot leaves
  // an empty stem.
  if (char* dot = strchr(out, '.')) *dot = 0;
}

int OutputFilenameDialog(const PrinterRec* printer, const char* job_name, char* path) {
  if (printer->port_type != PORT_FILE) {
    const char* t = OS_TempFile("prntemp");
    if (!t[0]) return 0;
    snprintf(path, 256, "%s", t);
    return 1;
  }
  // start goes in as the proposed name and comes back as the chosen path.
  char start[ZEF_DIALOG_PATH] = {}, folder[ZEF_DIALOG_PATH] = {};
  JobFileStem(job_name, start, sizeof start);
  // The precision bounds the read to the field, so an address that fills it without a terminator
  // is not overrun.
  snprintf(folder, sizeof folder, "%.*s", static_cast<int>(sizeof printer->port_address), printer->port_address);
  std::string filter = "*.prn";
  // The pages are written as RGB rows, so the dialog offers just the formats that can be written
  // and that list RGB among their types, their patterns joined by "|".
  if (strcmp(printer->driver, "Image File") == 0) {
    int count = 0;
    const ZefFormatRec* formats = ZEF_FormatInfo(&count);
    filter.clear();
    for (int i = 0; i < count; ++i) {
      if (!(formats[i].flags & ZEF_CAN_WRITE)) continue;
      if (!memchr(formats[i].types, ZEF_TYPE_RGB, sizeof formats[i].types)) continue;
      if (!filter.empty()) filter += "|";
      filter += formats[i].patterns;
    }
  }
  // The working directory is noted here and put back after the dialog, so relative paths used
  // elsewhere keep their meaning whatever the dialog does to it.
  char cwd[1024];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  int format = 0, option = 0;
  int chosen = ZEF_SaveFileDialog("Printer output", start, &format, &option, folder[0] ? folder : nullptr,
                                  filter.c_str());
  if (have_cwd && chdir(cwd) != 0) {
  }
  // A cancelled dialog leaves the caller's path untouched.
  if (chosen) snprintf(path, 256, "%s", start);
  return chosen;
}

// Works in three passes over a private copy of the settings: defaults are filled in, every sheet
// is measured, then each sheet is opened, drawn and written. Failures leave their reason in errno,
// which PC_PrintNamed shows to the user.
int SavePrintPages(const char* path, const LayoutSettings* given) {
  LayoutSettings s = *given;
  const LayoutProc layout = PC_LayoutOfKind(s.kind);
  if (!layout) {
    errno = EINVAL;
    return -1;
  }
  DrawLayout = layout;
  const bool pages = s.kind == LAYOUT_CHART || s.kind == LAYOUT_ATLAS;
  // A chart or atlas sheet holds a grid of pages: 2 columns by 2 rows put 4 pages on each sheet,
  // and first_page then advances by 4.
  const int per_sheet = pages ? std::max(s.columns * s.rows, 1) : 1;
  if (s.kind == LAYOUT_IMAGE) s.first_page = s.last_page = 0;
  if (s.resolution == 0) s.resolution = s.kind == LAYOUT_IMAGE ? Image.resolution : 10;
  if (s.page_h == 0) s.page_h = s.page_w * 297 / 210;
  const double res = s.resolution;
  const int sheet_w = static_cast<int>(s.page_w * res);
  // This check has to come before the band height, which divides by sheet_w.
  if (res <= 0 || sheet_w <= 0) {
    errno = EINVAL;
    return -1;
  }
  // As many rows as fit the byte limit at four bytes a pixel, but at least one. A page 210 mm wide
  // at 300 dpi is 2480 pixels across, which gives 33554432 / 9920 = 3382 rows.
  const int band = std::max<int>(static_cast<int>(PAGE_BAND_BYTES / (4LL * sheet_w)), 1);
  // Rounds up, so a partly filled last sheet counts: pages 1 to 5 at two per sheet give (5 - 1 +
  // 2) / 2 = 3 sheets.
  const int sheets = std::max((s.last_page - s.first_page + per_sheet) / per_sheet, 1);
  // Pages are written in the format of their name only for "Image File"
  // printers; every other printer's pages are RGB TIFF for the daemon.
  const bool is_file = Current().port_type == PORT_FILE && strcmp(Current().driver, "Image File") == 0;

  // Measure every sheet and its pieces.
  const uint8_t first = s.first_page;
  // A layout learns which sheet is meant from first_page, so measuring steps it through the
  // sheets. It is put back to first before the writing pass steps it again.
  std::vector<int> widths(sheets), heights(sheets);
  int piece_w = 0, piece_h = 0, overlap = 0, across = 1, down = 1;
  int64_t total = 0;
  for (int i = 0; i < sheets; ++i) {
    widths[i] = heights[i] = 0;
    layout(0, &s, &widths[i], &heights[i]);
    // A sheet without a size ends the job here, while no file has been created yet.
    if (widths[i] <= 0 || heights[i] <= 0) {
      errno = EINVAL;
      return -1;
    }
    total += heights[i];
    s.first_page = static_cast<uint8_t>(s.first_page + per_sheet);
  }
  if (s.tiled) {
    const PaperSize& paper = Current().papers[Current().paper];
    piece_w = static_cast<int>(paper.width * res);
    piece_h = static_cast<int>((paper.height ? paper.height : paper.width * 297 / 210) * res);
    // Neighbouring pieces share a strip of 3 mm, which is 35 pixels at 300 dpi.
    overlap = static_cast<int>(3 * res);
    // A paper no larger than the overlap would give no pieces at all.
    if (piece_w - overlap <= 0 || piece_h - overlap <= 0) {
      errno = EINVAL;
      return -1;
    }
  }
  const bool several = sheets > 1 || s.tiled;
  Progress(reinterpret_cast<intptr_t>(MSX[141]), total);
  int result = 0, files = 0;
  int64_t done = 0;
  s.first_page = first;
  for (int sheet = 0; sheet < sheets && result >= 0; ++sheet) {
    const int mw = widths[sheet], mh = heights[sheet];
    if (s.tiled) {
      // Pieces start every piece_w - overlap pixels, and the count rounds up. With a piece of 2480
      // and an overlap of 35 the step is 2445: a sheet 5000 wide gives 7444 / 2445 = 3 pieces at
      // 0, 2445 and 4890, the last one 110 wide.
      across = (mw + piece_w - overlap - 1) / (piece_w - overlap);
      down = (mh + piece_h - overlap - 1) / (piece_h - overlap);
    }
    std::vector<Piece> pieces;
    for (int r = 0; r < down; ++r)
      for (int c = 0; c < across; ++c) {
        Piece p;
        p.x = s.tiled ? c * (piece_w - overlap) : 0;
        p.y = s.tiled ? r * (piece_h - overlap) : 0;
        p.w = s.tiled ? std::min(piece_w, mw - p.x) : mw;
        p.h = s.tiled ? std::min(piece_h, mh - p.y) : mh;
        p.path = FileName(path, static_cast<int>(pieces.size()) + sheet * across * down, several);
        pieces.push_back(p);
      }
    result = 1;
    // All pieces of the sheet are open together, because the sheet is drawn once and each row is
    // handed to every piece it crosses.
    for (Piece& p : pieces) {
      p.file = p.path.empty() ? nullptr : ZEF_Open(p.path.c_str(), is_file ? "w" : "w,tif");
      if (!p.file) {
        result = -1;
        break;
      }
      p.file->info->width = p.w;
      p.file->info->height = p.h;
      p.file->info->resolution = res;
      p.file->info->resolution_y = res;
      ZEF_SetImageType(p.file, ZEF_TYPE_RGB);
      if (ZEF_WriteInfo(p.file) != 0) result = -1;
    }
    PageRec* page = result > 0 ? PAGE_Alloc(mw, band) : nullptr;
    std::vector<uint8_t> rgb;
    if (result > 0 && !page) result = -1;
    if (result > 0) {
      rgb.resize(static_cast<size_t>(mw) * 3);
      s.page = page;
      layout(1, &s, nullptr, nullptr);
      int band_end = 0;
      for (int y = 0; y < mh && result > 0; ++y) {
        // Starts a new band: the raster is whitened, moved so that page row y is its first row,
        // freed of the last band's clip and drawn again. With bands of 3382 rows, a sheet of 3507
        // is drawn twice, at rows 0 and 3382.
        if (y >= band_end) {
          PAGE_Clear(page, 0xFFFFFF);
          PAGE_Offset(page, 0, y);
          PAGE_SetClip(page, 0, 0, 0, 0);
          layout(2, &s, nullptr, nullptr);
          band_end = y + band;
        }
        // Pixels are words 0x00BBGGRR, which lie in memory as R, G, B, 0 on a little-endian
        // machine; the first three bytes are thus already in file order.
        const uint8_t* src = reinterpret_cast<const uint8_t*>(PAGE_GetLine(page, y));
        for (int x = 0; x < mw; ++x) {
          rgb[3 * x] = src[4 * x];
          rgb[3 * x + 1] = src[4 * x + 1];
          rgb[3 * x + 2] = src[4 * x + 2];
        }
        // A row inside an overlap goes to the pieces above and below it, and each piece takes its
        // own span of the row from column p.x.
        for (Piece& p : pieces)
          if (y >= p.y && y < p.y + p.h && ZEF_WriteRGBLine(p.file, rgb.data() + 3 * p.x) != 0) result = -1;
        if (Progress(2, ++done) == 1) result = 0;
      }
      // Runs after a failed row or a user's stop as well, since both merely end the loop, so each
      // begin call is matched by an end call.
      layout(3, &s, nullptr, nullptr);
    }
    PAGE_Free(page);
    // A failed close turns success into failure but leaves a user's stop at 0.
    for (Piece& p : pieces)
      if (p.file && ZEF_Close(p.file) != 0 && result > 0) result = -1;
    if (result <= 0) {
      // unlink may change errno, and the caller still has to report the first cause.
      const int saved = errno;
      for (Piece& p : pieces)
        if (!p.path.empty()) unlink(p.path.c_str());
      errno = saved;
      break;
    }
    files += static_cast<int>(pieces.size());
    s.first_page = static_cast<uint8_t>(s.first_page + per_sheet);
  }
  Progress(0, 0);
  return result < 0 ? -1 : result == 0 ? 0 : files;
}

int CreatePrintJob(const PrinterRec* printer, PrintRequest* rq) {
  PrintServerEntry* e = FindPrintServer(printer);
  if (!e) return 0;
  // The connection is held for the whole exchange, so the request ID and the request that uses it
  // are not mixed with another thread's traffic. The paths below all reach the release.
  ReservePrintServer(e);
  int ok = 0;
  const int fd = e->connection;
  if (fd > 0) {
    // The print server reaches this machine by the local address of this
    // connection: a remote server then lays the page out through this
    // machine's print-queue server from these page files.
    char addr[sizeof rq->client_addr] = {};
    NC_LocalAddress(fd, addr, sizeof addr);
    // Without a local address the request keeps the one PC_FillRequest put there.
    if (addr[0]) memcpy(rq->client_addr, addr, sizeof addr);
    char id[QRN_ID_FIELD] = {};
    if (NC_CreateRequestID(fd, id) == 1) {
      memcpy(rq->id, id, sizeof rq->id);
      rq->id[sizeof rq->id - 1] = 0;
      ok = NC_WritePrintRequest(fd, id, rq, sizeof *rq) == 1;
    }
  }
  ReleasePrintServer(e);
  return ok;
}

void PC_FillRequest(const PrinterRec* printer, const LayoutSettings* s, PrintRequest* rq) {
  // Clearing comes first because later code relies on the zeros: page_count 0 means one page file.
  std::memset(rq, 0, sizeof *rq);
  rq->order = PR_ORDER_MARK;
  char host[64] = {};
  NC_GetHostName(host, sizeof host);
  if (char* local = strstr(host, ".local")) *local = 0;
  snprintf(rq->host, sizeof rq->host, "%s", host);
  if (s->kind == LAYOUT_IMAGE) {
    const char* p = Gl.image_path;
    const char* slash = strrchr(p, '/');
    if (!slash) slash = strrchr(p, '\\');
    // With host "studio" and image "/img/rose.tif" the job is named "studio:rose.tif", from which
    // JobFileStem later takes "rose".
    std::string job = std::string(host) + ":" + (slash ? slash + 1 : p);
    snprintf(rq->job_name, sizeof rq->job_name, "%.79s", job.c_str());
  } else if (s->kind == LAYOUT_CHART) {
    snprintf(rq->job_name, sizeof rq->job_name, "Color Chart");
  } else if (s->kind == LAYOUT_ATLAS) {
    snprintf(rq->job_name, sizeof rq->job_name, "Color Atlas");
  } else {
    snprintf(rq->job_name, sizeof rq->job_name, "%s:Calibration page (%s)", host,
             kCalibrationNames[std::clamp(s->kind - LAYOUT_CAL_MANUAL, 0, 2)]);
  }
  snprintf(rq->printer, sizeof rq->printer, "%.79s", printer->name);
  rq->paper = printer->paper;
  snprintf(rq->driver, sizeof rq->driver, "%.79s", printer->driver);
  snprintf(rq->mode, sizeof rq->mode, "%.39s", printer->mode);
  snprintf(rq->profile, sizeof rq->profile, "%.39s", printer->profile);
  rq->dpi = static_cast<int16_t>(printer->dpi);
  rq->copies = s->kind >= LAYOUT_CAL_MANUAL ? 1 : s->copies;
  NC_GetHostAddr(rq->client_addr);
  snprintf(rq->user, sizeof rq->user, "%s", OS_GetUserName());
  rq->columns = 1;
  rq->rows = 1;
  rq->colourway[0] = 1;
  const PaperSize& paper = printer->papers[printer->paper < PRINTER_PAPERS ? printer->paper : 0];
  rq->paper_width = static_cast<int16_t>(paper.width);
  rq->paper_height = static_cast<int16_t>(paper.height ? paper.height : paper.width * 297 / 210);
  rq->delete_pages = 1;
  // A printer of another machine may write into a file there (a file or an
  // image-file printer of its table): the request carries a plain output
  // name, which that machine's job daemon places in the printer's folder.
  // Other printers leave it unused.
  if (printer->port_type == PORT_REMOTE) {
    // The 16 bytes held back are the dot and an extension of up to 15 characters, so the longest
    // stem and extension together exactly fit output_path with its terminator.
    char stem[sizeof rq->output_path - 16] = {};
    JobFileStem(rq->job_name, stem, sizeof stem);
    char ext[16] = "prn";
    if (strcmp(printer->driver, "Image File") == 0) {
      size_t n = 0;
      // Only letters and digits of the mode reach the extension: "Tif-8" would become "Tif8". A
      // mode with none of them keeps "prn".
      for (size_t i = 0; i < sizeof printer->mode && printer->mode[i] && n + 1 < sizeof ext; ++i)
        if (isalnum(static_cast<unsigned char>(printer->mode[i]))) ext[n++] = printer->mode[i];
      // Needed for results shorter than "prn", whose remaining letters would otherwise trail
      // behind.
      if (n) ext[n] = 0;
    }
    snprintf(rq->output_path, sizeof rq->output_path, "%s.%s", stem[0] && stem[0] != '.' ? stem : "print", ext);
  }
}

int PC_NameRequest(const PrinterRec* printer, const LayoutSettings* s, PrintRequest* rq) {
  // The request is filled first because the name dialog builds its proposal from the job name.
  PC_FillRequest(printer, s, rq);
  return OutputFilenameDialog(printer, rq->job_name, rq->page_path) ? 1 : 0;
}

int PC_PrintLayout(PrinterRec* printer, const LayoutSettings* s) {
  PrintRequest rq;
  if (!PC_NameRequest(printer, s, &rq)) return 0;
  return PC_PrintNamed(printer, s, &rq);
}

int PC_PrintNamed(PrinterRec* printer, const LayoutSettings* s, PrintRequest* request) {
  PrintRequest& rq = *request;
  // A file printer with a printer driver writes printer data into the chosen
  // file: the daemon makes it from hidden page files. Only "Image File"
  // printers take the pages themselves as their output.
  const bool pages_are_output =
      printer->port_type == PORT_FILE && strcmp(printer->driver, "Image File") == 0;
  if (printer->port_type == PORT_FILE && !pages_are_output) {
    // The chosen name must move to output_path before the temporary name overwrites page_path.
    memcpy(rq.output_path, rq.page_path, sizeof rq.output_path);
    const char* t = OS_TempFile("prntemp");
    if (!t[0]) return 0;
    snprintf(rq.page_path, sizeof rq.page_path, "%s", t);
  }
  const int files = SavePrintPages(rq.page_path, s);
  if (files < 0) Confirm("e", strerror(errno), nullptr);
  // A user's stop gives 0 and ends quietly, while a failure has already been shown above.
  if (files < 1) return 0;
  // The chosen files are the finished output, so no print server is involved.
  if (pages_are_output) return 1;
  if (files > 1) rq.page_count = static_cast<uint8_t>(files);
  if (!CreatePrintJob(printer, &rq)) {
    // Nothing will print these pages: they are removed and the user told.
    PC_RemovePageFiles(rq.page_path, rq.page_count);
    Confirm("e", MSX[193], MSX[250], nullptr);
    return 0;
  }
  UpdatePrintJobList();
  ShowPrintQ(6);
  StatusBar(6);
  return 1;
}
