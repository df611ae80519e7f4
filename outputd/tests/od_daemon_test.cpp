// zk-outputd as a program on a private spool folder: a request from
// "VelmoraX -sep" to grey TIFFs read back with tiffinfo and ImageMagick,
// 1-bit Group 4 screens, progress while it runs and no intermediate files
// after it; a damaged design failing its request without a successor;
// daemons started together, and a daemon of another user, taking different
// requests; a daemon killed in the middle leaving no half file under a final
// name and its request taken up again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "outputd/tests/od_fixture.h"
#include "platform/platform.h"

using odtest::Design;

namespace {


// A root folder of the test's own (VELMORA_ROOT of the programs it starts),
// so that a successor daemon of an earlier test never sees its spool folder.
struct Root {
  std::string root, spool;
  std::vector<std::string> env;
};

Root NewRoot(const char* stem) {
  Root r;
  r.root = testsupport::NewFolder(std::string("root-") + stem);
  r.spool = r.root + "/Users/Shared/Velmora/spool";
  const std::string command = "mkdir -p '" + r.spool + "' '" + r.root + "/usr/lib/Velmora/.efx' && chmod -R a+rx '" +
                              r.root + "' && chmod 0777 '" + r.spool + "'";
  if (std::system(command.c_str()) != 0) r.spool.clear();
  r.env = {"VELMORA_ROOT=" + r.root};
  return r;
}

using odtest::Output;
using odtest::Start;
using odtest::Wait;
using odtest::WaitFor;

bool ReadRequest(const std::string& path, OutputRequest* r) {
  const std::string bytes = testsupport::ReadFile(path);
  if (bytes.size() != sizeof *r) return false;
  std::memcpy(r, bytes.data(), sizeof *r);
  return true;
}

// Three ink layers: 2, 4 and 256 levels, colours cycling over the rows.
Design ThreeLayers(int width, int height) {
  Design d;
  d.width = width;
  d.height = height;
  d.levels = {2, 2, 4, 256};
  d.combos = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 3, 0}, {0, 1, 2, 128}, {0, 0, 1, 255}};
  d.pixel = [](int x, int y) { return static_cast<uint32_t>((x / 3 + y / 2) % 5); };
  return d;
}

// The grey level each layer's output shows for colour i: 255 - tone.
int Grey(const Design& d, int layer, uint32_t colour) {
  const int levels = d.levels[static_cast<size_t>(layer)];
  const int level = d.combos[colour][static_cast<size_t>(layer)];
  return 255 - level * 255 / (levels - 1);
}

std::vector<std::string> Names(const std::string& folder) {
  int count = 0;
  OsFileEntry* list = OS_ListDir(folder.c_str(), "*", &count, OS_LIST_FILES | OS_LIST_HIDDEN, OS_SORT_NAME);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(list[i].name);
  OS_ListFree(list);
  return names;
}


// A trapped request on a 4000 x 4000 design of three layers, long enough to be
// interrupted: written, a daemon started on it, and waited for until it
// reports progress in its second layer.
void StartLongRequest(const Root& root, const std::string& work, OutputRequest* r, pid_t* pid) {
  ASSERT_TRUE(odtest::WriteDesign(work + "/big.xpf", ThreeLayers(4000, 4000)));
  *r = odtest::Request(work + "/big.xpf", work, 4, "tif");
  for (int i = 1; i < 4; ++i) {
    r->layer[i].trap = 1;
    r->layer[i].spread[0] = 4;
  }
  ASSERT_EQ(MF_StartIn(root.spool.c_str(), r, nullptr), 0);
  *pid = Start({ZK_OUTPUTD_PATH}, root.env);
  ASSERT_TRUE(WaitFor([&] {
    OutputRequest now;
    return ReadRequest(root.spool + "/00000000.zko", &now) && std::strstr(now.status_text, "(2/3)");
  }, 120));
}

}  // namespace

TEST(Daemon, SepCommandLineToGreyAndScreenedTiffs) {
  const Root root = NewRoot("sep");
  const std::string& spool = root.spool;
  const std::string home = testsupport::NewFolder("home");
  const std::string work = testsupport::NewFolder("e2e");
  const Design d = ThreeLayers(60, 40);
  const std::string design = work + "/design.xpf";
  ASSERT_TRUE(odtest::WriteDesign(design, d));

  // A copy of VelmoraX with no daemon beside it keeps the request in place.
  const std::string bundle = work + "/Copy.app/Contents";
  ASSERT_EQ(std::system(("mkdir -p '" + bundle + "/MacOS' && cp '" VELMORAX_PROGRAM "' '" + bundle +
                         "/MacOS/VelmoraX' && ln -s \"$(dirname '" VELMORAX_PROGRAM "')/../Resources\" '" +
                         bundle + "/Resources'")
                            .c_str()),
            0);
  const std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                        "DISPLAY=", "WAYLAND_DISPLAY=", root.env[0]};
  EXPECT_EQ(Wait(Start({bundle + "/MacOS/VelmoraX", "-sep", design}, env)), 0);
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(spool + "/00000000.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_WAITING);
  EXPECT_STREQ(r.source_name, "design.xpf");
  EXPECT_STREQ(r.source_path, design.c_str());
  EXPECT_STREQ(r.output_folder, (home + "/Documents").c_str());
  EXPECT_STREQ(r.extension, "tif");
  EXPECT_EQ(r.fade, 100);
  EXPECT_EQ(r.trap_shape, 1);
  for (int i = 0; i < OUTPUT_LAYERS; ++i) EXPECT_EQ(r.layer[i].separate, i < 4 ? 1 : 0) << i;
  // A design without ink layers writes nothing.
  Design flat = d;
  flat.levels = {2};
  for (auto& c : flat.combos) c.resize(1);
  ASSERT_TRUE(odtest::WriteDesign(work + "/flat.xpf", flat));
  EXPECT_EQ(Wait(Start({bundle + "/MacOS/VelmoraX", "-sep", work + "/flat.xpf"}, env)), 254);  // -2
  EXPECT_FALSE(odtest::Exists(spool + "/00000001.zko"));

  // A second request screens layer 2 at 20 points per mm as Group 4.
  EfxScreen* screen = EFX_Create(nullptr, nullptr);
  ASSERT_EQ(EFX_Write((root.root + "/usr/lib/Velmora/.efx/twenty.efx").c_str(), screen), 0);
  const double screen_resolution = screen->resolution_y;
  EFX_Free(screen);
  OutputRequest s = odtest::Request(design, work, 4, "tif");
  std::snprintf(s.source_path, sizeof s.source_path, "%s", design.c_str());
  s.layer[1].separate = s.layer[3].separate = 0;
  s.layer[2].screen = 1;
  std::snprintf(s.layer[2].screen_name, sizeof s.layer[2].screen_name, "twenty.efx");
  s.compression = 5;  // "Group 4", after "Default", "None", "PackBits", "LZW" and "Deflate"
  ASSERT_EQ(MF_StartIn(spool.c_str(), &s, nullptr), 1);

  // The real daemon works off both requests (the first starts the second).
  EXPECT_EQ(Wait(Start({ZK_OUTPUTD_PATH}, env)), 0);
  ASSERT_TRUE(WaitFor([&] { return !odtest::Exists(spool + "/00000000.zko") && !odtest::Exists(spool + "/00000001.zko"); }, 60));
  for (int layer = 1; layer <= 3; ++layer) {
    SCOPED_TRACE(layer);
    char name[64];
    std::snprintf(name, sizeof name, "/Documents/design_%02d.tif", layer);
    const std::string tif = home + name;
    ASSERT_TRUE(WaitFor([&] { return odtest::Exists(tif); }, 5));
    const std::string info = Output("tiffinfo '" + tif + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 60 Image Length: 40"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    const std::string grey = Output("convert '" + tif + "' -depth 8 gray:- 2>/dev/null");
    ASSERT_EQ(grey.size(), 60u * 40u);
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        ASSERT_EQ(static_cast<uint8_t>(grey[static_cast<size_t>(y) * 60 + x]), Grey(d, layer, d.pixel(x, y))) << x << "," << y;
  }
  const std::string screened = work + "/design_02.tif";
  ASSERT_TRUE(WaitFor([&] { return odtest::Exists(screened); }, 5));
  EXPECT_FALSE(odtest::Exists(work + "/design_01.tif"));
  const std::string info = Output("tiffinfo '" + screened + "' 2>&1");
  EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
  const int width = static_cast<int>(60 * screen_resolution / 10);
  EXPECT_NE(info.find("Image Width: " + std::to_string(width)), std::string::npos) << info;
  // Black where layer 2 prints fully, white where it has no ink.
  const std::string dots = Output("convert '" + screened + "' -depth 8 gray:- 2>/dev/null");
  const int height = static_cast<int>(40 * screen_resolution / 10);
  ASSERT_EQ(dots.size(), static_cast<size_t>(width) * height);
  const double k = screen_resolution / 10;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int g = Grey(d, 2, d.pixel(static_cast<int>(x / k), static_cast<int>(y / k)));
      const int dot = static_cast<uint8_t>(dots[static_cast<size_t>(y) * width + x]);
      if (g == 255 || g == 0) {
        ASSERT_EQ(dot, g) << x << "," << y;
      }
    }
  // Nothing of the run stays in the spool folder.
  EXPECT_TRUE(WaitFor([&] { return Names(spool).empty(); }, 5)) << ::testing::PrintToString(Names(spool));
}

namespace {

// An image file as Pillow reads it: its mode, the red column of its colour
// map (empty when it has none) and its pixels as greys through that map.
// Empty mode when no Python with Pillow is there.
struct PillowImage {
  std::string mode;
  std::vector<int> map_red;
  std::string grey;
};

PillowImage ReadWithPillow(const std::string& path) {
  static const char* const kScript =
      "import sys\n"
      "try:\n"
      "  from PIL import Image\n"
      "except ImportError:\n"
      "  sys.exit(77)\n"
      "im = Image.open(sys.argv[1])\n"
      "cm = im.tag_v2.get(320)\n"
      "print(im.mode)\n"
      "print(' '.join(str(v) for v in cm[:len(cm) // 3]) if cm else '')\n"
      "print(im.convert('L').tobytes().hex())\n";
  PillowImage result;
  const std::string script = testsupport::NewFolder("pillow") + "/read.py";
  if (!testsupport::WriteFile(script, kScript)) return result;
  // The first Python 3 on the path may lack Pillow where the system one has it.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    std::string out;
    FILE* p = popen((std::string(python) + " '" + script + "' '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) continue;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) continue;
    std::istringstream lines(out);
    std::string map_line, hex;
    std::getline(lines, result.mode);
    std::getline(lines, map_line);
    std::getline(lines, hex);
    std::istringstream values(map_line);
    for (int v; values >> v;) result.map_red.push_back(v);
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      result.grey.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return result;
  }
  return result;
}

}  // namespace

// "-sep" with a design named relative to the folder it was given in: the
// request carries the whole path, the daemon finds the design, and every
// separation reads back through Pillow with a colour map of the layer's
// greys (255 - density of each level) and the pixels of the design. A design
// without ink layers and a missing design are refused with a reason on the
// standard error and a status other than 0, and no request is written.
TEST(Daemon, SepCommandLineFromARelativePathAndItsRefusals) {
  const Root root = NewRoot("seprel");
  const std::string home = testsupport::NewFolder("seprel-home");
  const std::string work = testsupport::NewFolder("seprel-work");
  ASSERT_EQ(mkdir((work + "/designs").c_str(), 0700), 0);
  const Design d = ThreeLayers(30, 20);
  ASSERT_TRUE(odtest::WriteDesign(work + "/designs/rel.xpf", d));
  // A copy of VelmoraX with no daemon beside it keeps the request in place.
  const std::string bundle = work + "/Copy.app/Contents";
  ASSERT_EQ(std::system(("mkdir -p '" + bundle + "/MacOS' && cp '" VELMORAX_PROGRAM "' '" + bundle +
                         "/MacOS/VelmoraX' && ln -s \"$(dirname '" VELMORAX_PROGRAM "')/../Resources\" '" +
                         bundle + "/Resources'")
                            .c_str()),
            0);
  const std::string velmorax = bundle + "/MacOS/VelmoraX";
  const std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                        "DISPLAY=", "WAYLAND_DISPLAY=", root.env[0]};
  const std::string errors = work + "/stderr.txt";
  EXPECT_EQ(Wait(Start({velmorax, "-sep", "designs/rel.xpf"}, env, -1, work, errors)), 0)
      << testsupport::ReadFile(errors);
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(root.spool + "/00000000.zko", &r));
  EXPECT_STREQ(r.source_path, (work + "/designs/rel.xpf").c_str());
  EXPECT_STREQ(r.source_name, "rel.xpf");
  // The daemon, in its spool folder, finds the design and works the request off.
  EXPECT_EQ(Wait(Start({ZK_OUTPUTD_PATH}, env)), 0);
  ASSERT_TRUE(WaitFor([&] { return !odtest::Exists(root.spool + "/00000000.zko"); }, 60))
      << (ReadRequest(root.spool + "/00000000.zko", &r) ? r.status_text : "");
  for (int layer = 1; layer <= 3; ++layer) {
    SCOPED_TRACE(layer);
    const std::string tif = home + "/Documents/rel_0" + std::to_string(layer) + ".tif";
    ASSERT_TRUE(WaitFor([&] { return odtest::Exists(tif); }, 5));
    const PillowImage im = ReadWithPillow(tif);
    if (im.mode.empty()) GTEST_SKIP() << "no Python with Pillow";
    const int levels = d.levels[static_cast<size_t>(layer)];
    if (levels > 2) {
      EXPECT_EQ(im.mode, "P");
      ASSERT_GE(im.map_red.size(), static_cast<size_t>(levels));
      for (int k = 0; k < levels; ++k) EXPECT_EQ(im.map_red[static_cast<size_t>(k)], (255 - k * 255 / (levels - 1)) * 257) << k;
    }
    ASSERT_EQ(im.grey.size(), static_cast<size_t>(d.width * d.height));
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        ASSERT_EQ(static_cast<uint8_t>(im.grey[static_cast<size_t>(y) * d.width + x]), Grey(d, layer, d.pixel(x, y)))
            << x << "," << y;
  }

  // Refusals: a reason on the standard error, a status other than 0, and
  // nothing in the spool folder.
  Design flat = d;
  flat.levels = {2};
  for (auto& c : flat.combos) c.resize(1);
  ASSERT_TRUE(odtest::WriteDesign(work + "/flat.xpf", flat));
  struct Refusal {
    const char* design;
    int status;
    const char* reason;
  } refusals[] = {{"flat.xpf", 254, "no ink layers"}, {"missing.xpf", 255, "missing.xpf"}};
  for (const Refusal& f : refusals) {
    EXPECT_EQ(Wait(Start({velmorax, "-sep", f.design}, env, -1, work, errors)), f.status) << f.design;
    EXPECT_NE(testsupport::ReadFile(errors).find(f.reason), std::string::npos)
        << f.design << ": " << testsupport::ReadFile(errors);
    EXPECT_TRUE(Names(root.spool).empty()) << f.design;
  }
}

TEST(Daemon, ReportsProgressWhileItRuns) {
  const Root root = NewRoot("progress");
  const std::string& spool = root.spool;
  const std::string work = testsupport::NewFolder("progress");
  ASSERT_TRUE(odtest::WriteDesign(work + "/big.xpf", ThreeLayers(3000, 3000)));
  OutputRequest r = odtest::Request(work + "/big.xpf", work, 4, "tif");
  for (int i = 1; i < 4; ++i) {
    r.layer[i].trap = 1;
    r.layer[i].spread[0] = 3;
  }
  ASSERT_EQ(MF_StartIn(spool.c_str(), &r, nullptr), 0);
  const pid_t pid = Start({ZK_OUTPUTD_PATH}, root.env);
  std::string seen;
  WaitFor([&] {
    OutputRequest now;
    if (ReadRequest(spool + "/00000000.zko", &now) && now.status == OUTPUT_RUNNING && std::strchr(now.status_text, '%'))
      seen = now.status_text;
    return !seen.empty();
  }, 60);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_NE(seen.find(" 1 (1/3)"), std::string::npos) << seen;
  EXPECT_FALSE(odtest::Exists(spool + "/00000000.zko"));
  for (int layer = 1; layer <= 3; ++layer) EXPECT_TRUE(odtest::Exists(work + "/big_0" + std::to_string(layer) + ".tif"));
}

TEST(Daemon, DamagedDesignFailsItsRequestAndStartsNoSuccessor) {
  const Root root = NewRoot("damaged");
  const std::string& spool = root.spool;
  const std::string work = testsupport::NewFolder("damaged");
  ASSERT_TRUE(odtest::WriteDesign(work + "/good.xpf", ThreeLayers(30, 20)));
  std::string bytes = testsupport::ReadFile(work + "/good.xpf");
  ASSERT_TRUE(testsupport::WriteFile(work + "/bad.xpf", bytes.substr(0, bytes.size() / 2)));
  const OutputRequest bad = odtest::Request(work + "/bad.xpf", work, 4);
  const OutputRequest good = odtest::Request(work + "/good.xpf", work, 4);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &bad, nullptr), 0);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &good, nullptr), 1);
  EXPECT_EQ(Wait(Start({ZK_OUTPUTD_PATH}, root.env)), 0);
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(spool + "/00000000.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_FAILED);
  // The library's own words for what it found, from the catalogue.
  const std::string catalogue = testsupport::ReadFile(VELMORA_SOURCE_DIR "/msgcat/locales/zk-msgs.eng");
  EXPECT_TRUE(r.status_text[0] && catalogue.find(std::string(r.status_text) + "\n") != std::string::npos) << r.status_text;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(ReadRequest(spool + "/00000001.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_WAITING);  // no successor took it
  EXPECT_FALSE(odtest::Exists(work + "/bad_01.xpf"));
}

TEST(Daemon, DaemonsStartedTogetherTakeDifferentRequests) {
  const Root root = NewRoot("together");
  const std::string& spool = root.spool;
  const std::string work = testsupport::NewFolder("together");
  chmod(testsupport::Root().c_str(), 0711);
  chmod(work.c_str(), 0777);
  constexpr int kRequests = 6;
  for (int i = 0; i < kRequests; ++i) {
    const std::string design = work + "/d" + std::to_string(i) + ".xpf";
    ASSERT_TRUE(odtest::WriteDesign(design, ThreeLayers(400, 300 + i)));
    chmod(design.c_str(), 0644);
    const OutputRequest r = odtest::Request(design, work, 4);
    ASSERT_EQ(MF_StartIn(spool.c_str(), &r, nullptr), i);
  }
  // One request belongs to another user: only that user's daemon takes it.
  const std::string other = spool + "/00000002.zko";
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kRequests; ++i) pids.push_back(Start({ZK_OUTPUTD_PATH}, root.env));
  for (pid_t pid : pids) EXPECT_EQ(Wait(pid), 0);
  ASSERT_TRUE(WaitFor([&] { return Names(spool) == std::vector<std::string>{"00000002.zko"}; }, 60))
      << ::testing::PrintToString(Names(spool));
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(other, &r));
  EXPECT_EQ(r.status, OUTPUT_WAITING);
  EXPECT_EQ(Wait(Start({ZK_OUTPUTD_PATH}, root.env, 65534)), 0);
  ASSERT_TRUE(WaitFor([&] { return Names(spool).empty(); }, 30)) << ::testing::PrintToString(Names(spool));
  for (int i = 0; i < kRequests; ++i)
    for (int layer = 1; layer <= 3; ++layer) {
      odtest::Image im;
      const std::string out = work + "/d" + std::to_string(i) + "_0" + std::to_string(layer) + ".xpf";
      ASSERT_TRUE(odtest::ReadImage(out, &im)) << out;
      EXPECT_EQ(im.height, 300 + i);
    }
  struct stat st;
  ASSERT_EQ(stat((work + "/d2_01.xpf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);  // made by the other user's daemon
}

TEST(Daemon, KilledDaemonLeavesNoHalfFileAndItsRequestIsTakenAgain) {
  const Root root = NewRoot("killed");
  const std::string& spool = root.spool;
  const std::string work = testsupport::NewFolder("killed");
  // Killed once it reports progress in its second layer.
  OutputRequest r;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(StartLongRequest(root, work, &r, &pid));
  kill(pid, SIGKILL);
  Wait(pid);
  EXPECT_TRUE(odtest::Exists(work + "/big_01.tif"));
  EXPECT_FALSE(odtest::Exists(work + "/big_02.tif"));
  EXPECT_FALSE(odtest::Exists(work + "/big_03.tif"));
  const std::string info = Output("tiffinfo '" + work + "/big_01.tif' 2>&1");
  EXPECT_NE(info.find("Image Width: 4000 Image Length: 4000"), std::string::npos) << info;
  ASSERT_TRUE(ReadRequest(spool + "/00000000.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_RUNNING);
  // The next daemon finds the lock free and takes the request up again.
  EXPECT_EQ(Wait(Start({ZK_OUTPUTD_PATH}, root.env)), 0);
  EXPECT_FALSE(odtest::Exists(spool + "/00000000.zko"));
  for (int layer = 1; layer <= 3; ++layer) {
    const std::string tif = work + "/big_0" + std::to_string(layer) + ".tif";
    EXPECT_NE(Output("tiffinfo '" + tif + "' 2>&1").find("Image Width: 4000 Image Length: 4000"), std::string::npos);
  }
  // Neither the killed writer's new file nor intermediates stay behind.
  EXPECT_TRUE(WaitFor([&] { return Names(spool).empty(); }, 5)) << ::testing::PrintToString(Names(spool));
  for (const std::string& name : Names(work)) EXPECT_EQ(name.find(OS_SAFE_PREFIX), std::string::npos) << name;
}

// A step and repeat whose output passes the limit is refused at pick-up with
// the reason in its status text, and the next request is taken; a request
// file planted at the last number does not stop the numbering.
TEST(Daemon, OversizedRepeatIsRefusedWithItsReason) {
  const std::string spool = testsupport::NewFolder("oversized");
  const std::string work = testsupport::NewFolder("oversized-out");
  ASSERT_TRUE(testsupport::WriteFile(spool + "/99999999.zko", "planted"));
  OutputRequest huge = odtest::Request(work + "/a.xpf", work, 2);
  huge.flags |= OUTPUT_REPEAT;
  huge.repeat_width = huge.repeat_height = OUTPUT_MAX_REPEAT;
  const OutputRequest plain = odtest::Request(work + "/a.xpf", work, 2);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &huge, nullptr), 0);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &plain, nullptr), 1);
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(spool.c_str()), 0);
  OD_Reset();
  const int taken = Look4Request();
  const std::string name = OD_RqFile;
  OD_ReleaseRequest();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(name, "00000001.zko");
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(spool + "/00000000.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_FAILED);
  EXPECT_STREQ(r.status_text, "step and repeat output too large");
}

// In this process: a request locked by another daemon is passed over for the
// next one; a request of another user is never touched; a request that fails
// the checks is marked failed with the reason.
TEST(Daemon, PickUpHonoursLocksOwnersAndChecks) {
  const std::string spool = testsupport::NewFolder("pickup");
  const std::string work = testsupport::NewFolder("pickup-out");
  OutputRequest a = odtest::Request(work + "/a.xpf", work, 2);
  OutputRequest bad = a;
  std::snprintf(bad.extension, sizeof bad.extension, "..");
  ASSERT_EQ(MF_StartIn(spool.c_str(), &a, nullptr), 0);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &bad, nullptr), 1);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &a, nullptr), 2);
  ASSERT_EQ(MF_StartIn(spool.c_str(), &a, nullptr), 3);
  ASSERT_EQ(chown((spool + "/00000002.zko").c_str(), 65534, 65534), 0);
  const int held = open((spool + "/00000000.zko").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(spool.c_str()), 0);
  OD_Reset();
  const int taken = Look4Request();
  const std::string name = OD_RqFile;
  OD_ReleaseRequest();
  ASSERT_EQ(chdir(cwd), 0);
  close(held);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(name, "00000003.zko");
  OutputRequest r;
  ASSERT_TRUE(ReadRequest(spool + "/00000001.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_FAILED);
  EXPECT_STRNE(r.status_text, "");
  ASSERT_TRUE(ReadRequest(spool + "/00000002.zko", &r));
  EXPECT_EQ(r.status, OUTPUT_WAITING);
}

// Deleting the request cancels it: the layer being made is not written, later
// layers are not started and the request file is not made again.
TEST(Daemon, DeletingTheRequestCancelsIt) {
  const Root root = NewRoot("cancel");
  const std::string& spool = root.spool;
  const std::string work = testsupport::NewFolder("cancel");
  OutputRequest r;
  pid_t pid = -1;
  ASSERT_NO_FATAL_FAILURE(StartLongRequest(root, work, &r, &pid));
  ASSERT_EQ(unlink((spool + "/00000000.zko").c_str()), 0);
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_TRUE(odtest::Exists(work + "/big_01.tif"));
  EXPECT_FALSE(odtest::Exists(work + "/big_02.tif"));
  EXPECT_FALSE(odtest::Exists(work + "/big_03.tif"));
  EXPECT_TRUE(WaitFor([&] { return Names(spool).empty(); }, 5)) << ::testing::PrintToString(Names(spool));
  for (const std::string& name : Names(work)) EXPECT_EQ(name.find(OS_SAFE_PREFIX), std::string::npos) << name;
}
