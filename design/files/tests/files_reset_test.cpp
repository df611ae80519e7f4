// The files module's reset against the state the program started with: each
// piece of state is changed, FILES_Reset runs, and the piece is compared with
// a copy taken before main.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/fman_internal.h"
#include "design/files/geomdialogs.h"
#include "design/files/import_internal.h"

namespace {

// Checks FILES_Reset piece by piece: a case changes its state, proves that the change shows,
// resets, and proves that the start is back. Records are compared as raw bytes through Bytes,
// padding included, which suits plain data but not members that own memory. The start copies are
// constants of this unit, and the cases run in order on the same global state.
template <typename T>
std::vector<unsigned char> Bytes(const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  return {p, p + sizeof value};
}

const std::vector<unsigned char> kStartRotate = Bytes(Rotate_State);
const std::vector<unsigned char> kStartRepeat = Bytes(MakeRepeat_State);
const std::vector<unsigned char> kStartVertices = Bytes(stepXY_vertex);
const int kStartRadius = CDradius, kStartNumber = CDnum;
const double kStartAngle = CDangle;

struct ResetCase {
  const char* piece;
  std::function<void()> change;
  std::function<bool()> at_start;
};

TEST(FilesReset, BringsEachPieceBackToItsStartUpState) {
  const std::vector<ResetCase> cases = {
      {"dialog folders",
       [] {
         std::strcpy(ZK_OpenFolder, "/tmp/a");
         std::strcpy(ZK_SaveFolder, "/tmp/b");
       },
       [] { return !ZK_OpenFolder[0] && !ZK_SaveFolder[0]; }},
      {"imported name", [] { std::strcpy(ZK_ImportedName, "scan.tif"); }, [] { return !ZK_ImportedName[0]; }},
      {"rotation", [] { Rotate_State.angle = 45; }, [] { return Bytes(Rotate_State) == kStartRotate; }},
      {"repeat tile",
       [] {
         // One case covers three separate variables, so a reset that forgets one of them fails it.
         // The offset is compared with 0 and the other two with their start copies.
         MakeRepeat_State.Szx = 40;
         MakeRepeat_Raso_vx = 7;
         stepXY_vertex[2].x = 9;
       },
       [] {
         return Bytes(MakeRepeat_State) == kStartRepeat && MakeRepeat_Raso_vx == 0 &&
                Bytes(stepXY_vertex) == kStartVertices;
       }},
      {"circular distortion",
       [] {
         CDradius = 80;
         CDnum = 4;
         CDangle = 180;
       },
       [] { return CDradius == kStartRadius && CDnum == kStartNumber && CDangle == kStartAngle; }},
      {"band mode", [] { InsDelMode = 2; }, [] { return InsDelMode == 0; }},
      {"file manager",
       [] {
         // FM is checked by its fields, because the bytes of a string object such as cwd do not
         // tell its text.
         FM.cwd = "/tmp";
         FM.sort_reverse = 1;
       },
       [] { return FM.cwd.empty() && FM.sort_reverse == 0; }},
  };
  for (const ResetCase& c : cases) {
    c.change();
    // Without this check a change that had no effect would let the case pass even if FILES_Reset
    // did nothing.
    EXPECT_FALSE(c.at_start()) << c.piece;
    FILES_Reset();
    EXPECT_TRUE(c.at_start()) << c.piece;
  }
}

}  // namespace
