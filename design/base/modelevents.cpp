// The table of change notices and its callers; see modelevents.h. Owns only
// the table, which the owners fill at start-up.
#include "design/base/modelevents.h"

// The notices forward their arguments to the matching entry of one global table, so a lower layer
// can reach an owner above it without naming it. Each tests its entry first, so an owner may be
// absent: a void notice is then dropped, and one with a result returns a fallback. Nothing is
// queued, so a notice sent before its owner fills the entry is lost.
ModelEventsRec ModelEvents;

void ME_Reset() { ModelEvents = ModelEventsRec{}; }

int ME_SetColormap(int flags) { return ModelEvents.set_colormap ? ModelEvents.set_colormap(flags) : 0; }

void ME_SetMaskColormap(int first, int count) {
  if (ModelEvents.set_mask_colormap) ModelEvents.set_mask_colormap(first, count);
}

void ME_ColorTable(int op) {
  if (ModelEvents.color_table) ModelEvents.color_table(op);
}

void ME_CurrentColor(int op, int argument) {
  if (ModelEvents.current_color) ModelEvents.current_color(op, argument);
}

void ME_ImageChanged(int what) {
  if (ModelEvents.image_changed) ModelEvents.image_changed(what);
}

void ME_AreasChanged(int mode) {
  if (ModelEvents.areas_changed) ModelEvents.areas_changed(mode);
}

void ME_GraphicContext(int op) {
  if (ModelEvents.graphic_context) ModelEvents.graphic_context(op);
}

void ME_SetGraphicContext(int code) {
  if (ModelEvents.set_graphic_context) ModelEvents.set_graphic_context(code);
}

void ME_RegenConversion(const uint8_t* old_combinations, uint32_t* map, uint32_t* count) {
  if (ModelEvents.regen_conversion) ModelEvents.regen_conversion(old_combinations, map, count);
}

void ME_ConvertMasks() {
  if (ModelEvents.convert_masks) ModelEvents.convert_masks();
}

// Needs both entries: with only one filled, the other kind of change would be dropped silently, as
// the two notices below report nothing back.
bool ME_ColourwaysFollow() { return ModelEvents.colors_appended && ModelEvents.colors_moved; }

void ME_ColorsAppended(int n, const ColorEntry* entries) {
  if (ModelEvents.colors_appended) ModelEvents.colors_appended(n, entries);
}

void ME_ColorsMoved(const int* positions) {
  if (ModelEvents.colors_moved) ModelEvents.colors_moved(positions);
}

// The fallback is -1 because 0 means written; 0 here would report a save that never happened.
int ME_EmergencySave(const char* path) {
  return ModelEvents.emergency_save ? ModelEvents.emergency_save(path) : -1;
}

// Without an owner, curve keeps its previous contents, so test the result before using it.
int ME_ReadCurve(const char* path, uint8_t* curve) {
  return ModelEvents.read_curve ? ModelEvents.read_curve(path, curve) : 0;
}

void ME_SelectColor(int op, const char* prompt, int flags) {
  if (ModelEvents.select_color) ModelEvents.select_color(op, prompt, flags);
}

int ME_GetColors(int max, int flags, uint16_t* list) {
  return ModelEvents.get_colors ? ModelEvents.get_colors(max, flags, list) : 0;
}
