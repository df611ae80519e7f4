// Rules of the print queue window: row texts and colours, the selection, the
// enabled buttons, and the two commands on a request (remove, pause or
// resume), sent to the request's server over the printing thread's
// connection. The selection is held as the request's id and server, so that
// a poll that moves requests never turns a command onto another job.
// Keeps no state of its own; the window owns its QueueState.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "design/printclient/nc/nc.h"
#include "design/printclient/printwin.h"
#include "msgcat/msgcat.h"

namespace {

constexpr int kRowTop = 25, kRowHeight = 16;

// An empty sel_id matches nothing. The server is compared too, as the same id on another server is
// another request.
bool SameRequest(const QueueState* q, const PrintRequest& rq) {
  return q->sel_id[0] && strncmp(rq.id, q->sel_id, sizeof rq.id) == 0 && rq.server == q->sel_server;
}

}  // namespace

void PCQ_Reset(QueueState* q) {
  *q = QueueState{};
  // Row 0 is a real row, so "nothing selected" has to be -1.
  q->cursel = -1;
}

// Tries the remembered row first, then the whole list, and returns the request's present row or
// -1. It leaves q unchanged, unlike PCQ_Sync.
int PCQ_Find(const QueueState* q, const PrintRequest* list, int count) {
  if (q->cursel < 0) return -1;
  if (q->cursel < count && SameRequest(q, list[q->cursel])) return q->cursel;
  for (int i = 0; i < count; ++i)
    if (SameRequest(q, list[i])) return i;
  return -1;
}

// Run on a new list. The selection survives only if the number of requests is the same and the
// request is still in its row; otherwise both the row and the id are cleared, so later lookups
// find nothing.
int PCQ_Sync(QueueState* q, const PrintRequest* list, int count) {
  if (count != q->njobs) q->cursel = -1;
  q->njobs = count;
  if (q->cursel >= 0) {
    const int at = PCQ_Find(q, list, count);
    if (at != q->cursel) q->cursel = -1;
  }
  if (q->cursel < 0) q->sel_id[0] = 0;
  return q->cursel;
}

void PCQ_Click(QueueState* q, const PrintRequest* list, int count, int y, int visible) {
  // For example y = 41 gives 16 / 16 = row 1, while y = 10 to 24 gives a negative fraction cut to
  // 0 and so still hits row 0.
  const int row = (y - kRowTop) / kRowHeight;  // towards zero, as the rows are counted
  q->cursel = row >= 0 && row < visible ? row : -1;
  if (q->cursel >= count) q->cursel = -1;
  if (q->cursel >= 0) {
    memcpy(q->sel_id, list[q->cursel].id, sizeof q->sel_id);
    q->sel_id[sizeof q->sel_id - 1] = 0;
    q->sel_server = list[q->cursel].server;
  } else {
    q->sel_id[0] = 0;
  }
}

uint32_t PCQ_RowColor(int status) {
  switch (status) {
    case 2: case 3: case 9: case 11: case 12: case 13: return 0xFFFF;
    case 4: case 6: return 0xFF;
    default: return 0xFFFFFF;
  }
}

void PCQ_NameText(const PrintRequest* rq, char* out, size_t size) {
  char text[400];
  // The name is shown up to its first dot: "Tulip.old.xpf" becomes "Tulip".
  const size_t n = strcspn(rq->job_name, ".");
  int len = snprintf(text, sizeof text, "%.*s", static_cast<int>(std::min(n, sizeof rq->job_name - 1)), rq->job_name);
  auto add = [&](const char* fmt, auto... args) {
    // snprintf returns the length it wanted, so len can pass the end of text. This test then stops
    // further additions, whose remaining size would wrap round to a huge number.
    if (len >= 0 && static_cast<size_t>(len) < sizeof text)
      len += snprintf(text + len, sizeof text - static_cast<size_t>(len), fmt, args...);
  };
  // page and copies_done count from 0 and are shown from 1: with 3 copies and none done the text
  // is " (1/3)".
  if (rq->page_count > 0) add(" #%d", rq->page + 1);
  if (rq->copies > 1) add(" (%d/%d)", rq->copies_done + 1, rq->copies);
  // One byte longer than the fields, so the text ends even when a field is full.
  char addr[sizeof rq->client_addr + 1] = {}, host[sizeof rq->host + 1] = {};
  memcpy(addr, rq->client_addr, sizeof rq->client_addr);
  memcpy(host, rq->host, sizeof rq->host);
  if (addr[0] && strcmp(addr, LocalHost) != 0) add(" [%s]", host);
  snprintf(out, size, "%s", text);
}

void PCQ_StatusText(const PrintRequest* rq, char* out, size_t size) {
  char own[sizeof rq->status_text + 1] = {};
  memcpy(own, rq->status_text, sizeof rq->status_text);
  const char* text = own;
  // The two system states override the request's own text; for other states a message is used only
  // when that text is empty.
  if (rq->status == PS_SYS_PENDING) text = MSX[130];
  else if (rq->status == PS_SYS_PROCESSING) text = MSX[141];
  else if (!own[0]) text = MSX[rq->status == PS_PAUSED ? 131 : 130];
  snprintf(out, size, "%s", text);
}

QueueButtons PCQ_Buttons(const PrintRequest* sel) {
  if (!sel) return {0, 0, 0};
  const bool system_job = sel->id[0] == '*';
  // Pause and resume split at PS_PAUSED, the same limit PauseOrReprintPrintJob uses, so they are
  // never enabled together. An id starting with '*' allows neither.
  return {1, sel->status < PS_PAUSED && !system_job, sel->status >= PS_PAUSED && !system_job};
}

int DeletePrintJob(PrintRequest* rq) {
  if (rq->server >= PR_SERVERS || rq->server >= N_serv) return 0;
  PrintServerEntry* e = &PR_serv[rq->server];
  if (e->connection <= 0) return 0;
  char id[sizeof rq->id + 1] = {};
  memcpy(id, rq->id, sizeof rq->id);
  ReservePrintServer(e);
  // Tested again because the connection may have been lost while waiting for the reservation.
  const int removed = e->connection > 0 ? NC_RemovePrintRequest(e->connection, id) : -1;
  ReleasePrintServer(e);
  if (!rq->delete_pages) return removed == 1;
  // The pages are removed over a separate connection to the client's address, made after the print
  // server is released so that a slow client does not hold it up.
  char addr[sizeof rq->client_addr + 1] = {}, path[sizeof rq->page_path + 1] = {};
  memcpy(addr, rq->client_addr, sizeof rq->client_addr);
  memcpy(path, rq->page_path, sizeof rq->page_path);
  const int fd = addr[0] ? NC_Connect(addr, 5) : -1;
  if (fd >= 0) {
    // With a page count the files are numbered from 0 to page_count - 1; without one, page_path
    // itself is the only file.
    if (rq->page_count > 0) {
      for (int k = 0; k < rq->page_count; ++k) {
        char name[sizeof path + 8];
        if (PR_NumberedName(path, k, name, sizeof name)) (void)NC_RemoveFile(fd, name);
      }
    } else {
      (void)NC_RemoveFile(fd, path);
    }
    NC_Disconnect(fd);
  }
  return 1;
}

int PauseOrReprintPrintJob(PrintRequest* rq) {
  if (rq->server >= PR_SERVERS || rq->server >= N_serv) return 0;
  PrintServerEntry* e = &PR_serv[rq->server];
  if (e->connection <= 0) return 0;
  if (rq->status >= PS_PAUSED) {
    rq->status = PS_WAITING;
    // Without the old text, PCQ_StatusText falls back to its standard message.
    memset(rq->status_text, 0, sizeof rq->status_text);
  } else {
    rq->status = PS_PAUSED;
  }
  char id[sizeof rq->id + 1] = {};
  memcpy(id, rq->id, sizeof rq->id);
  ReservePrintServer(e);
  // The whole record is stored under its id, so the new status must be set in rq before this call.
  const int stored = e->connection > 0 ? NC_WritePrintRequest(e->connection, id, rq, sizeof *rq) : -1;
  ReleasePrintServer(e);
  return stored == 1;
}
