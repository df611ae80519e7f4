// Film mode: the user selects the colours of one film (clicks and regions in
// the image, clicks in the colour table, every used colour), may shape their
// tones with a density curve, previews the film screened with the current
// halftone screen, and saves it screened, grey or flat.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "design/base/globals.h"
#include "design/base/modelevents.h"
#include "design/base/shellinput.h"
#include "design/base/shellui.h"
#include "design/colors/colors.h"
#include "design/files/files.h"
#include "design/imagestore/imagestore.h"
#include "design/separations/dq_internal.h"
#include "design/separations/film_internal.h"
#include "design/separations/separations.h"
#include "msgcat/msgcat.h"
#include "screens/efx.h"
#include "toolkit/xw.h"
#include "zef/zef.h"

// OpenDensity passes DQ_input to the curve editor through a cast, so both structs need the same
// array stride. The size is all that is checked here; the field order has to be kept equal by
// hand.
static_assert(sizeof(DqEntry) == sizeof(CurveInput));

namespace {

// The first three arrive as toolbar items, the last as an event from WaitEvent.
enum : int {
  MF_CMD_ALL = 386,
  MF_CMD_SCREEN = 312,
  MF_CMD_LINEAR = 388,
  MF_EV_SCREEN_CHANGED = 1033,
};

bool AnySelected() {
  const uint8_t* flags = DQ_Flags();
  return std::any_of(flags, flags + DQ_ColorCount(), [](uint8_t f) { return f != 0; });
}

void SelectContext() { SetColormap(static_cast<int>((CMAP_CTX_SELECT + 1u) << 24) | CMAP_REBUILD | CMAP_REDRAW); }

// Bit 0 tells whether a colour is selected, bit 1 whether that item's mode is on, so a running
// preview with a selection sends 3. The linearisation item takes Film.linearize as it is.
void SetItems() {
  if (!DQ_Ui.set_item) return;
  const int some = SomeColorSelected ? 1 : 0;
  DQ_Ui.set_item(DQ_CMD_CLEAR, some);
  DQ_Ui.set_item(DQ_CMD_DONE, some);
  DQ_Ui.set_item(MF_CMD_SCREEN, some + (Gl.film_display ? 2 : 0));
  DQ_Ui.set_item(DQ_CMD_DENSITY, some + (Film.density_open ? 2 : 0));
  DQ_Ui.set_item(MF_CMD_LINEAR, Film.linearize);
}

// The list from the flags: every selected colour in index order with its
// luminance tone, and output equal to the tone.
void ListFromFlags() {
  const uint8_t* flags = DQ_Flags();
  DQ_input.clear();
  for (uint32_t c = 0; c < DQ_ColorCount(); ++c) {
    if (!flags[c]) continue;
    const ColorEntry& e = Image.colors[c];
    DQ_input.push_back({c, DQ_LuminanceTone(e.r, e.g, e.b)});
  }
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
    DQ_output[k] = static_cast<uint8_t>(std::clamp(DQ_input[k].tone, 0, 255));
}

// Needs DQ_input and DQ_output in step, entry k of one belonging to entry k of the other.
// Everything goes back to 255 first, which drops colours no longer selected; an output of 200 then
// becomes grey 55.
void GreyFromList() {
  std::fill(Film.grey.begin(), Film.grey.end(), uint8_t{255});
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
    if (DQ_input[k].color < Film.grey.size()) Film.grey[DQ_input[k].color] = static_cast<uint8_t>(255 - DQ_output[k]);
}

// -1 marks a colour without a tone, which is why the table is int16_t.
void DefQuadFromList() {
  if (!Cmap_DefQuad) return;
  std::fill_n(Cmap_DefQuad, DQ_ColorCount(), int16_t{-1});
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
    if (DQ_input[k].color < DQ_ColorCount()) Cmap_DefQuad[DQ_input[k].color] = DQ_output[k];
}

void PreviewOff() {
  if (!Gl.film_display) return;
  Gl.film_display = 0;
  UpdateDisplay(1);
}

void CloseDensity() {
  if (!Film.density_open) return;
  Film.density_open = 0;
  CC_Main(4);
  SelectContext();
  CurrentColor(2, 0);
}

void OpenDensity() {
  ListFromFlags();
  DQ_SortList();
  // ListFromFlags filled the outputs in index order and the sort may have moved the entries, so
  // they are derived again. If tones 200 and 50 change places, the outputs must become 50 and 200.
  for (size_t k = 0; k < DQ_input.size() && k < DQ_output.size(); ++k)
    DQ_output[k] = static_cast<uint8_t>(std::clamp(DQ_input[k].tone, 0, 255));
  CC_ResetLinear();
  CC_SetData(reinterpret_cast<const CurveInput*>(DQ_input.data()), static_cast<int>(DQ_input.size()), DQ_output.data());
  CC_SetOptions(0x21);
  CC_SetTitle(MSX[553]);
  Film.density_open = CC_Main(3) ? 1 : 0;
  DefQuadFromList();
  SetColormap(static_cast<int>((CMAP_CTX_DEFQUAD + 1u) << 24) | CMAP_REBUILD | CMAP_REDRAW);
  CurrentColor(2, 1);
}

}  // namespace

// The film writers return 0 on success, hence the comparisons; a cancelled dialog and a failed
// write both give 0.
int SaveFilm(int density_open, int preview) {
  char path[ZEF_DIALOG_PATH] = "";
  int format = 0, option = 0;
  if (!ZK_SaveFileDialog(MSX[559], path, &format, &option, ZK_SaveFolder, nullptr)) return 0;
  if (preview) return save_film_screened(path, format, option) == 0;
  if (density_open) return save_film_gray(path, format, option) == 0;
  return save_film_flat(path, format, option) == 0;
}

void MF_Main() {
  if (Image.n_layers > 0 && Image.image_type != IMG_TYPE_FULLCOLOR) {
    MF_output(3);
    return;
  }
  if (!ImageHasRows(&Image)) return;
  Gl.film_display = 0;
  Menu(10);
  StatusBar(reinterpret_cast<intptr_t>(MSX[437]));
  CC_ResetLinear();
  DQ_Begin(0);
  const uint32_t n = DQ_ColorCount();
  Film.grey.assign(std::max<uint32_t>(n, 1), 255);
  Film.density_open = 0;
  Film.running = 1;
  std::vector<int16_t> defquad(std::max<uint32_t>(n, 1), -1);
  // During film mode the colour table's tones live in a vector of this function, so the old
  // pointer has to be back in place before that vector is destroyed.
  int16_t* kept_defquad = Cmap_DefQuad;
  Cmap_DefQuad = defquad.data();
  SomeColorSelected = false;
  Overlay(3);
  if (DQ_Ui.toolbar) DQ_Ui.toolbar(2);
  SetColormap(static_cast<int>((CMAP_CTX_SELECT + 1u) << 24));
  SetColorTableMode(1);
  Film.linearize = g_lin_defined(ScreenData) ? 2 : 0;
  uint8_t* flags = DQ_Flags();

  for (;;) {
    SetItems();
    const int e = WaitEvent();
    const int item = SH_Inp ? SH_Inp->item : 0;
    bool end = false;
    if (e == 0 || e == DQ_EV_FUNCTION) {
      end = true;
    } else if (e == XE_PRESS1 && !Film.density_open) {
      // The result of DQ_RegionMark chooses between adding and removing the marked colours. The
      // selection is fixed while the density curve is open, since the list and its outputs were
      // built from it.
      const bool control = DQ_RegionMark();
      for (uint32_t c = 0; c < n; ++c)
        if (Selection[c]) flags[c] = control ? 0 : 1;
      SomeColorSelected = AnySelected();
      SelectContext();
      PreviewOff();
    } else if (e == XE_PRESS2) {
      // Ends film mode only with nothing selected; otherwise this press does nothing.
      end = !AnySelected();
    } else if (e == DQ_EV_COLOR_CLICK && !Film.density_open) {
      const int64_t c = Gl.picked_index;
      if (c >= 0 && static_cast<uint64_t>(c) < n) flags[c] ^= 1;
      SomeColorSelected = AnySelected();
      SelectContext();
    } else if (e == DQ_EV_CURVE_EDITED) {
      if (!Gl.film_display) {
        DefQuadFromList();
        SetColormap(static_cast<int>((CMAP_CTX_DEFQUAD + 1u) << 24) | CMAP_REBUILD | CMAP_REDRAW);
      } else {
        GreyFromList();
        DisplayImage(2);
      }
    } else if (e == MF_EV_SCREEN_CHANGED) {
      // A new screen turns linearisation on again if it has one, even when the user had switched
      // it off. Film.grey stays valid, because it depends on the selection and the curve and not
      // on the screen.
      Film.linearize = g_lin_defined(ScreenData) ? 2 : 0;
      if (Gl.film_display) DisplayImage(2);
    } else if (e == DQ_EV_CURVE_CLOSED) {
      // CloseDensity returns at once on a zero flag, so the flag is set to make sure its clean-up
      // runs.
      Film.density_open = 1;
      CloseDensity();
      PreviewOff();
    } else if (e == XE_TOOLBAR || e == DQ_EV_TOOLBAR) {
      switch (item) {
        case DQ_CMD_DONE:
          if (SomeColorSelected) SaveFilm(Film.density_open, Gl.film_display);
          break;
        case DQ_CMD_CANCEL: end = true; break;
        case DQ_CMD_CLEAR:
          PreviewOff();
          CloseDensity();
          std::fill_n(flags, n, uint8_t{0});
          SomeColorSelected = false;
          SelectContext();
          break;
        case MF_CMD_SCREEN:
          // Without a selection the preview cannot be started but can still be stopped.
          if (!SomeColorSelected && !Gl.film_display) break;
          Gl.film_display = Gl.film_display ? 0 : 1;
          // With the curve open, DQ_output holds the edited tones, and rebuilding the list would
          // overwrite them.
          if (!Film.density_open) ListFromFlags();
          if (!Gl.film_display) {
            UpdateDisplay(1);
          } else {
            GreyFromList();
            DisplayImage(2);
          }
          break;
        case MF_CMD_ALL:
          if (Film.density_open) break;
          {
            uint32_t* counts = EnumerateIndexes(nullptr);
            if (counts) {
              // Colours that no pixel uses are deselected here.
              for (uint32_t c = 0; c < n; ++c) flags[c] = counts[c] > 0 ? 1 : 0;
              std::free(counts);
            }
          }
          SomeColorSelected = true;
          SelectContext();
          break;
        case MF_CMD_LINEAR:
          if (Film.linearize == 0) break;
          Film.linearize = Film.linearize == 1 ? 2 : 1;
          if (Gl.film_display) DisplayImage(2);
          break;
        case DQ_CMD_DENSITY:
          if (Film.density_open) {
            CloseDensity();
          } else if (SomeColorSelected) {
            OpenDensity();
          }
          PreviewOff();
          break;
        default: break;
      }
    }
    if (end) {
      // Event 0 and DQ_EV_FUNCTION leave without a question; otherwise a remaining selection needs
      // the answer 1, and any other answer returns to the loop.
      if (AnySelected() && e != DQ_EV_FUNCTION && e != 0 && Confirm("?", MSX[674], nullptr) != 1) continue;
      break;
    }
  }

  CloseDensity();
  Gl.film_display = 0;
  Overlay(4);
  CurrentColor(2, 0);
  SetColorTableMode(0);
  ZK_ColorTable(5);
  // Done before SetColormap, so that the rebuild no longer refers to the vector about to be
  // destroyed.
  Cmap_DefQuad = kept_defquad;
  SetColormap(CMAP_NORMAL | CMAP_REBUILD | CMAP_REDRAW);
  if (DQ_Ui.toolbar) DQ_Ui.toolbar(-1);
  Menu(11);
  Film.running = 0;
  Film.grey.clear();
  DQ_End();
}
