// Private cupsd (and ippeveprinter) for tests; loopback and local sockets only.
#include "testsupport/private_cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

// Runs a private print scheduler out of a temporary folder and manages its queues with the CUPS
// command-line tools. Start writes the configuration, spawns cupsd and waits until it answers on
// its socket; adding queues and submitting jobs come after that. Programs all go through Spawn,
// and Tool points them at the socket with CUPS_SERVER, while Start sets the same server for this
// process so that Submit reaches it. Stop ends the child processes first and then removes the
// folder they work in.
constexpr int kTimeoutMs = 10000;

// The parent gets a pid even when the program cannot be run; that shows later as exit status 127.
// execv does not search PATH, so argv[0] has to be a path.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = fork();
  if (pid == 0) {
    // putenv keeps the pointer it is given, so each string needs a copy that lasts until execv.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(args[0], args.data());
    // _exit leaves the parent's buffered output and exit handlers, which fork duplicated, alone.
    _exit(127);
  }
  return pid;
}

bool Connects(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  close(fd);
  return ok;
}

void Stop(int* pid) {
  // The guard is needed because kill with 0 or -1 addresses whole groups of processes. waitpid
  // then blocks until the child is gone, so its files are no longer in use when the caller goes
  // on.
  if (*pid > 0) {
    kill(*pid, SIGTERM);
    waitpid(*pid, nullptr, 0);
  }
  *pid = -1;
}

// A PPD (the filter line is added per queue: a filter that hands PWG raster
// through unchanged; a "-" filter alone makes the scheduler write nothing).
const char kRasterPpd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"PWGFILE.PPD\"\n"
    "*Manufacturer: \"Test\"\n*Product: \"(Raster File)\"\n*ModelName: \"Raster File\"\n"
    "*ShortNickName: \"Raster File\"\n*NickName: \"Raster File\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n*FileSystem: False\n"
    "*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
    "*cupsVersion: 2.4\n"
    "*OpenUI *PageSize: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize A3/A3: \"<</PageSize[842 1191]>>setpagedevice\"\n"
    "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n"
    "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: A4\n"
    "*PageRegion A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageRegion A3/A3: \"<</PageSize[842 1191]>>setpagedevice\"\n"
    "*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*CloseUI: *PageRegion\n"
    "*DefaultImageableArea: A4\n*ImageableArea A4: \"18 36 577 806\"\n"
    "*ImageableArea A3: \"18 36 824 1155\"\n*ImageableArea Letter: \"18 36 594 756\"\n"
    "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n*PaperDimension A3: \"842 1191\"\n"
    "*PaperDimension Letter: \"612 792\"\n"
    "*OpenUI *Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n"
    "*DefaultResolution: 300dpi\n*Resolution 300dpi: \"<</HWResolution[300 300]>>setpagedevice\"\n"
    "*Resolution 600dpi: \"<</HWResolution[600 600]>>setpagedevice\"\n*CloseUI: *Resolution\n";

}  // namespace

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the system choose. Nothing holds the number after the close below, so the caller
  // should bind it soon.
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

bool PrivateCupsd::Available() {
  return access("/usr/sbin/cupsd", X_OK) == 0 && access("/usr/sbin/lpadmin", X_OK) == 0;
}

int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = Spawn(argv, env);
  int status = 0;
  // -1 stands for a failed fork or wait and, on the next line, for a program ended by a signal.
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int PrivateCupsd::Tool(const std::vector<std::string>& argv) const {
  return RunProgram(argv, {"CUPS_SERVER=" + dir_ + "/cups.sock"});
}

bool PrivateCupsd::Start() {
  // A short folder of its own: the socket path must fit a socket address.
  char templ[] = "/tmp/vxcups.XXXXXX";
  // mkdtemp fills in the X's in place, hence the writable array. The socket path comes to 28
  // characters, well within a local socket address.
  if (!mkdtemp(templ)) return false;
  dir_ = templ;
  group* lp = getgrnam("lp");
  gid_t gid = lp ? lp->gr_gid : 0;
  // The empty entry is the folder itself: mkdir fails on it, but the new group and mode still
  // apply, since mkdtemp made it accessible to its owner only.
  for (const char* sub : {"", "/spool", "/spool/tmp", "/cache", "/state", "/log", "/ppd", "/eve"}) {
    std::string d = dir_ + sub;
    mkdir(d.c_str(), 0775);
    if (chown(d.c_str(), 0, gid) != 0) {
    }
    // mkdir's mode is cut by the umask, 0775 becoming 0755 under 022, so it is set again here.
    chmod(d.c_str(), 0775);
  }
  // The temporary stream closes at the end of the statement, so the file is complete before cupsd
  // reads it. The only Listen line is the local socket, so no TCP port is opened.
  std::ofstream(dir_ + "/cupsd.conf") << "Listen " << dir_ << "/cups.sock\n"
                                      << "LogLevel " << (getenv("VELMORA_KEEP_CUPSD") ? "debug" : "warn") << "\nWebInterface No\nBrowsing Off\n"
                                      << "DefaultAuthType None\n"
                                      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                      << "  </Limit>\n</Policy>\n";
  // FileDevice Yes permits the file: device addresses that the null and raster queues use.
  std::ofstream(dir_ + "/cups-files.conf")
      << "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n"
      << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nTempDir " << dir_
      << "/spool/tmp\nCacheDir " << dir_ << "/cache\nStateDir " << dir_ << "/state\n"
      << "ErrorLog " << dir_ << "/log/error_log\nAccessLog " << dir_ << "/log/access_log\n"
      << "PageLog " << dir_ << "/log/page_log\n";
  std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
  // With -f the scheduler stays in the foreground, so pid_ is the daemon itself and Stop can
  // signal and reap it.
  pid_ = Spawn({"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files}, {});
  if (pid_ < 0) return false;
  std::string sock = dir_ + "/cups.sock";
  // The environment variable reaches programs started later; cupsSetServer tells the library in
  // this process.
  setenv("CUPS_SERVER", sock.c_str(), 1);
  cupsSetServer(sock.c_str());
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    struct stat st;
    // The socket file alone is not enough: lpstat must also run against it and exit with 0. After
    // a timeout pid_ and dir_ stay set, so Stop can still clean up.
    if (stat(sock.c_str(), &st) == 0 && Tool({"/usr/bin/lpstat", "-r"}) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool PrivateCupsd::AddNullQueue(const std::string& name, const std::string& info) {
  // The place of -E matters to lpadmin: after -p it enables the queue and lets it accept jobs,
  // before it the option asks for encryption.
  return Tool({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "file:///dev/null", "-D", info}) == 0;
}

bool PrivateCupsd::AddRasterFileQueue(const std::string& name) {
  const std::string ppd = dir_ + "/ppd-" + name + ".ppd", filter = dir_ + "/pass-through";
  // CUPS gives a filter the file name as its sixth argument, or the data on standard input when
  // there is none; the script handles both.
  std::ofstream(filter) << "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n";
  chmod(filter.c_str(), 0755);
  std::ofstream(ppd) << kRasterPpd << "*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 " << filter
                     << "\"\n";
  // The scheduler writes the device file as its own user.
  const std::string out = Output(name);
  // The output file is created empty first so that its mode can be opened to the scheduler's user
  // before a job arrives.
  std::ofstream(out).flush();
  chmod(out.c_str(), 0666);
  return Tool({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", "file://" + out, "-P", ppd}) == 0 &&
         Tool({"/usr/sbin/cupsaccept", name}) == 0 && Tool({"/usr/sbin/cupsenable", name}) == 0;
}

bool PrivateCupsd::AddEverywhereQueue(const std::string& name) {
  if (access("/usr/sbin/ippeveprinter", X_OK) != 0) return false;
  const int port = FreePort();
  eve_pid_ = Spawn({"/usr/sbin/ippeveprinter", "-p", std::to_string(port), "-d", EverywhereSpool(), "-k",
                    "-f", "image/pwg-raster", "-r", "off", "-n", "127.0.0.1", "-m", "Eve", name},
                   {});
  if (eve_pid_ < 0) return false;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
  // The everywhere model is built by asking the printer for its capabilities, so it must accept
  // connections before lpadmin runs.
  while (!Connects(port)) {
    // It ends at once where it cannot announce itself (no DNS-SD daemon).
    if (waitpid(eve_pid_, nullptr, WNOHANG) == eve_pid_) {
      // The child has been reaped, so its pid is forgotten; Stop could otherwise signal an
      // unrelated process that got the same number.
      eve_pid_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
  return Tool({"/usr/sbin/lpadmin", "-p", name, "-E", "-v", uri, "-m", "everywhere"}) == 0;
}

int PrivateCupsd::Submit(const std::string& queue, const std::string& title) const {
  std::string file = dir_ + "/job.txt";
  std::ofstream(file) << "hello\n";
  // The result is the job's number, or 0 when the scheduler did not take it.
  return cupsPrintFile(queue.c_str(), file.c_str(), title.c_str(), 0, nullptr);
}

void PrivateCupsd::Stop() {
  // The qualified name is needed: a plain Stop would find this member function instead of the
  // helper.
  testsupport::Stop(&eve_pid_);
  testsupport::Stop(&pid_);
  // With VELMORA_KEEP_CUPSD set, the folder and its debug log remain for inspection. Otherwise
  // clearing dir_ makes a repeated call skip the removal, and the error_code overload reports
  // trouble without throwing.
  if (!dir_.empty() && !getenv("VELMORA_KEEP_CUPSD")) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

}  // namespace testsupport
