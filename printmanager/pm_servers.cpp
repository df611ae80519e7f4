// Printer manager: the print servers of the printer table, the merged queue
// of all of them, and the requests it fills, sends, pauses, resumes and
// removes. Owns PM_Servers, RQ_list and the selection (id and server index,
// both set here: a command never goes by a byte received from a server).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <unistd.h>

#include "design/printclient/nc/nc.h"
#include "platform/platform.h"
#include "printmanager/printmanager.h"
#include "zef/zef.h"

// Keeps the connections to the print servers, merges their queues into one array and sends each
// command back to the server its row came from. CreateServerList starts one connection per host;
// GetRequestList later finds them ready, marks them connected and refills the list, and until then
// FindServerIndex rejects them. The selection is an id plus a server index, looked up again at
// each use because rows move between polls. A failed exchange drops the connection, and a dropped
// entry stays unused until CreateServerList runs again.
PmServerEntry PM_Servers[PM_SERVERS];
PrintRequest RQ_list[PM_REQUESTS];
char RQ_Selected[16];
int RQ_SelectedServer = -1;

namespace {

// N comes from the array type, so the last byte is found without passing a size; a plain pointer
// does not compile here.
template <size_t N>
void EndField(char (&field)[N]) {
  field[N - 1] = 0;
}

// Every text of a request received from a server ends inside its field.
void EndTexts(PrintRequest* rq) {
  EndField(rq->job_name);
  EndField(rq->status_text);
  EndField(rq->printer);
  EndField(rq->driver);
  EndField(rq->mode);
  EndField(rq->profile);
  EndField(rq->page_path);
  EndField(rq->output_path);
  EndField(rq->id);
  EndField(rq->client_addr);
  EndField(rq->host);
  EndField(rq->user);
  EndField(rq->caption);
}

// Stores the message number that PM_ReportError shows later and returns -1, so callers can write
// "return Fail(k)". An index out of range is allowed, as DisconnectServer ignores it.
int Fail(int server) {
  PM_LastError = 193;
  DisconnectServer(server);
  return -1;
}

}  // namespace

void DisconnectServer(int index) {
  if (index < 0 || index >= PM_SERVERS) return;
  PmServerEntry& e = PM_Servers[index];
  // On the first CreateServerList the table is still zero-filled static storage, with connection 0
  // and connected 0. This test keeps descriptor 0 from being closed in that state.
  if (e.connection >= 0 && (e.connected || e.connection > 0)) NC_Disconnect(e.connection);
  e.connection = -1;
  e.connected = 0;
}

void CreateServerList() {
  // The connections are closed before the memset, which would wipe the descriptors and leave them
  // open.
  for (int i = 0; i < PM_SERVERS; ++i) DisconnectServer(i);
  memset(PM_Servers, 0, sizeof PM_Servers);
  for (PmServerEntry& e : PM_Servers) e.connection = -1;
  PM.servers = 0;
  if (PM_PrinterCount <= 0) return;
  bool local = false;
  for (int i = 0; i < PM_PrinterCount; ++i)
    if (PM_Printers[i].port_type != PORT_REMOTE) local = true;
  // All printers that are not remote share one entry, and it must be slot 0: FindServerIndex
  // returns 0 for them without comparing hosts.
  if (local) {
    PmServerEntry& e = PM_Servers[0];
    snprintf(e.host, sizeof e.host, "%s", PM.local_addr);
    e.connection = NC_Connect(nullptr, 0);
    PM.servers = 1;
  }
  for (int i = 0; i < PM_PrinterCount; ++i) {
    const PrinterRec& p = PM_Printers[i];
    if (p.port_type != PORT_REMOTE) continue;
    char host[sizeof PM_Servers[0].host];
    // The address may fill its field without an ending zero, so the precision limits the read
    // while the size of host limits the write.
    snprintf(host, sizeof host, "%.*s", static_cast<int>(sizeof p.port_address), p.port_address);
    bool known = false;
    for (int k = 0; k < PM.servers; ++k)
      if (strcmp(PM_Servers[k].host, host) == 0) known = true;
    // Three remote printers on one host give one entry and one connection; a printer without an
    // address gives none.
    if (known || !host[0]) continue;
    if (PM.servers >= PM_SERVERS) break;  // more hosts than the list holds get no entry
    PmServerEntry& e = PM_Servers[PM.servers++];
    snprintf(e.host, sizeof e.host, "%s", host);
    e.connection = NC_Connect(host, 0);
  }
}

// Returns a usable connection or -1. A host that is in the table but not yet connected also gives
// -1, so callers need no test of their own.
int FindServerIndex(const PrinterRec* printer) {
  if (!printer || PM.servers <= 0) return -1;
  if (printer->port_type != PORT_REMOTE)
    return PM_Servers[0].connected ? 0 : -1;
  char host[sizeof printer->port_address + 1] = {};
  memcpy(host, printer->port_address, sizeof printer->port_address);
  for (int k = 0; k < PM.servers; ++k)
    if (PM_Servers[k].connected && strcasecmp(PM_Servers[k].host, host) == 0) return k;
  return -1;
}

int GetRequestList(void (*on_ready)()) {
  int total = 0;
  for (int k = 0; k < PM.servers; ++k) {
    PmServerEntry& e = PM_Servers[k];
    if (!e.connected && e.connection > 0) {
      if (NC_Ready(e.host, &e.connection)) {
        e.connected = 1;
        // The callback runs before this queue is read. MW_UpdatePrinter, which the window code
        // passes here, can disconnect this very server, so connected is tested again below.
        if (on_ready) on_ready();
      }
    }
    if (!e.connected) continue;
    // Continuing instead of leaving the loop lets the remaining servers still complete their
    // connections.
    if (total >= PM_REQUESTS) continue;  // the list is full: nothing more is added
    const int room = (PM_REQUESTS - total) * static_cast<int>(sizeof(PrintRequest));
    const int n = NC_GetPrintQueue(e.connection, &RQ_list[total], static_cast<size_t>(room));
    if (n < 0) {
      DisconnectServer(k);
      continue;
    }
    // The division drops an incomplete record at the end of the reply, and the minimum keeps the
    // count inside the array whatever length is reported.
    const int count = std::min(n / static_cast<int>(sizeof(PrintRequest)), PM_REQUESTS - total);
    for (int i = 0; i < count; ++i) {
      PrintRequest* rq = &RQ_list[total + i];
      // EndTexts follows cv_request so that the texts are ended in their final state, and the
      // server byte is overwritten last.
      cv_request(rq);
      EndTexts(rq);
      rq->server = static_cast<uint8_t>(k);
    }
    total += count;
  }
  // Clears rows left from a longer earlier list; with a full list the length is zero.
  memset(&RQ_list[total], 0, sizeof(PrintRequest) * static_cast<size_t>(PM_REQUESTS - total));
  PM.requests = total;
  // A job that has gone, or whose server was dropped, loses its selection. PM.requests must be set
  // before this, since the lookup searches that many rows.
  if (PM_SelectedIndex() < 0) {
    RQ_Selected[0] = 0;
    RQ_SelectedServer = -1;
  }
  return total;
}

// Both id and server must match, because two servers may use the same id.
int PM_SelectedIndex() {
  if (!RQ_Selected[0] || RQ_SelectedServer < 0) return -1;
  for (int i = 0; i < PM.requests && i < PM_REQUESTS; ++i)
    if (RQ_list[i].server == RQ_SelectedServer && strncmp(RQ_list[i].id, RQ_Selected, sizeof RQ_Selected) == 0)
      return i;
  return -1;
}

// --- filling and sending ------------------------------------------------------

void PM_ShortHost(const char* name, char* out, size_t size) {
  snprintf(out, size, "%s", name);
  // "press.local" becomes "press"; a name without ".local" stays whole.
  if (char* cut = strstr(out, ".local")) *cut = 0;
}

// Returns 0 when there is no image, no printer or no valid layout, and 1 when filled. The memset
// matters beyond that: options switched off below are sent as the zeros it leaves.
int PM_FillRequest(PrintRequest* rq) {
  memset(rq, 0, sizeof *rq);
  const PrinterRec* p = PM_CurrentPrinter();
  if (!PM.image_path[0] || !p) return 0;
  const PmGeometry g = PM_Layout(259, 341);
  if (!g.valid) return 0;
  rq->order = PR_ORDER_MARK;
  snprintf(rq->client_addr, sizeof rq->client_addr, "%s", PM.local_addr);
  char machine[80] = {}, host[80] = {};
  if (NC_GetHostName(machine, sizeof machine) != 0) machine[0] = 0;
  PM_ShortHost(machine, host, sizeof host);
  snprintf(rq->host, sizeof rq->host, "%s", host);
  const char* slash = strrchr(PM.image_path, '/');
  const char* back = strrchr(PM.image_path, '\\');
  // The later separator of either kind wins, so "/art/rose.tif" gives "rose.tif"; a path without
  // any is used whole.
  const char* name = std::max(slash, back) ? std::max(slash, back) + 1 : PM.image_path;
  // For a field of N bytes, 63 for the host, 1 for the colon, N - 66 for the name and the ending
  // zero make N - 1, so the text fits. GetOutFile splits it again at the colon.
  snprintf(rq->job_name, sizeof rq->job_name, "%.63s:%.*s", host, static_cast<int>(sizeof rq->job_name - 66), name);
  snprintf(rq->user, sizeof rq->user, "%s", OS_GetUserName());
  snprintf(rq->page_path, sizeof rq->page_path, "%s", PM.image_path);
  snprintf(rq->printer, sizeof rq->printer, "%.*s", static_cast<int>(sizeof p->name), p->name);
  snprintf(rq->driver, sizeof rq->driver, "%.*s", static_cast<int>(sizeof p->driver), p->driver);
  snprintf(rq->mode, sizeof rq->mode, "%.*s", static_cast<int>(sizeof p->mode), p->mode);
  snprintf(rq->profile, sizeof rq->profile, "%.*s", static_cast<int>(sizeof p->profile), p->profile);
  rq->paper = p->paper;
  // A printer without a resolution takes the image's; an image without one
  // is printed at 300 dpi, as the daemon takes a request without one.
  int dpi = p->dpi;
  // The factor 25.4 turns dots per millimetre into dots per inch and 0.5 rounds: 11.8 gives
  // 299.72, then 300.
  if (dpi == 0) dpi = PM_Image.resolution > 0 ? static_cast<int>(PM_Image.resolution * 25.4 + 0.5) : 300;
  rq->dpi = static_cast<int16_t>(std::clamp(dpi, 1, 32767));
  rq->paper_width = static_cast<int16_t>(std::clamp(g.page_w, 0, 32767));
  rq->paper_height = static_cast<int16_t>(std::clamp(g.page_h, 0, 32767));
  rq->copies = std::max<uint8_t>(PM_Prefs.copies, 1);
  // Mode 2 sends a size in numbers. The other modes send width 0 and put the mode itself in the
  // height, so mode 1 goes out as 0 by 1.
  if (PM_Prefs.size_mode == 2) {
    rq->image_width = static_cast<int16_t>(std::clamp(PM_Image.image_w, 0, 32767));
    rq->image_height = static_cast<int16_t>(std::clamp(PM_Image.image_h, 0, 32767));
  } else {
    rq->image_width = 0;
    rq->image_height = PM_Prefs.size_mode;
  }
  rq->cell_width = static_cast<int16_t>(std::clamp(PM_Image.cell_w, 0, 32767));
  rq->cell_height = static_cast<int16_t>(std::clamp(PM_Image.cell_h, 0, 32767));
  rq->columns = static_cast<uint8_t>(PM_Image.columns);
  rq->rows = static_cast<uint8_t>(PM_Image.rows);
  // A grid of 3 columns and 2 rows copies 6 cells, row by row; the minimum keeps larger grids
  // inside the request's array.
  const int cells = std::min(PM_Image.columns * PM_Image.rows, PR_GRID_CELLS);
  for (int i = 0; i < cells; ++i) rq->colourway[i] = PM.cells[i];
  if (PM_Prefs.boxes) {
    rq->box_width = static_cast<uint8_t>(PM_Prefs.box_width);
    rq->box_height = static_cast<uint8_t>(PM_Prefs.box_height);
    rq->codes = PM_Prefs.codes;
    rq->boxes_over = PM_Prefs.boxes_over;
  }
  if (PM_Image.columns > 1 || PM_Image.rows > 1) {
    rq->gap_x = static_cast<uint8_t>(PM_Prefs.gap_x);
    rq->gap_y = static_cast<uint8_t>(PM_Prefs.gap_y);
  }
  // Copies the whole field, so PM_Prefs.caption must be at least as long as the caption of the
  // request.
  if (PM_Prefs.caption_on) memcpy(rq->caption, PM_Prefs.caption, sizeof rq->caption);
  return 1;
}

// Returns 1 to go on and 0 when the user cancels. For a printer that is not PORT_FILE, out stays
// untouched; otherwise it must hold 256 bytes.
int GetOutFile(const PrinterRec* printer, const char* job_name, char* out) {
  if (printer->port_type != PORT_FILE) return 1;
  std::string filter = "*.prn";
  if (strcmp(printer->driver, "Image File") == 0) {
    int count = 0;
    const ZefFormatRec* formats = ZEF_FormatInfo(&count);
    filter.clear();
    // The type whose patterns hold the printer's mode text comes first: the
    // chooser offers its first pattern as the one preselected.
    const std::string mode(printer->mode, strnlen(printer->mode, sizeof printer->mode));
    std::string preselected;
    for (int i = 0; i < count; ++i) {
      if (!(formats[i].flags & ZEF_CAN_WRITE) || !formats[i].types[0]) continue;
      if (!memchr(formats[i].types, ZEF_TYPE_RGB, sizeof formats[i].types)) continue;
      const std::string patterns(formats[i].patterns, strnlen(formats[i].patterns, sizeof formats[i].patterns));
      if (preselected.empty() && !mode.empty() && patterns.find(mode) != std::string::npos) {
        preselected = patterns;
        continue;
      }
      if (!filter.empty()) filter += "|";
      filter += patterns;
    }
    // With mode "tif" and patterns "*.png", "*.tif" and "*.jpg", the loop sets "*.tif" aside and
    // the result is "*.tif|*.png|*.jpg".
    if (!preselected.empty()) filter = filter.empty() ? preselected : preselected + "|" + filter;
  }
  char name[ZEF_DIALOG_PATH] = {}, folder[ZEF_DIALOG_PATH] = {};
  const char* colon = strchr(job_name, ':');
  snprintf(name, sizeof name, "%s", colon ? colon + 1 : job_name);
  // "press:rose.v2.tif" is offered as "rose": the host goes at the first colon, the rest at the
  // first dot.
  if (char* dot = strchr(name, '.')) *dot = 0;
  snprintf(folder, sizeof folder, "%.*s", static_cast<int>(sizeof printer->port_address), printer->port_address);
  char cwd[1024];
  const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  int format = 0, option = 0;
  const int chosen = ZEF_SaveFileDialog("Printer output", name, &format, &option, folder[0] ? folder : nullptr,
                                        filter.c_str());
  if (have_cwd && chdir(cwd) != 0) {
    // the folder of the program stays as the dialog left it
  }
  if (chosen) snprintf(out, 256, "%s", name);
  return chosen ? 1 : 0;
}

// With a buffer it fills a preview request and sends nothing; with null it sends the job. Returns
// 1 for done, 0 for nothing to print or a cancelled dialog, and -1 with PM_LastError set.
int SendRequest(PrintRequest* buffer) {
  PrintRequest rq;
  if (!PM_FillRequest(&rq)) return 0;
  if (buffer) {
    // The preview server reads only the suite's own folders: it gets the
    // private copy made when the image was chosen.
    if (PM.preview_copy[0]) snprintf(rq.page_path, sizeof rq.page_path, "%s", PM.preview_copy);
    *buffer = rq;
    return 1;
  }
  const PrinterRec* p = PM_CurrentPrinter();
  // The file is asked for before the image is copied, so a cancelled dialog leaves no copy behind.
  if (!GetOutFile(p, rq.job_name, rq.output_path)) return 0;
  // The print daemon reads page files only inside the suite's folders: the
  // image goes there as a page file of its own, removed when printed.
  if (!PM_CopyToTemp(PM.image_path, rq.page_path, sizeof rq.page_path)) {
    PM_LastError = 193;
    return -1;
  }
  // Set once page_path names the copy; while it still held the chosen path, the mark would apply
  // to the user's own image.
  rq.delete_pages = 1;
  const int r = WriteRequest(&rq);
  if (r != 0) unlink(rq.page_path);
  return r == 0 ? 1 : -1;
}

int WriteRequest(PrintRequest* rq) {
  const int k = FindServerIndex(PM_CurrentPrinter());
  if (k < 0) {
    PM_LastError = 193;
    return -1;
  }
  const int fd = PM_Servers[k].connection;
  char addr[sizeof rq->client_addr] = {};
  NC_LocalAddress(fd, addr, sizeof addr);
  // The address of this end of the connection replaces the general one when known; RemoveRequest
  // connects to it later to delete the pages.
  if (addr[0]) memcpy(rq->client_addr, addr, sizeof addr);
  char id[QRN_ID_FIELD] = {};
  // The server issues the id, and the request is written under it, so this call has to come first.
  if (NC_CreateRequestID(fd, id) != 1) return Fail(k);
  memcpy(rq->id, id, sizeof rq->id);
  rq->id[sizeof rq->id - 1] = 0;
  if (NC_WritePrintRequest(fd, rq->id, rq, sizeof *rq) != 1) return Fail(k);
  return 0;
}

// Serves both pausing and resuming: a status of PS_PAUSED or above goes back to waiting, a lower
// one becomes paused. It changes a copy, so the list shows the result after the next
// GetRequestList.
int PauseRequest() {
  const int i = PM_SelectedIndex();
  if (i < 0) return 0;
  PrintRequest rq = RQ_list[i];
  if (rq.id[0] == '*') return 0;  // a job of the system printing service: not ours to hold
  const int k = RQ_SelectedServer;
  if (k < 0 || k >= PM.servers || !PM_Servers[k].connected) return Fail(k);
  if (rq.status >= PS_PAUSED) {
    rq.status = PS_WAITING;
    memset(rq.status_text, 0, sizeof rq.status_text);
  } else {
    rq.status = PS_PAUSED;
  }
  // This byte is the index in the local table and means nothing to the server, so it is cleared
  // before sending.
  rq.server = 0;
  if (NC_WritePrintRequest(PM_Servers[k].connection, RQ_Selected, &rq, sizeof rq) != 1) return Fail(k);
  return 0;
}

int RemoveRequest() {
  const int i = PM_SelectedIndex();
  if (i < 0) return 0;
  const PrintRequest rq = RQ_list[i];
  const int k = RQ_SelectedServer;
  if (k < 0 || k >= PM.servers || !PM_Servers[k].connected) return Fail(k);
  if (NC_RemovePrintRequest(PM_Servers[k].connection, RQ_Selected) < 0) return Fail(k);
  RQ_Selected[0] = 0;
  RQ_SelectedServer = -1;
  if (!rq.delete_pages || !rq.client_addr[0]) return 0;
  // The pages lie on the machine that sent the job, which need not be the print server. Failures
  // from here on are ignored, as the job has already left the queue.
  const int fd = NC_Connect(rq.client_addr, 5);
  if (fd < 0) return 0;
  // A page_count of 3 removes the names numbered 0, 1 and 2; with 0, page_path itself is the one
  // file.
  if (rq.page_count > 0) {
    for (int n = 0; n < rq.page_count; ++n) {
      char name[sizeof rq.page_path + 8];
      if (PR_NumberedName(rq.page_path, n, name, sizeof name)) (void)NC_RemoveFile(fd, name);
    }
  } else {
    (void)NC_RemoveFile(fd, rq.page_path);
  }
  NC_Disconnect(fd);
  return 0;
}
