// The new-image dialog through the toolkit (headless backend), driven by
// queued events: a unit switch keeps the numbers and reads them in the new
// unit; OK hands the values over; the secondary button cancels.
#include <gtest/gtest.h>

#include "design/files/newimage.h"
#include "design/shell/shell.h"
#include "toolkit/xw.h"

namespace {

TEST(NewImageDialog, UnitSwitchThenOkAndCancel) {
  XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
  Cfg.units_system = 0;
  Cfg.unit_in_system = 0;
  NewImageState s;
  NI_Defaults(&s);
  XwSendEvent(nullptr, XE_CONTROL, 306, 0, 0);  // size unit: pixels -> millimetres
  XwSendEvent(nullptr, XE_CONTROL, 185, 0, 0);  // OK
  ASSERT_EQ(NewImageDialogToolkit(&s), 1);
  EXPECT_EQ(s.size_unit, 2);
  int w = 0, h = 0;
  NI_PixelSize(&s, &w, &h);
  EXPECT_EQ(w, 10000);
  EXPECT_EQ(h, 6400);
  EXPECT_EQ(s.kind, NI_FULLCOLOR);

  NI_Defaults(&s);
  XwSendEvent(nullptr, XE_PRESS2, 0, 0, 0);
  EXPECT_EQ(NewImageDialogToolkit(&s), 0);
  XwEndSession();
}

}  // namespace
