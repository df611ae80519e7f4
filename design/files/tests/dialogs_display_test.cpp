// Every dialog of the file and whole-image commands opened on a display: each
// control it makes is shown, and enabled unless its rules say otherwise (read
// back from the toolkit's records), and the dialog ends by its OK and by its
// cancel way.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "design/files/geomdialogs.h"
#include "design/files/geomdialogs_toolkit.h"
#include "design/files/newimage.h"
#include "design/files/tests/geom_fixture.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

namespace {

using namespace geomtest;

std::function<void(XwWindow*)> on_open;
void Opened(XwWindow* w) {
  if (on_open) on_open(w);
}

bool IsControl(const XwWindow* c) { return c && c->kind >= XW_KIND_BUTTON && c->kind <= XW_KIND_LIST; }

// A dialog, how it is opened, what its rules hide or disable, and how it
// ends. ok_id 0: Return in field return_id stands for OK.
struct DialogCase {
  const char* name;
  std::function<int()> open;
  std::set<int> hidden, disabled;
  int ok_id, return_id;
  const char* typed;  // the text typed before Return
  int ok_result, cancel_result;  // ok_result -1: any size above 0
};

class Dialogs : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    XwSession("Main", "Velmora III 9.84", 1, 0, nullptr);
    recorder::SetMainWindow(false);
    GeomDialogOpened = Opened;
    Make(kForms[0], 40, 30);
  }
  void TearDown() override {
    on_open = nullptr;
    GeomDialogOpened = nullptr;
    if (std::getenv("DISPLAY")) XwEndSession();
  }
};

TEST_F(Dialogs, EveryControlShownAndEnabledAndBothWaysOut) {
  NewImageState new_image;
  RotateState rotate;
  ResizeState resize;
  RepeatState repeat;
  int radius = 0, number = 0;
  double angle = 0;
  int duplicate = 0;
  const DialogCase cases[] = {
      {"new image",
       [&] {
         NI_Defaults(&new_image);
         return NewImageDialogToolkit(&new_image);
       },
       {}, {}, 185, 0, nullptr, 1, 0},
      {"rotate",
       [&] {
         rotate = RotateState{90, 0};
         return RotateDialogToolkit(&rotate);
       },
       {}, {}, 185, 0, nullptr, 1, 0},
      {"resize",
       [&] {
         ResizeInit(&resize, 40, 30, 1);
         ResizeTyped(&resize, 368, "20");
         return ResizeDialogToolkit(&resize);
       },
       {}, {}, 185, 0, nullptr, 1, 0},
      {"repeat",
       [&] {
         RepeatInit(&repeat, &Image, 1);
         return RepeatDialogToolkit(&repeat, false);
       },
       {441}, {}, 185, 0, nullptr, 1, 0},  // the mask option only for masked designs
      {"circular distortion",
       [&] {
         radius = 10, number = 4, angle = 90;
         return CircularDialogToolkit(&radius, &number, &angle);
       },
       {}, {}, 185, 0, nullptr, 1, 0},
      {"insert size", [&] { return InsertSizeDialogToolkit("Insert"); }, {}, {}, 0, 310, "5", -1, 0},
      {"repeat settings", [&] { return SetupRepeatDialogToolkit(); }, {}, {}, 0, 0, nullptr, 1, 1},
      {"mirror", [&] { return MirrorPickerToolkit(&duplicate); }, {}, {}, 0, 0, nullptr, 0, 0},
  };
  for (const DialogCase& c : cases) {
    for (const bool ok : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ok ? " OK" : " cancel"));
      int controls = 0;
      on_open = [&](XwWindow* w) {
        for (int i = 0; i < w->nchild; ++i) {
          XwWindow* k = w->children[i];
          if (!IsControl(k)) continue;
          ++controls;
          const bool shown = (k->state & XW_STATE_SHOWN) != 0;
          EXPECT_EQ(shown, !c.hidden.count(k->id)) << "control " << k->id << " kind " << int(k->kind);
          if (shown) {
            EXPECT_EQ(k->enabled != 0, !c.disabled.count(k->id)) << "control " << k->id;
          }
        }
        // The dialog is always ended, so that a failure never leaves it open.
        XwWindow* button = c.ok_id ? XwFind(w, c.ok_id) : nullptr;
        XwWindow* field = c.return_id ? XwFind(w, c.return_id) : nullptr;
        if (ok && button) {
          EXPECT_TRUE(button->enabled && (button->state & XW_STATE_SHOWN)) << "OK can be pressed";
          XwSendEvent(w, XE_CONTROL, c.ok_id, 0, 0);
        } else if (ok && field) {
          XwSetText(field, c.typed);
          XwCtlKey(field, XK_RETURN);
        } else {
          EXPECT_FALSE(ok && (c.ok_id || c.return_id)) << "the dialog has its OK";
          XwSendEvent(w, XE_CLOSE, 0, 0, 0);
        }
      };
      const int result = c.open();
      EXPECT_GT(controls, 0) << "the dialog was opened with its controls";
      if (ok && c.ok_result < 0) {
        EXPECT_GT(result, 0);
      } else {
        EXPECT_EQ(result, ok ? c.ok_result : c.cancel_result);
      }
    }
  }
}

}  // namespace
