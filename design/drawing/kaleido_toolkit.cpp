// The kaleidoscope's window through the toolkit: the tile repeated over the
// client area below a toolbar of two buttons (save, tile size), and the loop
// in which the tile follows the pointer over the main view while the primary
// button is held. The tile itself and its save are the core's (kaleido.*).
// Owns the window, the tile and the client pixels while the window is open.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "design/drawing/drawing_internal.h"
#include "design/drawing/drawing_toolkit.h"
#include "design/drawing/kaleido.h"
#include "design/imagestore/imagestore.h"
#include "design/shell/shell.h"
#include "design/shell/shell_services.h"
#include "msgcat/msgcat.h"
#include "toolkit/xw.h"
#include "toolkit/xwctl.h"

XwWindow* Kal_Wid = nullptr;
void (*DW_KaleidoscopeOpened)(XwWindow* window) = nullptr;

namespace {

constexpr int kSave = 25, kTileSize = 310;
constexpr int kToolbarHeight = 40;  // the toolbar strip over the client area

XwToolbarItem TB_kaleido[] = {
    // Short text buttons stand in for the icons, as on the main toolbar.
    {XTB_KIND(XTB_TEXT) | 24, "Sv", kSave, nullptr},
    {XTB_KIND(XTB_TEXT) | 24, "Sz", kTileSize, nullptr},
    {0, nullptr, 0, nullptr},
};

std::vector<uint32_t> tile;    // 2 dimx x 2 dimy indices of the last preview
std::vector<uint32_t> pixels;  // the client area's colour words
int client_w = 0, client_h = 0;

void Client(int* w, int* h) {
  *w = Kal_Wid ? std::max<int>(Kal_Wid->width, 1) : 1;
  *h = Kal_Wid ? std::max<int>(Kal_Wid->height - kToolbarHeight, 1) : 1;
}

void Put() {
  if (!Kal_Wid || pixels.empty()) return;
  XwPush(Kal_Wid);
  XwPutImageData(0, kToolbarHeight, client_w, client_h, pixels.data());
  XwPop();
  XwFlush();
}

void Render() {
  if (!Kal_Wid || Image.state == IMG_STATE_NONE) return;
  KAL_Render(tile, pixels.data(), client_w, client_h);
  Put();
}

int KalProc(int type) {
  if (!Kal_Wid) return type;
  if (type == 6) {
    Render();
  } else if (type == XE_CONFIGURE) {
    int w, h;
    Client(&w, &h);
    if (w != client_w || h != client_h) {
      client_w = w;
      client_h = h;
      pixels.assign(static_cast<size_t>(w) * h, 0x808080);
    }
    Render();
  } else if (type == XE_EXPOSE) {
    Put();
  }
  return type;
}

void Preview(int x, int y) {
  tile = KAL_Preview(x, y);
  KalProc(6);
}

bool FromWindow(XwWindow* source) { return source && Kal_Wid && (source == Kal_Wid || IsSubWindow(Kal_Wid, source)); }

int KaleidoscopeToolkit(int event) {
  if (event != 3) return KalProc(event);
  if (Kal_Wid) return event;  // open already
  XwWindow* w = XwCreate(-93, 10, 100, 300, 300, KalProc);
  if (!w) return event;
  Kal_Wid = w;
  XwSetTitle(w, MSX[640]);
  XwSetSizes(w, 100, 100, 800, 800, 1, 1);
  XwMove(w, 10, 100, 300, 300);  // the limits alone would let it shrink to the least
  XwSetToolbar(w, TB_kaleido);
  Client(&client_w, &client_h);
  pixels.assign(static_cast<size_t>(client_w) * client_h, 0x808080);
  tile.clear();
  XwShow(w, 1);
  Menu(10);
  ZK_SetCursor(1026);
  if (DW_KaleidoscopeOpened) DW_KaleidoscopeOpened(w);
  for (;;) {
    const int type = XwWaitEvent(0);
    if (type == 0 || (type == XE_CLOSE && Inp.window == w)) break;
    if (type == XE_PRESS1 && Inp.window && Inp.window == Gl.canvas_window) {
      // The tile follows the pointer until the button is released.
      Preview(Inp.x, Inp.y);
      for (;;) {
        const int t = XwWaitEvent(0);
        if (t == 0) break;
        if (Inp.window == Gl.canvas_window) Preview(Inp.x, Inp.y);
        if (t == XE_RELEASE) break;
      }
    } else if (type == 1031) {
      Preview(Inp.x, Inp.y);
    } else if (type == XE_TOOLBAR && FromWindow(Inp.window)) {
      if (Inp.item == kSave) {
        Caleidoscopio_Save(Dx, Dy, 2 * dimx, 2 * dimy);
      } else if (Inp.item == kTileSize) {
        int columns = 0, rows = 0;
        if (SelectLayout(8, 8, 20, 20, &columns, &rows)) KAL_SetTileSize(columns, rows);
      }
    }
  }
  ZK_SetCursor(2048);
  Menu(11);
  tile.clear();
  tile.shrink_to_fit();
  pixels.clear();
  pixels.shrink_to_fit();
  client_w = client_h = 0;
  Kal_Wid = nullptr;
  XwDestroy(w);
  Inp.type = 0;
  return event;
}

}  // namespace

void ZK_InstallKaleidoscope() { DW_KaleidoscopeWindow = KaleidoscopeToolkit; }
