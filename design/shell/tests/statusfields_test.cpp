// The status bar's fields as plain rules: which fields show for each state of
// the image, the print queue and the output spool, in which order and with
// which text; the tick's change test and the count of waiting requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "design/shell/shell_internal.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "testsupport/testsupport.h"
#include "msgcat/msgcat.h"

namespace {

// Drives the status bar functions through process-wide state: each test loads the globals it needs
// (Image, Gl or the spool path), calls SB_Fields, SB_Tick or SB_CountWaiting, and compares what
// comes back. Image states go in through ImageState and Apply. Tests that set an image or a path
// clear it again at the end, since those globals outlive a test.
struct ImageState {
  uint8_t state;
  uint8_t type;
  uint32_t ncolors;
  int16_t layers, colorways;
};

void Apply(const ImageState& s) {
  Image.state = s.state;
  Image.image_type = s.type;
  Image.ncolors = s.ncolors;
  Image.n_layers = s.layers;
  Image.n_colorways = s.colorways;
}

TEST(StatusFields, TableOfStates) {
  // The file field's expected text, as in "File: c.xpf", begins with this catalogue entry, so it
  // is set here.
  std::snprintf(MSX[1], sizeof MSX[1], "File");
  struct Case {
    const char* what;
    ImageState image;
    const char* path;
    // Zero leaves the matching field out; otherwise jobs is the text of field 7 and waiting that
    // of field 2.
    int jobs, waiting;
    // The fields from right to left as "kind=text" joined by "|".
    const char* expected;
  } cases[] = {
      {"nothing", {0, 0, 0, 0, 0}, "", 0, 0, ""},
      {"path only", {0, 0, 0, 0, 0}, "/a/b/c.xpf", 0, 0, "6=File: c.xpf"},
      {"backslash path", {0, 0, 0, 0, 0}, "x\\y.xpf", 0, 0, "6=File: y.xpf"},
      {"bare name", {0, 0, 0, 0, 0}, "plain.xpf", 0, 0, "6=File: plain.xpf"},
      {"print jobs", {0, 0, 0, 0, 0}, "", 2, 0, "7=2"},
      {"waiting output", {0, 0, 0, 0, 0}, "", 0, 3, "2=3"},
      {"indexed image", {1, 3, 12, 0, 0}, "", 0, 0, "3=2:1|1=12|4=4/1"},
      {"indexed with colourways", {1, 3, 12, 0, 5}, "", 0, 0, "3=2:1|1=12 x 5|4=4/1"},
      {"indexed, 65536 colours", {1, 3, 65536, 0, 0}, "", 0, 0, "3=2:1|1=65536|4=4/1"},
      {"indexed, too many colours", {1, 3, 65537, 0, 0}, "", 0, 0, "3=2:1|4=4/1"},
      {"full colour", {1, 4, 5, 0, 0}, "", 0, 0, "3=2:1|4=4/1"},
      {"greys", {1, 2, 5, 0, 0}, "", 0, 0, "3=2:1|4=4/1"},
      {"CMYK", {2, 5, 4, 0, 0}, "", 0, 0, "3=2:1|1=4|4=4/1"},
      {"layered counts layers", {2, 6, 300, 7, 2}, "", 0, 0, "3=2:1|1=7 x 2|4=4/1"},
      {"everything", {2, 6, 300, 7, 0}, "/d/e.xpf", 1, 9, "3=2:1|1=7|4=4/1|2=9|7=1|6=File: e.xpf"},
  };
  // These values give "3=2:1" and "4=4/1" in the rows with a non-zero image state; rows with state
  // 0 show neither, although the values stay set.
  Gl.magnification = 2;
  Gl.reduction = 1;
  Gl.undo_steps = 4;
  Gl.redo_steps = 1;
  for (const Case& c : cases) {
    Apply(c.image);
    std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", c.path);
    // Eight places exceed the six fields of the fullest row, so no expected field is lost for want
    // of room.
    StatusField fields[8];
    // The colour text depends on the type: type 3 gives ncolors up to 65536 and no field at 65537,
    // while type 6 gives the layer count, so 300 colours in 7 layers with 2 colourways read "7 x
    // 2".
    const int n = SB_Fields(fields, 8, c.jobs, c.waiting);
    std::string got;
    for (int i = 0; i < n; ++i) {
      if (i) got += "|";
      got += std::to_string(fields[i].kind) + "=" + fields[i].text;
      // Clickable exactly where a handler exists; icons by kind.
      const int k = fields[i].kind;
      EXPECT_EQ(fields[i].clickable, k == SB_PRINT || k == SB_OUTPUT || k == SB_UNDO) << c.what;
      // Apart from the file and colour fields, the icon number equals the kind number, so the two
      // sets must be renumbered together.
      const int icon = k == SB_FILE ? SB_ICON_NONE : k == SB_COLORS ? SB_ICON_DOTS : k;
      EXPECT_EQ(fields[i].icon, icon) << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
  Apply({0, 0, 0, 0, 0});
  Gl.image_path[0] = 0;
}

TEST(StatusFields, AtMostTheRoomGiven) {
  Apply({2, 6, 300, 7, 0});
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "/d/e.xpf");
  StatusField fields[2];
  // The result is the number of fields written, not the number that apply; filling starts from the
  // right, so zoom and colours are kept.
  EXPECT_EQ(SB_Fields(fields, 2, 1, 1), 2);
  EXPECT_EQ(fields[0].kind, SB_ZOOM);
  EXPECT_EQ(fields[1].kind, SB_COLORS);
  EXPECT_EQ(SB_Fields(fields, 0, 1, 1), 0);
  EXPECT_EQ(SB_Fields(nullptr, 2, 1, 1), 0);
  Apply({0, 0, 0, 0, 0});
  Gl.image_path[0] = 0;
}

TEST(StatusFields, LongPathIsCutToTheField) {
  Apply({0, 0, 0, 0, 0});
  // Without a separator the whole path is the file name, here the longest that fits beside its
  // terminator.
  std::string name(sizeof Gl.image_path - 1, 'n');
  std::snprintf(Gl.image_path, sizeof Gl.image_path, "%s", name.c_str());
  StatusField f;
  ASSERT_EQ(SB_Fields(&f, 1, 0, 0), 1);
  EXPECT_LT(std::string(f.text).size(), sizeof f.text);
  Gl.image_path[0] = 0;
}

TEST(StatusFields, TickRedrawsOnlyOnAChange) {
  // Clears the remembered counts, so the first step (0, 0) is no change whatever ran before.
  SB_Reset();
  struct Step {
    int waiting, jobs, redraw;
  } steps[] = {{0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1, 2, 1}, {1, 2, 0}, {0, 0, 1}, {0, 0, 0}};
  for (const Step& s : steps) {
    // SB_Tick takes waiting before jobs, the reverse of SB_Fields. Each step is compared with the
    // one before it, so the order of the table matters.
    EXPECT_EQ(SB_Tick(s.waiting, s.jobs), s.redraw) << s.waiting << " " << s.jobs;
    EXPECT_EQ(SB_nsep, s.waiting);
    EXPECT_EQ(SB_njobs, s.jobs);
  }
}

TEST(StatusFields, CountsWaitingRequestsOnly) {
  const std::string spool = testsupport::Root() + "/spool";
  ASSERT_EQ(::mkdir(spool.c_str(), 0700), 0);
  std::snprintf(SPOOL_DIRECTORY, SHELL_FOLDER_SIZE, "%s", spool.c_str());
  EXPECT_EQ(SB_CountWaiting(), 0);
  // Two names match exactly; "e.ZKO" makes a third only if case is ignored, hence the range of 2
  // to 3 below. The files stay empty, so a request counts without any content.
  for (const char* name : {"a.zko", "b.zko", "c.zkx", "d.zko.tmp", "e.ZKO"}) {
    FILE* f = std::fopen((spool + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  ASSERT_EQ(::mkdir((spool + "/folder.zko").c_str(), 0700), 0);
  const int n = SB_CountWaiting();
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 3) << "only files named *.zko (the match may ignore case)";
  // A folder that does not exist counts as no requests, as does an empty path.
  std::snprintf(SPOOL_DIRECTORY, SHELL_FOLDER_SIZE, "%s", (spool + "/none").c_str());
  EXPECT_EQ(SB_CountWaiting(), 0);
  SPOOL_DIRECTORY[0] = 0;
  EXPECT_EQ(SB_CountWaiting(), 0);
}

}  // namespace
