// Change notices: the table through which the image store and the other lower
// layers tell the subsystems above them of a change to the model (palette,
// colours appended or moved, image replaced or resized, graphic context,
// emergency save), and ask them the few things only they know (a tone curve
// file, a pick in the colour table). Each owner fills its entries at start-up;
// an empty entry means its owner is not built, and a caller whose change would
// leave the owner's data wrong then refuses the change.
#pragma once

#include <cstdint>

struct ColorEntry;  // the image store's palette entry (work byte, R, G, B)

// Flag bits of the palette-changed notice (the colours' SetColormap).
enum : int {
  CMAP_NORMAL = 0x10,      // normal context, highlight off, view flag cleared
  CMAP_REBUILD = 0x20,     // rebuild the display map for the current context
  CMAP_REDRAW = 0x40,      // then redraw the image
  CMAP_LAYERS = 0x80,      // rebuild the layers' ink tables and the layered colours
  CMAP_PUSH = 0x100,       // push context, highlight and view flag
  CMAP_POP = 0x200,        // pop them
  CMAP_VIEW = 0x400,       // set the selected-layers view (highlight) flag
};
// Display contexts, selected by a non-zero top byte of SetColormap (context + 1).
enum : int {
  CMAP_CTX_NONE = 0,
  CMAP_CTX_NORMAL = 1,
  CMAP_CTX_SELECT = 2,
  CMAP_CTX_TRANSF = 3,
  CMAP_CTX_SOVRAPP = 4,  // overlap view
  CMAP_CTX_DEFQUAD = 5,
  CMAP_CTX_AUTOSEP = 6,
};
constexpr int CMAP_CONTEXT(int context) { return (context + 1) << 24; }

// What an image-changed notice reports to the view's owner.
constexpr int ME_IMAGE_NEW_VIEW = 1;  // a new line store: the view starts afresh
constexpr int ME_IMAGE_RESIZED = 2;   // the geometry is settled: bars and rulers follow
constexpr int ME_IMAGE_FREED = 3;     // the image is gone: the view returns to no image

struct ModelEventsRec {
  // Palette changed (colours): the display map rebuilt with the given flags,
  // the mask colours of a range of indexes, the colour table panel and the
  // current colour told of it.
  int (*set_colormap)(int flags) = nullptr;
  void (*set_mask_colormap)(int first, int count) = nullptr;
  void (*color_table)(int op) = nullptr;
  void (*current_color)(int op, int argument) = nullptr;

  // Colours appended to the palette or ink layers appended (n entries of
  // which R, G, B are read), and colours moved (positions[old] = new, over
  // the colourway colour count). Owner: the colourways. Must be filled before
  // an image that has colourways may gain or reorder colours.
  void (*colors_appended)(int n, const ColorEntry* entries) = nullptr;
  void (*colors_moved)(const int* positions) = nullptr;

  // Image replaced or resized: the view (ME_IMAGE_*) and the areas.
  void (*image_changed)(int what) = nullptr;
  void (*areas_changed)(int mode) = nullptr;

  // Graphic context: the drawing tools' context told of a new image or type
  // (code as the graphic-context panel takes it), the conversion buffers of
  // the drawing filters renumbered after the layer combinations were rebuilt,
  // and their masks converted to a new size class.
  void (*graphic_context)(int op) = nullptr;
  void (*set_graphic_context)(int code) = nullptr;
  void (*regen_conversion)(const uint8_t* old_combinations, uint32_t* map, uint32_t* count) = nullptr;
  void (*convert_masks)() = nullptr;

  // Emergency save: writes the image to path before the program ends on a
  // memory error; 0 when written.
  int (*emergency_save)(const char* path) = nullptr;

  // Services: reads a tone curve file into curve (256 bytes); non-zero when
  // read. Opens the colour table for a pick with a prompt (op 3) and closes
  // it (op 4); the pick gives up to max entries into list and their count.
  int (*read_curve)(const char* path, uint8_t* curve) = nullptr;
  void (*select_color)(int op, const char* prompt, int flags) = nullptr;
  int (*get_colors)(int max, int flags, uint16_t* list) = nullptr;
};

extern ModelEventsRec ModelEvents;

// Empties every entry (as before any owner installed its own).
void ME_Reset();

// The notices, each a no-op when its owner is not built; the results are the
// owner's, or 0 when there is none.
int ME_SetColormap(int flags);
void ME_SetMaskColormap(int first, int count);
void ME_ColorTable(int op);
void ME_CurrentColor(int op, int argument);
void ME_ImageChanged(int what);
void ME_AreasChanged(int mode);
void ME_GraphicContext(int op);
void ME_SetGraphicContext(int code);
void ME_RegenConversion(const uint8_t* old_combinations, uint32_t* map, uint32_t* count);
void ME_ConvertMasks();

// Colours appended or moved. True when the owner of the colourways is built
// and keeps them right; an image with colourways must otherwise refuse the
// change before making it.
[[nodiscard]] bool ME_ColourwaysFollow();
void ME_ColorsAppended(int n, const ColorEntry* entries);
void ME_ColorsMoved(const int* positions);
// Writes the image for an emergency; -1 when no owner can.
int ME_EmergencySave(const char* path);
// Services of the owners; 0 (nothing read, nothing picked) without one.
int ME_ReadCurve(const char* path, uint8_t* curve);
void ME_SelectColor(int op, const char* prompt, int flags);
int ME_GetColors(int max, int flags, uint16_t* list);
