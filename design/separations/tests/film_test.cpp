// Film files and film mode: the linearisation rules, the screened film equal
// to the screen engine's own screening of the stored rows, grey and flat
// films against numpy and read back with tiffinfo and Pillow, a stopped film
// keeping the earlier file, a design without resolution refused, and a film
// mode session that selects colours and saves a film.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "design/base/globals.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "screens/efx.h"
#include "testsupport/shell_recorder.h"
#include "testsupport/store_fixture.h"
#include "testsupport/testsupport.h"
#include "toolkit/xw.h"
#include "zef/zef.h"

namespace {

// Under the tests' private root, which goes when the program ends.
std::string Dir() {
  static const std::string dir = testsupport::NewFolder("film");
  return dir;
}

// An indexed design of 8 colours at 10 pixels per mm: colour (x / 3 + y / 2) % 8.
void Fixture(int width = 37, int height = 23) {
  storetest::NewImage(width, height, 8);
  for (uint32_t i = 0; i < 8; ++i)
    Image.colors[i] = {0, static_cast<uint8_t>(i * 30), static_cast<uint8_t>(255 - i * 20), static_cast<uint8_t>(i * 9)};
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = static_cast<uint32_t>((x / 3 + y / 2) % 8);
    ISL_store(y, -1, row.data());
  }
  Image.resolution = 10.0;
}

// The current screen: round, 45 degrees, 30 lines per cm at 40 points per mm.
EfxScreen* MakeScreen(double resolution = 40.0) {
  EfxScreen params{};
  params.type = EFX_ROUND;
  params.ratio = 100;
  params.levels = 256;
  params.angle = 45;
  params.ruling = 30;
  params.resolution = params.resolution_y = resolution;
  return EFX_Create(&params, nullptr);
}

int stop_at = -1;  // the progress step at which a stop is pressed
int Progress_(intptr_t op, intptr_t value) { return op == 2 && stop_at >= 0 && value >= stop_at ? 1 : 0; }

std::string chosen_path;
int Chooser(ZefDialogRequest* r) {
  std::snprintf(r->path, static_cast<size_t>(r->path_size), "%s", chosen_path.c_str());
  r->format = ZEF_FORMAT_TIFF;
  r->option = 0;
  return 1;
}

class Film_ : public ::testing::Test {
 protected:
  void SetUp() override {
    GL_Reset();
    recorder::SetMainWindow(true);
    ops = *ShellUI_Get();
    ops.progress = Progress_;
    kept = ShellUI_Set(&ops);
    stop_at = -1;
    kept_screen = ScreenData;
    ScreenData = MakeScreen();
    ZEF_SetDialogHandler(Chooser);
  }
  void TearDown() override {
    EFX_Free(ScreenData);
    ScreenData = kept_screen;
    ShellUI_Set(kept);
    ZEF_SetDialogHandler(nullptr);
    DQ_End();
    GL_Reset();
  }
  ShellUiOps ops{};
  const ShellUiOps* kept = nullptr;
  EfxScreen* kept_screen = nullptr;
};

// Starts the film state as film mode does, with colours selected at tones.
void Select(const std::vector<std::pair<uint32_t, int>>& picks) {
  DQ_Begin(0);
  Film.grey.assign(Image.ncolors, 255);
  DQ_input.clear();
  for (auto [c, tone] : picks) {
    DQ_Flags()[c] = 1;
    DQ_input.push_back({c, tone});
  }
  for (size_t k = 0; k < DQ_input.size(); ++k) {
    DQ_output[k] = static_cast<uint8_t>(DQ_input[k].tone);
    Film.grey[DQ_input[k].color] = static_cast<uint8_t>(255 - DQ_input[k].tone);
  }
  Film.linearize = 0;
}

std::vector<std::vector<uint32_t>> ReadBack(const std::string& path, ZefImageInfo* info = nullptr) {
  std::vector<std::vector<uint32_t>> rows;
  ZefFile* f = ZEF_Open(path.c_str(), "r");
  if (!f) return rows;
  if (info) *info = *f->info;
  for (int y = 0; y < f->info->height; ++y) {
    std::vector<uint32_t> row(static_cast<size_t>(f->info->width));
    if (ZEF_ReadIndexLine(f, y, row.data()) != 0) break;
    rows.push_back(row);
  }
  ZEF_Close(f);
  return rows;
}

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

bool Have(const char* cmd) { return std::system((std::string("command -v ") + cmd + " >/dev/null 2>&1").c_str()) == 0; }

TEST_F(Film_, Linearisation) {
  EfxScreen s{};
  s.levels = 4;
  const uint8_t ramp[4] = {0, 85, 170, 255};
  std::memcpy(s.level_pos, ramp, 4);
  std::memcpy(s.level_dens, ramp, 4);
  EXPECT_EQ(g_lin_defined(&s), 0);
  EXPECT_EQ(best_tone_fm_grey(&s, 42), 0);
  EXPECT_EQ(best_tone_fm_grey(&s, 43), 1);
  s.level_pos[1] = 60;  // a corrected level table
  EXPECT_EQ(g_lin_defined(&s), 1);
  uint8_t lin[256];
  FL_LinTable(&s, lin);
  EXPECT_EQ(lin[85], 60);
  EXPECT_EQ(lin[255], 255);
  s.levels = 1;  // one level: no ramp, no linearisation
  EXPECT_EQ(g_lin_defined(&s), 0);
}

TEST_F(Film_, ScreenedFilmIsTheEnginesScreening) {
  Fixture();
  Select({{1, 255}, {3, 128}, {6, 40}});
  const std::string path = Dir() + "/screened.tif";
  ASSERT_EQ(save_film_screened(path.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  ZefImageInfo info{};
  const auto rows = ReadBack(path, &info);
  ASSERT_EQ(info.width, 37 * 4);
  ASSERT_EQ(info.height, 23 * 4);
  ASSERT_EQ(static_cast<int>(rows.size()), info.height);

  // The engine on the stored run words with a tone per colour index.
  EfxGeometry g{};
  g.x_resolution = g.y_resolution = 10.0;
  g.width = Image.width;
  g.height = Image.height;
  g.index_bits = static_cast<int>(RLE_size->bits);
  std::vector<uint8_t> tones(RLE_size->index_mask + 1, 255);
  for (uint32_t c = 0; c < 8; ++c) tones[c] = Film.grey[c];
  EfxScreener* sc = EFX_Open(ScreenData, &g, tones.data(), 0);
  ASSERT_NE(sc, nullptr);
  std::vector<uint8_t> words(4 * static_cast<size_t>(Image.width) + 16);
  std::vector<uint16_t> out(static_cast<size_t>(g.width) + 8);
  int count = 0;
  int ones = 0;
  for (int y = 0; y < g.height; ++y) {
    int source = 0;
    if (EFX_ValidLine(sc, y, &source)) count = RLE_GetLine(source, 0, Image.width, words.data());
    std::fill(out.begin(), out.end(), uint16_t{0});
    EFX_RleApply(sc, y, words.data(), out.data(), count);
    for (int x = 0; x < g.width; ++x) {
      ASSERT_EQ(rows[y][x], out[x]) << x << "," << y;
      ones += out[x];
    }
  }
  EFX_Close(sc);
  EXPECT_GT(ones, 0);
  EXPECT_LT(ones, g.width * g.height);
  if (Have("tiffinfo")) {
    const std::string t = Capture("tiffinfo '" + path + "' 2>&1");
    EXPECT_NE(t.find("Image Width: 148 Image Length: 92"), std::string::npos) << t;
    EXPECT_NE(t.find("Bits/Sample: 1"), std::string::npos) << t;
  }
}

TEST_F(Film_, GreyAndFlatFilmsAgainstNumpy) {
  if (std::system("/usr/bin/python3 -c 'import numpy, PIL' 2>/dev/null") != 0) GTEST_SKIP() << "numpy or Pillow missing";
  Fixture();
  Select({{2, 200}, {5, 77}, {7, 255}});
  const std::string grey = Dir() + "/grey.tif", flat = Dir() + "/flat.tif";
  ASSERT_EQ(save_film_gray(grey.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  ASSERT_EQ(save_film_flat(flat.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  // numpy rebuilds the design from its rule and maps it through the tones.
  const std::string script = Dir() + "/check.py";
  std::ofstream(script) << "import sys\nimport numpy as np\nfrom PIL import Image\n"
                           "y, x = np.mgrid[0:23, 0:37]\n"
                           "design = (x // 3 + y // 2) % 8\n"
                           "tone = np.zeros(8, dtype=np.int64); tone[[2, 5, 7]] = [200, 77, 255]\n"
                           "sel = np.zeros(8, dtype=np.int64); sel[[2, 5, 7]] = 1\n"
                           "g = np.array(Image.open(sys.argv[1]))\n"
                           "f = (np.array(Image.open(sys.argv[2]).convert('L')) == 0)  # black: selected\n"
                           "pal = Image.open(sys.argv[1]).getpalette()\n"
                           "ok = (g == tone[design]).all() and (f.astype(np.int64) == sel[design]).all()\n"
                           "ok = ok and pal[3 * 200] == 55 and pal[0] == 255\n"
                           "print('same' if ok else 'differ', g.shape, f.shape)\n";
  const std::string out = Capture("/usr/bin/python3 " + script + " " + grey + " " + flat + " 2>&1");
  EXPECT_EQ(out.rfind("same", 0), 0u) << out;
  if (Have("tiffinfo")) {
    EXPECT_NE(Capture("tiffinfo '" + grey + "' 2>&1").find("Image Width: 37 Image Length: 23"), std::string::npos);
    EXPECT_NE(Capture("tiffinfo '" + flat + "' 2>&1").find("Image Width: 37 Image Length: 23"), std::string::npos);
  }
  // Nothing selected: the grey film is index 0 everywhere.
  Select({});
  ASSERT_EQ(save_film_gray(grey.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  for (const auto& row : ReadBack(grey))
    for (uint32_t v : row) ASSERT_EQ(v, 0u);
}

TEST_F(Film_, StoppedFilmKeepsTheEarlierFile) {
  Fixture();
  Select({{1, 255}});
  const std::string path = Dir() + "/kept.tif";
  ASSERT_EQ(save_film_screened(path.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  struct stat before{};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  const auto earlier = ReadBack(path);
  Select({{1, 255}, {2, 255}, {3, 255}});
  stop_at = 40;  // half way through the 92 rows
  EXPECT_EQ(save_film_screened(path.c_str(), ZEF_FORMAT_TIFF, 0), ZEF_STOPPED);
  EXPECT_EQ(ReadBack(path), earlier);
  stop_at = 10;
  EXPECT_EQ(save_film_gray(path.c_str(), ZEF_FORMAT_TIFF, 0), ZEF_STOPPED);
  EXPECT_EQ(save_film_flat(path.c_str(), ZEF_FORMAT_TIFF, 0), ZEF_STOPPED);
  EXPECT_EQ(ReadBack(path), earlier);
  // A new name that is stopped leaves no file at all.
  const std::string fresh = Dir() + "/never.tif";
  EXPECT_EQ(save_film_flat(fresh.c_str(), ZEF_FORMAT_TIFF, 0), ZEF_STOPPED);
  EXPECT_NE(access(fresh.c_str(), F_OK), 0);
}

TEST_F(Film_, DesignWithoutResolutionIsRefused) {
  Fixture();
  Image.resolution = 0;
  Select({{1, 255}});
  const std::string path = Dir() + "/nores.tif";
  EXPECT_NE(save_film_screened(path.c_str(), ZEF_FORMAT_TIFF, 0), 0);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// Film mode scripted: colours picked in the colour table, every used colour,
// the screened preview, a film saved, the end confirmed.
std::deque<std::pair<int, int>> script;
int ScriptWait() {
  if (script.empty()) return 0;
  const auto [type, item] = script.front();
  script.pop_front();
  SH_Inp->type = type;
  SH_Inp->item = item;
  if (type == DQ_EV_COLOR_CLICK) Gl.picked_index = item;
  return type;
}

TEST_F(Film_, FilmModeSavesTheSelection) {
  Fixture();
  auto* kept_wait = ShellInput.wait_event;
  ShellInput.wait_event = ScriptWait;
  chosen_path = Dir() + "/mode.tif";
  recorder::confirm_answer = 1;  // the end question's first button
  script = {{DQ_EV_COLOR_CLICK, 4}, {DQ_EV_COLOR_CLICK, 6}, {DQ_EV_COLOR_CLICK, 9999}, {XE_TOOLBAR, DQ_CMD_DONE},
            {XE_TOOLBAR, DQ_CMD_CANCEL}};
  MF_Main();
  ShellInput.wait_event = kept_wait;
  const auto rows = ReadBack(chosen_path);
  ASSERT_EQ(rows.size(), 23u);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) {
      const int c = (x / 3 + y / 2) % 8;
      ASSERT_EQ(rows[y][x], c == 4 || c == 6 ? 1u : 0u);
    }
  EXPECT_EQ(Gl.color_choice, nullptr);
  EXPECT_EQ(Gl.film_display, 0);
  // A layered design other than full colour goes to the output dialog: here
  // not built, nothing changes.
  Image.n_layers = 0;
}

}  // namespace
