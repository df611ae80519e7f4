// Print-queue client against scripted servers on 127.0.0.1: connection
// results, bounded replies, and gamut copies that never leave a partial file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sys/time.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "design/printclient/nc/nc.h"
#include "testsupport/testsupport.h"

namespace {

// A server in a thread: on each connection it reads the probe, answers
// probe_answer, then runs script; a connection closed before its probe (a
// pending one given up) is skipped. Replies time out after 5 s.
class Scripted {
 public:
  // Binding with port 0 lets the kernel pick a free port, which getsockname reads back and
  // VELMORA_PORT announces to the client. The socket already listens before the thread starts, so
  // a client may connect as soon as the constructor returns.
  Scripted(std::function<void(int)> script, uint8_t probe_answer = 1) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listen_fd_, 4);
    socklen_t len = sizeof sa;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    setenv("VELMORA_PORT", std::to_string(ntohs(sa.sin_port)).c_str(), 1);
    thread_ = std::thread([this, script, probe_answer] {
      for (;;) {
        int c = accept(listen_fd_, nullptr, nullptr);
        if (c < 0) return;
        timeval tv = {5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint32_t probe;
        // A peer that closes before sending four bytes makes the read return -1. The loop then
        // accepts again instead of spending the script on that connection.
        bool probed = NC_Read(c, &probe, 4) == 4;
        if (probed && NC_Write(c, &probe_answer, 1) == 1 && probe_answer) script(c);
        close(c);
        // One probed connection ends the thread, refused or not, so a script has to serve every
        // command of its test on a single connection.
        if (probed) return;
      }
    });
  }
  // Shutting the listening socket down wakes a thread still blocked in accept, which then returns.
  // The descriptor is closed only after the join, so the thread cannot accept on a number that has
  // been reused.
  ~Scripted() {
    shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    close(listen_fd_);
  }

 private:
  int listen_fd_;
  std::thread thread_;
};

// A failed ASSERT leaves only this helper; the script that called it goes on.
void Send(int fd, const void* p, size_t n) { ASSERT_EQ(NC_Write(fd, p, n), static_cast<int>(n)); }
// The word goes out in this machine's byte order, because the client stores the four bytes
// unconverted.
void SendWord(int fd, uint32_t v) { Send(fd, &v, 4); }
// The result keeps the zero padding of a field, so callers compare c_str() to see just the text. A
// failed read gives an empty string, which fails the comparison.
std::string Take(int fd, size_t n) {
  std::string s(n, '\0');
  if (NC_Read(fd, s.data(), n) < 0) return {};
  return s;
}

TEST(NcConnect, Results) {
  {
    // An empty script closes right after the probe, which is enough for NC_Connect to succeed.
    Scripted server([](int) {});
    int fd = NC_Connect(nullptr, 1);  // "localhost"
    EXPECT_GE(fd, 0);
    NC_Disconnect(fd);
  }
  {
    Scripted server([](int) {}, 0);
    EXPECT_EQ(NC_Connect("", 1), -5);
  }
  EXPECT_EQ(NC_Connect("no-such-host.invalid", 1), -1);
  // The servers above are gone, so the port can be changed freely; the refused connect must give
  // -4, not the -1 of a failed name lookup.
  setenv("VELMORA_PORT", "1", 1);  // nothing listens there
  EXPECT_EQ(NC_Connect("127.0.0.1", 1), -4);
}

TEST(NcConnect, PendingConnectionIsCompletedByReady) {
  Scripted server([](int c) {
    EXPECT_EQ(Take(c, 4), "QRN\x05");
    // Sixteen bytes are the 15 digits plus the literal's own NUL, which fills the id field.
    Send(c, "170000000000001", 16);
  });
  // The pending socket is closed without a probe and replaced by a probed one.
  int fd = NC_Connect("127.0.0.1", 0);
  ASSERT_GE(fd, 0);
  int ready = 0;
  // NC_Ready does not wait, so it is polled up to 500 times, 2 ms apart, for about a second in
  // all.
  for (int i = 0; i < 500 && !ready; ++i) {
    ready = NC_Ready("127.0.0.1", &fd);
    if (!ready) usleep(2000);
  }
  ASSERT_EQ(ready, 1);
  char id[16];
  EXPECT_EQ(NC_CreateRequestID(fd, id), 1);
  EXPECT_STREQ(id, "170000000000001");
  NC_Disconnect(fd);
}

// Replies larger than the caller's room: the client stores what fits, drops
// the rest and stays in step; a reply too large to be one is a failure. The
// guard bytes after the caller's room are never written.
TEST(NcReplies, NeverWritePastTheCallersBuffer) {
  Scripted server([](int c) {
    EXPECT_EQ(Take(c, 4), "QRN\x01");
    // Five records are 6240 bytes. The client keeps 2496 and must drop the other 3744 before the
    // next header can be answered properly.
    SendWord(c, 5 * 1248);
    std::string recs(5 * 1248, 'r');
    Send(c, recs.data(), recs.size());
    EXPECT_EQ(Take(c, 4), "QRN\x02");
    Send(c, "I", 1);
    SendWord(c, 3000);
    std::string table(3000, 't');
    Send(c, table.data(), table.size());
    EXPECT_EQ(Take(c, 4).substr(0, 4), "QRN\x0b");
    Take(c, 80);
    SendWord(c, 4);
    std::string entries(4 * 48, 'e');
    Send(c, entries.data(), entries.size());
    EXPECT_EQ(Take(c, 4), "QRN\x01");
    // No data follows the length. The client has to fail on the announced size alone, and since
    // the connection is then out of step, this is the last command.
    SendWord(c, 0x80000000u);  // 2 GB announced
  });
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  std::vector<char> buf(4 * 1248, 'G');
  // Room for 2506 bytes is rounded down to two whole records, 2496 bytes, so the 10 spare bytes
  // stay untouched.
  EXPECT_EQ(NC_GetPrintQueue(fd, buf.data(), 2 * 1248 + 10), 2 * 1248);
  EXPECT_EQ(buf[2 * 1248], 'G');
  uint8_t mark = 0;
  EXPECT_EQ(NC_GetPrinterList(fd, &mark, buf.data(), 100), 100);
  EXPECT_EQ(mark, 'I');
  EXPECT_EQ(buf[100], 'r');  // left from the queue, not overwritten
  // Three entries are allocated but a capacity of 2 is passed, so the third one serves as the
  // guard.
  ProfileListEntry e[3];
  std::memset(e, 'G', sizeof e);
  EXPECT_EQ(NC_GetProfileList(fd, "P", e, 2), 2);
  EXPECT_EQ(reinterpret_cast<char*>(e)[2 * 48], 'G');
  std::fill(buf.begin(), buf.end(), 'G');
  EXPECT_EQ(NC_GetPrintQueue(fd, buf.data(), buf.size()), -1);
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 'G'), static_cast<long>(buf.size()));
  NC_Disconnect(fd);
}

TEST(NcReplies, TextsThatDoNotFitAreNotSent) {
  Scripted server([](int c) {
    // The only bytes that arrive are those of the last, valid command.
    EXPECT_EQ(Take(c, 4), "QRN\x07");
    std::string path = Take(c, 512);
    EXPECT_STREQ(path.c_str(), "/var/tmp/Kalvion/.1.prntemp");
    Send(c, "\x01", 1);
  });
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NC_RemoveFile(fd, std::string(600, 'a').c_str()), -1);
  // Sixteen digits are one too many: the 16-byte field also has to hold the NUL.
  EXPECT_EQ(NC_RemovePrintRequest(fd, "1234567890123456"), -1);
  // Eighty characters miss the 80-byte folder field by the NUL alone. The null entries pointer is
  // never reached, because the text is refused first.
  EXPECT_EQ(NC_GetProfileList(fd, std::string(80, 'p').c_str(), nullptr, 0), -1);
  EXPECT_EQ(NC_RemoveFile(fd, "/var/tmp/Kalvion/.1.prntemp"), 1);
  NC_Disconnect(fd);
}

TEST(NcGamut, CopyArrivesWithTheRemoteTime) {
  // Declared before the server, so it outlives the thread that uses it by reference. The 20000
  // bytes leave in pieces of 8192, 8192 and 3616.
  std::string data(20000, 'd');
  Scripted server([&](int c) {
    EXPECT_EQ(Take(c, 4), "QRN\x04");
    EXPECT_STREQ(Take(c, 100).c_str(), "P,HP-RTL-");
    EXPECT_STREQ(Take(c, 40).c_str(), "Draft");
    SendWord(c, 1600000000);
    SendWord(c, static_cast<uint32_t>(data.size()));
    for (size_t at = 0; at < data.size(); at += 8192)
      Send(c, data.data() + at, std::min<size_t>(8192, data.size() - at));
    EXPECT_EQ(Take(c, 4), "QRN\x04");
    Take(c, 140);
    // A zero time and a zero size mean nothing to copy: the client returns 0 before it opens any
    // local file.
    SendWord(c, 0);
    SendWord(c, 0);
  });
  std::string local = testsupport::NewFolder("gamut") + "/Draft.gamut";
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(NC_CopyGamutFile(fd, "P,HP-RTL-", "Draft", local.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(local), data);
  struct stat st;
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  std::string none = local + "2";
  EXPECT_EQ(NC_CopyGamutFile(fd, "P,HP-RTL-", "None", none.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(none));
  NC_Disconnect(fd);
}

TEST(NcGamut, ConnectionLostMidFileLeavesNoFile) {
  std::string folder = testsupport::NewFolder("partial");
  testsupport::WriteFile(folder + "/Draft.gamut", "older complete copy");
  Scripted server([](int c) {
    // The whole request is 144 bytes: 4 of header, 100 of folder and 40 of profile name.
    Take(c, 144);
    SendWord(c, 1600000000);
    SendWord(c, 20000);
    // The script ends after 9000 of the 20000 announced bytes, and the close that follows makes
    // the client's next read fail.
    std::string half(9000, 'h');
    Send(c, half.data(), half.size());
  });
  int fd = NC_Connect("127.0.0.1", 1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(NC_CopyGamutFile(fd, "P", "Draft", (folder + "/Draft.gamut").c_str()), -1);
  NC_Disconnect(fd);
  EXPECT_EQ(testsupport::ReadFile(folder + "/Draft.gamut"), "older complete copy");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
  // Just the older copy may remain; a second entry would be a temporary file left beside it.
  EXPECT_EQ(files, 1);
}

TEST(NcHost, Helpers) {
  char addr[16];
  NC_GetHostAddr(addr);
  EXPECT_STREQ(addr, "127.0.0.1");
  char name[64];
  EXPECT_EQ(NC_GetHostName(name, sizeof name), 0);
  EXPECT_GT(std::strlen(name), 0u);
}

}  // namespace
