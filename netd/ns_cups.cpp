// The system print service as seen by qrnnetd, through libcups: active jobs
// become queue records, and "*n" ids cancel job n. The connection's display-
// name table (destination id -> name shown to users) is built at its first
// listing and kept in the NetConnRec.
#include <cups/cups.h>

#include <cstdio>
#include <cstring>

#include "netd/netd.h"

namespace {

// Copies a text from libcups into a fixed field, cut to fit.
void Put(char* field, size_t size, const char* text) {
  snprintf(field, size, "%s", text ? text : "");
}

struct StateText {
  ipp_jstate_t state;
  uint8_t status;
  const char* text;
};
constexpr StateText kStates[] = {
    {IPP_JSTATE_PENDING, PS_SYS_PENDING, "pending"},
    {IPP_JSTATE_HELD, PS_SYS_HELD, "job held"},
    {IPP_JSTATE_PROCESSING, PS_SYS_PROCESSING, "processing"},
    {IPP_JSTATE_STOPPED, PS_SYS_STOPPED, "stopped"},
    {IPP_JSTATE_CANCELED, PS_SYS_CANCELLED, "cancelled"},
    {IPP_JSTATE_ABORTED, PS_SYS_ABORTED, "aborted"},
    {IPP_JSTATE_COMPLETED, PS_SYS_COMPLETED, "completed"},
};

void BuildNames(NetConnRec* conn) {
  conn->names = new std::vector<PrinterNameEntry>;
  cups_dest_t* dests = nullptr;
  int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) {
    if (dests[i].instance) continue;
    PrinterNameEntry e{};
    const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
    Put(e.name, sizeof e.name, info && *info ? info : dests[i].name);
    Put(e.id, sizeof e.id, dests[i].name);
    conn->names->push_back(e);
  }
  cupsFreeDests(n, dests);
}

}  // namespace

void NS_AddSystemJobs(NetConnRec* conn, std::vector<PrintRequest>* out) {
  cups_job_t* jobs = nullptr;
  const int total = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
  if (total <= 0) return;
  if (!conn->names) BuildNames(conn);
  // Listed up to the limit; freed whole.
  const int n = total > QRN_SYSTEM_JOBS_MAX ? QRN_SYSTEM_JOBS_MAX : total;
  for (int i = 0; i < n; ++i) {
    const cups_job_t& job = jobs[i];
    PrintRequest r{};  // the order mark stays 0: nothing to convert
    Put(r.job_name, sizeof r.job_name, job.title);
    Put(r.printer, sizeof r.printer, job.dest);
    for (const PrinterNameEntry& e : *conn->names) {
      if (job.dest && std::strcmp(e.id, job.dest) == 0) {
        Put(r.printer, sizeof r.printer, e.name);
        break;
      }
    }
    Put(r.driver, sizeof r.driver, job.dest);
    Put(r.user, sizeof r.user, job.user);
    snprintf(r.id, sizeof r.id, "*%d", job.id);
    r.status = PS_SYS_UNKNOWN;
    Put(r.status_text, sizeof r.status_text, "unknown status");
    for (const StateText& s : kStates) {
      if (s.state == job.state) {
        r.status = s.status;
        Put(r.status_text, sizeof r.status_text, s.text);
        break;
      }
    }
    out->push_back(r);
  }
  cupsFreeJobs(total, jobs);
}

int NS_CancelSystemJob(int job) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ACTIVE);
  int result = 0;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id == job) {
      result = cupsCancelJob2(CUPS_HTTP_DEFAULT, jobs[i].dest, job, 0) == IPP_STATUS_OK ? 1 : 0;
      break;
    }
  }
  if (n > 0) cupsFreeJobs(n, jobs);
  return result;
}
