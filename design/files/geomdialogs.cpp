// Rules of the rotate, resize, repeat and circular distortion dialogs, and the
// whole-image commands that run them (the dialogs themselves belong to the
// interface part, which installs them).
#include "design/files/geomdialogs.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "design/areas/areas.h"
#include "design/drawing/drawing.h"
#include "design/files/files.h"
#include "design/files/files_services.h"
#include "design/shell/shell.h"
#include "design/shell/view.h"

// Turns typed, listed and clicked input into pixel sizes, shifts and angles held in small state
// records, then hands accepted values to the operations on the image or the active area. A command
// such as Resize fills a record, passes it to a dialog through a function pointer and goes on only
// when that returns nonzero; the rule functions change the record in between. Without an active
// area, Rotate, Resize, Repeat and Mirror merely select their function number, and open their
// dialog on a call made while that function is current. The rotation, the repeat tile and the
// units outlive a run, until GEOM_Reset.
RotateState Rotate_State;
int (*Rotate_Dialog)(RotateState*) = nullptr;
int (*Resize_Dialog)(ResizeState*) = nullptr;
int (*Repeat_Dialog)(RepeatState*, bool) = nullptr;
int (*Mirror_Picker)(int*) = nullptr;

namespace {

constexpr double kDegreesPerRadian = 57.2957795132;
// Units last used in the resize and repeat dialogs. They are stored back even when the dialog is
// closed without OK.
int resize_unit = 0, repeat_unit = 0;

// Drops the fraction (66.67 gives 66). The test is written negated so that NaN fails it too: NaN
// and values outside int give 0, where a plain cast would be undefined.
int Trunc(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<int>(std::trunc(v));
}

}  // namespace

void GEOM_Reset() {
  Rotate_State = RotateState{};
  MakeRepeat_State = MakeRepeatState{};
  MakeRepeat_Preview(4);
  MakeRepeat_Raso_x = MakeRepeat_Raso_y = MakeRepeat_Raso_sx = 0;
  MakeRepeat_Raso_vx = MakeRepeat_Raso_vy = 0;
  for (VertexRec& v : stepXY_vertex) v = VertexRec{};
  resize_unit = repeat_unit = 0;
  CDradius = 0;
  CDnum = 1;
  CDangle = 90.0;
  InsDelMode = 0;
}

// ---------------------------------------------------------------------------
// Rotate

int RotateOkEnabled(const RotateState& s) { return !(s.angle == 0.0); }

void RotatePicked(RotateState* s, int k) {
  static constexpr double kList[6] = {15, 30, 45, 90, 180, 270};
  if (k >= 0 && k < 6) s->angle = std::fmod(kList[k], 360.0);
}

void RotateTyped(RotateState* s, const char* text) { s->angle = std::atof(text); }

// cc_wise 1 flips the sign, so a typed 90 becomes about -1.571.
double RotateRadians(const RotateState& s) { return (s.cc_wise == 1 ? -s.angle : s.angle) / kDegreesPerRadian; }

// Takes the size of the angle from the law of cosines and its direction separately from the
// bearings of the two rays, because acos alone cannot tell which way the turn goes.
int RotateMeasure(const VertexRec* points, int n, double* angle, int* direction) {
  if (n < 2) return 0;
  const VertexRec p0 = points[0], p1 = points[1];
  VertexRec p2 = n >= 3 ? points[2] : VertexRec{};
  if (n == 2) {
    // With two points the third is p1 dropped onto the nearer axis through p0. From (0, 0) and
    // (10, 3) it becomes (10, 0), and the measured angle is about 16.7 degrees.
    const int dx = std::abs(p0.x - p1.x), dy = std::abs(p0.y - p1.y);
    p2 = dx >= dy ? VertexRec{p1.x, p0.y, 0, 0} : VertexRec{p0.x, p1.y, 0, 0};
  }
  auto sq = [](const VertexRec& a, const VertexRec& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
  };
  // Squared lengths: d1 and d3 are the rays from p0, d2 is the side opposite the angle.
  const double d1 = sq(p0, p1), d2 = sq(p1, p2), d3 = sq(p0, p2);
  if (d1 == 0 || d3 == 0) return 0;  // a ray of no length has no direction
  double c = (d1 + d3 - d2) / (2 * std::sqrt(d1 * d3));
  // Rounding can push the cosine of nearly parallel rays just past 1 or -1, where acos would
  // return NaN.
  c = std::fmax(-1.0, std::fmin(1.0, c));
  // Bearing of a ray from p0: 0 towards growing y, positive towards smaller x, negative towards
  // larger x, and -pi towards smaller y.
  auto alpha = [&](const VertexRec& p) {
    if (p.y == p0.y) return p.x < p0.x ? M_PI / 2 : -M_PI / 2;
    return std::atan2(-static_cast<double>(p.x - p0.x), static_cast<double>(p.y - p0.y));
  };
  const double a1 = alpha(p1), a2 = alpha(p2);
  int dir = 0;
  // The direction is 1 when the shorter turn from the first ray to the second lowers the bearing.
  // Bearings of equal sign compare directly; with opposite signs the difference is held against pi
  // to see whether the short way crosses 0 or the jump at pi. Exactly opposite rays give 0.
  if ((a1 >= 0 && a2 >= 0) || (a1 < 0 && a2 < 0)) dir = a1 > a2;
  else if (a1 >= 0 && a2 < 0) dir = a1 - a2 < M_PI;
  else dir = a1 - a2 < -M_PI;
  *angle = std::acos(c) * 57.29577951308232;
  *direction = dir;
  return 1;
}

int Rotate3P(double* angle, int* direction) {
  VertexRec p[3] = {};
  Overlay(3);
  ZK_SetCursor(1077);
  int n = 0;
  // Code 771 accepts a point and the third one ends the loop; 772 and 1030 end it early with the
  // points placed so far. 1031 only redraws the area and keeps the points. Ending after two points
  // measures against the nearer axis, and after fewer RotateMeasure returns 0.
  for (;;) {
    const int r = GetVertex(p, n, 1, nullptr, 3);
    if (r == 771) {
      if (++n == 3) break;
    } else if (r == 772 || r == 1030) {
      break;
    } else if (r == 1031) {
      Area_refresh(1);
    }
  }
  // Cursor and overlay are put back on both ways out of the loop, before measuring.
  ZK_SetCursor(2048);
  Overlay(4);
  DisplayImage(8);
  Area_refresh(1);
  return RotateMeasure(p, n, angle, direction);
}

void Rotate() {
  if (Active_area < 0 && GetFunction() != 58) {
    SetFunction(58, 1);
    return;
  }
  if (!Rotate_Dialog || !Rotate_Dialog(&Rotate_State)) return;
  const double radians = RotateRadians(Rotate_State);
  if (Active_area >= 0) Rotate_Area(radians);
  else Rotate_Image(radians);
}

// ---------------------------------------------------------------------------
// Resize

void ResizeInit(ResizeState* s, int width, int height, int unit) {
  *s = ResizeState{};
  s->old_width = s->new_width = width;
  s->old_height = s->new_height = height;
  s->unit = unit;
}

int ResizeOkEnabled(const ResizeState& s) {
  return s.new_width >= 1 && s.new_height >= 1 && (s.new_width != s.old_width || s.new_height != s.old_height);
}

namespace {
// Height from width in the old proportions: 300 x 200 with a new width of 100 gives 66. The
// product is formed in double, so large sizes cannot overflow int, and an old width of 0 leaves
// the height alone.
void FollowWidth(ResizeState* s) {
  if (s->keep && s->old_width > 0)
    s->new_height = Trunc(static_cast<double>(s->old_height) * s->new_width / s->old_width);
}
void FollowHeight(ResizeState* s) {
  if (s->keep && s->old_height > 0)
    s->new_width = Trunc(static_cast<double>(s->old_width) * s->new_height / s->old_height);
}
}  // namespace

// The edited side is stored first, since the linked side is computed from it. Percentages refer to
// the old size, not the current one: 50 in field 444 on 300 x 200 gives 150 x 100, however often
// it is entered. Text that is no number counts as 0 percent, which ResizeOkEnabled then refuses.
void ResizeTyped(ResizeState* s, int id, const char* text) {
  switch (id) {
    case 368: s->new_width = strtopixel(text, s->unit), FollowWidth(s); break;
    case 369: s->new_height = strtopixel(text, s->unit), FollowHeight(s); break;
    case 444: s->new_width = Trunc(s->old_width * std::atof(text) / 100.0), FollowWidth(s); break;
    case 445: s->new_height = Trunc(s->old_height * std::atof(text) / 100.0), FollowHeight(s); break;
    default: break;
  }
}

// Linking again lets the width win and recomputes the height; unlinking leaves both sizes as they
// are.
void ResizeKeep(ResizeState* s, bool on) {
  s->keep = on;
  if (on) FollowWidth(s);
}

void Resize() {
  ImageRec* area = Active_area >= 0 ? GetActiveArea() : nullptr;
  if (!area && GetFunction() != 59) {
    SetFunction(59, 1);
    return;
  }
  const ImageRec* target = area ? area : &Image;
  resize_unit = set_default_unit(resize_unit);
  ResizeState s;
  ResizeInit(&s, target->width, target->height, resize_unit);
  const int ok = Resize_Dialog && Resize_Dialog(&s);
  resize_unit = s.unit;
  // The OK rule is checked again here, so an unchanged or empty size never reaches the resize,
  // whatever the dialog returned. Both resize calls take the height before the width.
  if (!ok || !ResizeOkEnabled(s)) return;
  if (area) Resize_Area(s.new_height, s.new_width);
  else Resize_Image(s.new_height, s.new_width);
}

// ---------------------------------------------------------------------------
// Repeat

void RepeatInit(RepeatState* s, const ImageRec* t, int unit) {
  *s = RepeatState{};
  s->tile_width = s->new_width = t->width;
  s->tile_height = s->new_height = t->height;
  // The stored repeat extent is taken over only when it exceeds the tile in both directions;
  // otherwise the dialog starts at a single tile.
  if (t->repeat_width > t->width && t->repeat_height > t->height) {
    s->new_width = t->repeat_width;
    s->new_height = t->repeat_height;
  }
  s->brick = t->brick_shift;
  s->drop = t->drop_shift;
  s->unit = unit;
}

// A size of 0 passes the remainder test and stays; RepeatOkEnabled rejects it later as smaller
// than the tile.
void RepeatRefresh(RepeatState* s) {
  if (!s->mask) return;
  if (s->tile_width > 0 && s->new_width % s->tile_width != 0) s->new_width = s->tile_width;
  if (s->tile_height > 0 && s->new_height % s->tile_height != 0) s->new_height = s->tile_height;
}

int RepeatOkEnabled(const RepeatState& s) {
  if (s.tile_width < 1 || s.tile_height < 1) return 0;
  if (s.new_width < s.tile_width || s.new_height < s.tile_height) return 0;
  if (s.mask && (s.new_width % s.tile_width != 0 || s.new_height % s.tile_height != 0)) return 0;
  return 1;
}

// Entry k stands for 1/(k + 1) of the tile, rounded down: k = 2 on a width of 100 gives 33. The
// modulo turns the whole tile of entry 0 into no shift.
void RepeatPicked(RepeatState* s, int id, int k) {
  if (k < 0 || k > 4 || s->tile_width < 1 || s->tile_height < 1) return;
  if (id == 437) {
    s->brick = (s->tile_width / (k + 1)) % s->tile_width;
    s->drop = 0;
  } else if (id == 438) {
    s->drop = (s->tile_height / (k + 1)) % s->tile_height;
    s->brick = 0;
  }
}

void RepeatTyped(RepeatState* s, int id, const char* text) {
  if (s->tile_width < 1 || s->tile_height < 1) return;
  switch (id) {
    case 368: s->new_width = strtopixel(text, s->unit); break;
    case 369: s->new_height = strtopixel(text, s->unit); break;
    // Shifts are reduced to less than a tile: 130 on a tile 100 wide becomes 30.
    case 437: s->brick = strtopixel(text, s->unit) % s->tile_width, s->drop = 0; break;
    case 438: s->drop = strtopixel(text, s->unit) % s->tile_height, s->brick = 0; break;
    case 439:
      // The repeat count may be fractional: 2.5 on a tile of 100 gives 250. With the mask option
      // the other side returns to one tile.
      s->new_width = Trunc(std::atof(text) * s->tile_width);
      if (s->mask) s->new_height = s->tile_height;
      break;
    case 440:
      s->new_height = Trunc(std::atof(text) * s->tile_height);
      if (s->mask) s->new_width = s->tile_width;
      break;
    default: break;
  }
}

void Repeat() {
  ImageRec* area = Active_area >= 0 ? GetActiveArea() : nullptr;
  if (!area && GetFunction() != 57) {
    SetFunction(57, 1);
    return;
  }
  const ImageRec* target = area ? area : &Image;
  repeat_unit = set_default_unit(repeat_unit);
  RepeatState s;
  RepeatInit(&s, target, repeat_unit);
  const int ok = Repeat_Dialog && Repeat_Dialog(&s, Image.mask_mode != 0);
  repeat_unit = s.unit;
  if (!ok || !RepeatOkEnabled(s)) return;
  // The area call takes the complement of each shift, the image call the shift itself: a drop of
  // 30 on a tile 100 high is passed as 70. The outer modulo keeps a drop of 0 at 0 instead of 100.
  // RepeatOkEnabled has already ruled out a tile size of 0, which would divide by zero.
  if (area)
    Repeat_Area(s.new_height, s.new_width, (s.tile_height - s.drop) % s.tile_height,
                (s.tile_width - s.brick) % s.tile_width, s.mask);
  else
    Repeat_Image(s.new_height, s.new_width, s.drop, s.brick, s.mask);
}

// ---------------------------------------------------------------------------
// Mirror

void Mirror() {
  ImageRec* area = Active_area >= 0 ? GetActiveArea() : nullptr;
  if (!area && GetFunction() != 60) {
    SetFunction(60, 1);
    return;
  }
  // The duplicate option is remembered between runs; GEOM_Reset does not touch it.
  static int duplicate = 0;
  const int mode = Mirror_Picker ? Mirror_Picker(&duplicate) : 0;
  if (mode <= 0) return;
  if (area) Mirror_Area(mode);
  else Mirror_Image(mode);
}

// ---------------------------------------------------------------------------
// Circular distortion

int CircularOkEnabled(int radius, int number, double angle) {
  if (radius < 1 || number < 1) return 0;
  if (number == 1) return angle > 0 && angle <= 180.0;
  return angle == 90.0 || angle == 180.0 || angle == 360.0;
}

// ---------------------------------------------------------------------------
// Repeat settings

int (*SetupRepeat_Dialog)() = nullptr;
int (*Trim_Chooser)(int, int) = nullptr;

// Changes the record directly, with no OK step in between. The size check comes first because both
// sides serve as divisors for the shifts.
void SetupRepeatTyped(ImageRec* rec, int id, const char* text, int unit) {
  if (rec->width < 1 || rec->height < 1) return;
  const int v = strtopixel(text, unit);
  switch (id) {
    case 447: rec->repeat_width = v ? v : rec->width; break;
    case 448: rec->repeat_height = v ? v : rec->height; break;
    case 437: rec->brick_shift = v % rec->width, rec->drop_shift = 0; break;
    case 438: rec->drop_shift = v % rec->height, rec->brick_shift = 0; break;
    default: break;
  }
}

void SetupRepeatPicked(ImageRec* rec, int id, int k) {
  if (rec->width < 1 || rec->height < 1 || k < 0 || k > 4) return;
  if (id == 437) {
    rec->brick_shift = (rec->width / (k + 1)) % rec->width;
    rec->drop_shift = 0;
  } else if (id == 438) {
    rec->drop_shift = (rec->height / (k + 1)) % rec->height;
    rec->brick_shift = 0;
  }
}

// repeat_view is 0 for off, 1 for the repeat view and 2 for the view with its extent. Ticking 431
// therefore also turns the view on, and unticking it falls back to 1 only if the view was on.
// Either change of 430 drops the extent.
void SetupRepeatChecked(ImageRec* rec, int id, int checked) {
  if (id == 430) rec->repeat_view = checked ? 1 : 0;
  else if (id == 431) rec->repeat_view = checked ? 2 : (rec->repeat_view ? 1 : 0);
}

void SetupRepeat() {
  if (SetupRepeat_Dialog) SetupRepeat_Dialog();
}

void Cut_Trim() {
  VertexRec p[2] = {};
  Overlay(3);
  ZK_SetCursor(1461);
  int r;
  // Any other code asks again for the same point.
  do r = GetVertex(p, 0, 1, nullptr, 2);
  while (r != 771 && r != 772 && r != 1030);
  ZK_SetCursor(2048);
  Overlay(4);
  if (r != 771) return;
  int px = p[0].x, py = p[0].y;
  // The point is adjusted in place before the chooser sees it, so the chooser and the cut work
  // from the same coordinates.
  GetRepeatXY(&px, &py);
  const int cell = Trim_Chooser ? Trim_Chooser(px, py) : 0;
  if (cell > 0) Cut_TrimAt(cell, px, py);
}

// ---------------------------------------------------------------------------
// Repeat-tile tool

MakeRepeatState MakeRepeat_State;
int (*MakeRepeat_Tool)(MakeRepeatState*) = nullptr;

namespace {
// Must follow every direct change of a shift, because later tile sizes derive their shifts from
// these ratios. A side of 0 gives ratio 0.
void Ratios(MakeRepeatState* s) {
  s->Ratiox = s->Szx > 0 ? static_cast<double>(s->Stepx) / s->Szx : 0;
  s->Ratioy = s->Szy > 0 ? static_cast<double>(s->Stepy) / s->Szy : 0;
}
}  // namespace

void MakeRepeatInit(MakeRepeatState* s, const ImageRec* rec) {
  s->Szx = rec->width;
  s->Szy = rec->height;
  s->Stepx = rec->brick_shift;
  s->Stepy = rec->drop_shift;
  Ratios(s);
}

// Both corners belong to the tile, so x from 10 to 19 is 10 wide. Corners in reverse order are
// ignored. Shifts come from the stored ratios rather than the previous shift, so truncation does
// not add up: 50 of 200 shrinks to 2 of 10 and returns to 50 at 200.
void MakeRepeatRect(MakeRepeatState* s, int x0, int y0, int x1, int y1) {
  const int w = x1 - x0 + 1, h = y1 - y0 + 1;
  if (w < 1 || h < 1) return;
  s->Szx = w;
  s->Stepx = Trunc(s->Szx * s->Ratiox);
  s->Szy = h;
  s->Stepy = Trunc(s->Szy * s->Ratioy);
}

void MakeRepeatTyped(MakeRepeatState* s, int id, const char* text, int unit) {
  if (id == 368 || id == 369) {
    const int v = strtopixel(text, unit);
    if (v < 1) return;  // a tile of no size folds nothing
    if (id == 368) s->Szx = v, s->Stepx = Trunc(s->Szx * s->Ratiox);
    else s->Szy = v, s->Stepy = Trunc(s->Szy * s->Ratioy);
    return;
  }
  if (id != 437 && id != 438) return;
  const bool brick = id == 437;
  // Only the number after the slash is read: "1/3" on a side of 100 gives 33, and "1/1" wraps to
  // 0. The early returns leave both shifts untouched.
  if (const char* slash = std::strchr(text, '/')) {
    const int n = std::atoi(slash + 1);
    if (n == 0) return;
    const int size = brick ? s->Szx : s->Szy;
    if (size < 1) return;
    (brick ? s->Stepx : s->Stepy) = (size / n) % size;
  } else {
    (brick ? s->Stepx : s->Stepy) = strtopixel(text, unit);
  }
  (brick ? s->Stepy : s->Stepx) = 0;
  // Without this the next change of size would bring back the shifts from before the entry.
  Ratios(s);
}

void MakeRepeat() {
  if (Image.width < 1 || Image.height < 1 || !MakeRepeat_Tool) return;
  MakeRepeatInit(&MakeRepeat_State, &Image);
  if (MakeRepeat_Tool(&MakeRepeat_State)) {
    const MakeRepeatState& s = MakeRepeat_State;
    ClearCanvas(1);
    // The tile's repeat extent is set to three tiles each way.
    create_repeat(s.Szx, s.Szy, s.Stepx, s.Stepy, 3 * s.Szx, 3 * s.Szy);
  }
}
