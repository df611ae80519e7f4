// The splash window: the logo centred on the screen until its 5-second timer,
// a click or a close.
#include <cstring>

#include "design/shell/shell_internal.h"
#include "design/shell/shell.h"
#include "design/shell/shellui_toolkit.h"
#include "toolkit/xw.h"

// Shows a picture in its own window and takes it down again, driven through the single callback
// Logo. Op 3 reads the picture, copies it into logo_img and opens the window; op 4, a press, a
// close or the timer removes both. Logo_Wid and logo_img are set and cleared as a pair, so a
// repeated create or remove does nothing.
XwWindow* Logo_Wid = nullptr;

namespace {

XwImage* logo_img = nullptr;
constexpr int kLogoTimer = 85;

void LogoDraw() {
  if (!Logo_Wid || !logo_img) return;
  XwPush(Logo_Wid);
  XwPutImage(0, 0, 0, 0, Logo_Wid->width, Logo_Wid->height, logo_img);
  XwFlush();
  XwPop();
}

void LogoRemove() {
  if (Logo_Wid) {
    XwTimer(Logo_Wid, kLogoTimer, 0);
    XwDestroy(Logo_Wid);
  }
  Logo_Wid = nullptr;
  if (logo_img) XwFreeImage(logo_img);
  logo_img = nullptr;
}

void LogoCreate() {
  if (Logo_Wid) return;
  LogoPicture picture;
  if (!SH_ReadLogo(&picture)) return;
  logo_img = XwAllocImage(picture.width, picture.height);
  if (!logo_img) {
    SH_FreeLogo(&picture);
    return;
  }
  // Copies width x height 32-bit pixels in one block, so the image must hold its rows without
  // padding.
  std::memcpy(logo_img, picture.pixels,
              sizeof(uint32_t) * static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  const int width = picture.width, height = picture.height;
  SH_FreeLogo(&picture);
  // Centring example: a 600-wide picture on a 1920-wide screen starts at (1920 - 600) / 2 = 660.
  Logo_Wid = XwCreate(-249, (XW_SCREENX - width) / 2, (XW_SCREENY - height) / 2, width, height, Logo);
  if (!Logo_Wid) {
    XwFreeImage(logo_img);
    logo_img = nullptr;
    return;
  }
  XwTimer(Logo_Wid, kLogoTimer, 5000);
  XwShow(Logo_Wid, 1);
  LogoDraw();
}

}  // namespace

int Logo(int op) {
  switch (op) {
    case 3: LogoCreate(); break;
    case 4: case XE_PRESS1: case XE_CLOSE: case XE_TIMER: LogoRemove(); break;
    case 5: case 6: LogoDraw(); break;
    case XE_EXPOSE:
      if (Inp.detail == 0) LogoDraw();
      break;
  }
  Inp.type = 0;
  return 0;
}
