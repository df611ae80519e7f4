// Printing thread and print servers: loads and saves the printer table, keeps
// one connection per print server (the local one and one per remote host of
// the table) through connecting threads, brings remote profiles up to date,
// and polls every server's queue into the merged job list.
//
// Thread states (PrintingSubSystemReady):
//   0    not running        StartPrintingSubsystem not entered, or ended
//   1    polling            every 4 s, or at once on ForceQueueReading
//   -1   stop requested     disconnect, free, back to 0
// A server entry: unnamed -> named and connecting (busy, no connection) ->
// connected (connection set, busy between uses) -> connecting after a failed poll.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "design/printclient/printclient.h"
#include "design/shell/prefs.h"
#include "design/shell/shell_services.h"
#include "platform/platform.h"

PrinterRec PR_list[PRINTER_LIST_RECORDS];
PrintServerEntry PR_serv[PR_SERVERS];
int N_serv = 0;
char LocalHost[67];
PrintRequest PrintJobList[PR_JOBS];
int PrintJobs = 0;
volatile uint8_t ForceQueueReading = 0;
volatile int PrintingSubSystemReady = 0;

namespace {

uint8_t PrintJobList_lock = 0;
std::atomic<int> ThreadEntered{0};
// Every connecting thread carries the generation it was started in; a
// reconnect starts a new one, so a late thread never installs its connection
// into an entry that meanwhile names another host.
std::atomic<int> Generation{0};
// Seconds after which a silent print server fails a connect, read or write.
constexpr int kServerTimeout = 20;

void Reserve(volatile uint8_t* busy) {
  while (__atomic_exchange_n(busy, 1, __ATOMIC_ACQ_REL) != 0) OS_Sleep(100);
}
void Release(volatile uint8_t* busy) { __atomic_store_n(busy, 0, __ATOMIC_RELEASE); }

std::string TablePath() {
  char path[1024];
  snprintf(path, sizeof path, "%s/Velmora/%s", OS_GetPathName(OS_PATH_SHARED), PRINTER_LIST_NAME);
  return path;
}

struct ConnectJob {
  int entry;
  int generation;
};

// Brings the profile folders of the remote printers of entry e up to date.
void UpdateRemoteProfiles(int e, int fd) {
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0]; ++i) {
    const PrinterRec& p = PR_list[i];
    if (p.port_type != PORT_REMOTE || strncmp(p.port_address, PR_serv[e].name, sizeof p.port_address) != 0)
      continue;
    char id[PRINTER_ID_BYTES];
    GetPrinterID(&p, id);
    ProfileListEntry list[PR_REMOTE_PROFILES];
    int n = NC_GetProfileList(fd, id, list, PR_REMOTE_PROFILES);
    if (n < 0) n = 0;
    char folder[SHELL_FOLDER_SIZE + PRINTER_ID_BYTES + 2];
    snprintf(folder, sizeof folder, "%s/%s", GAMUT_DIRECTORY, id);
    if (mkdir(folder, 0775) == 0) chmod(folder, 0775);  // the print service's group may write
    for (int k = 0; k < n; ++k) {
      const char* name = list[k].name;
      // A name from the server becomes a path only when it is one plain name.
      if (!PR_SafeName(name, sizeof list[k].name)) continue;
      char cfg[sizeof folder + 50], gamut[sizeof folder + 50];
      snprintf(cfg, sizeof cfg, "%s/%.39s.cfg", folder, name);
      // A placeholder never empties an existing settings file.
      int fd_cfg = open(cfg, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0664);
      if (fd_cfg >= 0) close(fd_cfg);
      if (list[k].time == 0) continue;
      snprintf(gamut, sizeof gamut, "%s/%.39s.gamut", folder, name);
      struct stat st;
      const uint32_t local = stat(gamut, &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : 0;
      if (local < list[k].time) (void)NC_CopyGamutFile(fd, id, name, gamut);
    }
  }
}

void* ConnectingThread(void* arg) {
  ConnectJob job = *static_cast<ConnectJob*>(arg);
  delete static_cast<ConnectJob*>(arg);
  PrintServerEntry& e = PR_serv[job.entry];
  char host[sizeof e.name];
  memcpy(host, e.name, sizeof host);
  for (;;) {
    if (job.generation != Generation.load()) return nullptr;
    const int fd = NC_Connect(host, 12);
    if (fd > 0) {
      UpdateRemoteProfiles(job.entry, fd);
      if (job.generation != Generation.load() || strncmp(e.name, host, sizeof host) != 0) {
        NC_Disconnect(fd);
        return nullptr;
      }
      e.connection = fd;
      Release(&e.busy);
      return nullptr;
    }
    if (fd == 0) NC_Disconnect(fd);
    for (int waited = 0; waited < 5000 && PrintingSubSystemReady > 0; waited += 25) OS_Sleep(25);
    if (PrintingSubSystemReady <= 0) {
      Release(&e.busy);
      return nullptr;
    }
  }
}

void StartConnecting(int entry) {
  __atomic_store_n(&PR_serv[entry].busy, 1, __ATOMIC_RELEASE);
  auto* job = new ConnectJob{entry, Generation.load()};
  if (OS_StartThread(ConnectingThread, job) < 0) {
    delete job;
    Release(&PR_serv[entry].busy);
  }
}

}  // namespace

int SavePrinterList() {
  const int saved = PR_SaveTable(TablePath().c_str(), PR_list);
  const long now = static_cast<long>(time(nullptr));
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0]; ++i)
    if (PR_list[i].port_type != PORT_REMOTE) PR_CreateProfileFolder(GAMUT_DIRECTORY, &PR_list[i], now);
  return saved;
}

PrintServerEntry* FindPrintServer(const PrinterRec* printer) {
  if (printer->port_type == PORT_REMOTE) {
    for (int i = 0; i < N_serv; ++i)
      if (PR_serv[i].connection > 0 &&
          strncasecmp(PR_serv[i].name, printer->port_address, sizeof printer->port_address) == 0)
        return &PR_serv[i];
    return nullptr;
  }
  return PR_serv[0].connection > 0 ? &PR_serv[0] : nullptr;
}

void ReservePrintServer(PrintServerEntry* e) { Reserve(&e->busy); }
void ReleasePrintServer(PrintServerEntry* e) { Release(&e->busy); }
void ReservePrintJobList() { Reserve(&PrintJobList_lock); }
void ReleasePrintJobList() { Release(&PrintJobList_lock); }

void DisconnectFromPrintServer(PrintServerEntry* e) {
  const int fd = e->connection;
  if (fd == 0) return;
  e->connection = 0;
  NC_Disconnect(fd);
}

void ConnectToPrintServers() {
  N_serv = 0;
  if (!PR_serv[0].name[0]) snprintf(PR_serv[0].name, sizeof PR_serv[0].name, "%.62s", LocalHost);
  N_serv = 1;
  if (PR_serv[0].connection == 0 && !PR_serv[0].busy) StartConnecting(0);
  for (int i = 0; i < PRINTER_LIST_RECORDS && PR_list[i].name[0]; ++i) {
    const PrinterRec& p = PR_list[i];
    if (p.port_type != PORT_REMOTE || !p.port_address[0]) continue;
    char host[sizeof PR_serv[0].name];
    snprintf(host, sizeof host, "%.*s", static_cast<int>(sizeof p.port_address), p.port_address);
    int k = 0;
    while (k < N_serv && strcmp(PR_serv[k].name, host) != 0) ++k;
    if (k < N_serv) continue;
    if (N_serv >= PR_SERVERS) break;  // the local server and 29 remote hosts
    snprintf(PR_serv[N_serv].name, sizeof PR_serv[N_serv].name, "%s", host);
    StartConnecting(N_serv);
    ++N_serv;
  }
}

void ReconnectToPrintServers() {
  Generation.fetch_add(1);
  for (int i = 0; i < N_serv; ++i) {
    // The printing thread may be reading this server's queue: wait for it.
    if (PR_serv[i].connection > 0) {
      ReservePrintServer(&PR_serv[i]);
      DisconnectFromPrintServer(&PR_serv[i]);
      ReleasePrintServer(&PR_serv[i]);
    }
    PR_serv[i].name[0] = 0;
  }
  ConnectToPrintServers();
}

void UpdatePrintJobList() {
  ForceQueueReading = 1;
  for (int i = 0; ForceQueueReading && PrintingSubSystemReady > 0; ++i) OS_Sleep(10);
}

void* StartPrintingSubsystem(void*) {
  ThreadEntered = 1;
  // VELMORA_IO_TIMEOUT moves the time-out, as it does for the print daemon.
  const char* env = getenv("VELMORA_IO_TIMEOUT");
  const int seconds = env ? atoi(env) : 0;
  NC_IoTimeout = seconds > 0 && seconds <= 600 ? seconds : kServerTimeout;
  std::vector<PrintRequest> buffer(PR_JOBS);
  NC_GetHostAddr(LocalHost);
  std::memset(PR_serv, 0, sizeof PR_serv);
  N_serv = 0;
  PR_LoadTable(TablePath().c_str(), PR_list);
  ConfigureSystemPrinters();
  const int count = PR_Count(PR_list);
  if (Cfg.printer >= count) Cfg.printer = 0;
  for (int i = count; i < PRINTER_LIST_RECORDS; ++i) std::memset(&PR_list[i], 0, sizeof(PrinterRec));
  if (!SavePrinterList())
    fprintf(stderr, "VelmoraX: the printer table %s cannot be saved: %s\n", TablePath().c_str(), strerror(errno));
  PrintingSubSystemReady = 1;
  ConnectToPrintServers();
  while (PrintingSubSystemReady != -1) {
    int total = 0;
    for (int i = 0; i < N_serv; ++i) {
      PrintServerEntry& e = PR_serv[i];
      if (e.connection <= 0) continue;
      ReservePrintServer(&e);
      const int fd = e.connection;
      int bytes = 0;
      if (fd > 0) {
        // Never more than the job list holds, over all servers together.
        bytes = NC_GetPrintQueue(fd, buffer.data() + total,
                                 static_cast<size_t>(PR_JOBS - total) * sizeof(PrintRequest));
        if (bytes < 0) {
          bytes = 0;
          DisconnectFromPrintServer(&e);
        }
      }
      ReleasePrintServer(&e);
      if (fd > 0 && e.connection == 0 && PrintingSubSystemReady > 0) StartConnecting(i);
      const int n = std::min(bytes / static_cast<int>(sizeof(PrintRequest)), PR_JOBS - total);
      for (int k = 0; k < n; ++k) buffer[total + k].server = static_cast<uint8_t>(i);
      total += n;
    }
    ReservePrintJobList();
    std::copy_n(buffer.begin(), total, PrintJobList);
    PrintJobs = total;
    ReleasePrintJobList();
    ForceQueueReading = 0;
    for (int waited = 0; waited < 4000 && !ForceQueueReading && PrintingSubSystemReady != -1; waited += 25)
      OS_Sleep(25);
  }
  Generation.fetch_add(1);
  for (int i = 0; i < N_serv; ++i) {
    if (PR_serv[i].connection > 0) {
      ReservePrintServer(&PR_serv[i]);
      DisconnectFromPrintServer(&PR_serv[i]);
      ReleasePrintServer(&PR_serv[i]);
    }
  }
  PrintingSubSystemReady = 0;
  ThreadEntered = 0;
  return nullptr;
}

void StopPrintingSubsystem(int wait) {
  // A thread that never started (not entered within a second) has nothing
  // to stop; one that is starting is waited for.
  for (int waited = 0; PrintingSubSystemReady == 0; waited += 25) {
    if (waited >= 1000 && !ThreadEntered) return;
    OS_Sleep(25);
  }
  PrintingSubSystemReady = -1;
  if (!wait) return;
  while (PrintingSubSystemReady != 0) OS_Sleep(25);
}

int PC_ServersReset() {
  if (ThreadEntered) return 0;
  memset(PR_serv, 0, sizeof PR_serv);
  N_serv = 0;
  memset(PrintJobList, 0, sizeof PrintJobList);
  PrintJobs = 0;
  ForceQueueReading = 0;
  PrintingSubSystemReady = 0;
  PrintJobList_lock = 0;
  return 1;
}
