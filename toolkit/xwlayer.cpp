// Virtual windows with a backing surface of their own (XwOwnSurface): the
// window draws there instead of into its top-level window's surface, and the
// backends show it over that surface where the window is shown. The surface
// is a ring of memory (platform/osring.h), so that a move of the whole window
// by XwScrollArea only moves where the surface begins: the pixel at (x, y)
// is then the one that was at (x - dx, y - dy), and the band the move
// uncovers holds pixels wrapped round from the other end, which the caller
// draws anew as after any scroll.
#include <cairo.h>

#include <algorithm>
#include <vector>

#include "platform/osring.h"
#include "toolkit/xw_internal.h"

namespace {

struct Layer {
  XwWindow* window;
  uint8_t* map;     // the ring
  size_t bytes;     // its size
  size_t at;        // where the surface begins in it
  int width, height;
  cairo_surface_t* surface;  // width x height from map + at, rows width words apart
};

std::vector<Layer> layers;

Layer* Find(const XwWindow* w) {
  for (Layer& l : layers)
    if (l.window == w) return &l;
  return nullptr;
}

// The surface over the ring's bytes from where the layer begins.
bool Wrap(Layer* l) {
  cairo_surface_t* s = cairo_image_surface_create_for_data(l->map + l->at, CAIRO_FORMAT_RGB24, l->width,
                                                           l->height, l->width * 4);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  if (l->surface) cairo_surface_destroy(l->surface);
  l->surface = s;
  return true;
}

// A layer of width x height for w on a new ring; its map null when none can
// be had.
Layer Allocate(XwWindow* w, int width, int height) {
  Layer l{w, nullptr, 0, 0, width, height, nullptr};
  if (width < 1 || height < 1 || cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != width * 4) return l;
  l.map = OS_RingMap(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, &l.bytes);
  if (l.map && !Wrap(&l)) {
    OS_RingFree(l.map, l.bytes);
    l.map = nullptr;
  }
  return l;
}

void Free(Layer* l) {
  if (l->surface) cairo_surface_destroy(l->surface);
  OS_RingFree(l->map, l->bytes);
  *l = Layer{};
}

// True when w and the windows it lies in are shown.
bool Visible(const XwWindow* w) {
  for (; w && w->kind != XW_KIND_WINDOW; w = w->parent)
    if (!(w->state & XW_STATE_SHOWN)) return false;
  return w != nullptr;
}

// Copies (x, y, width, height) of src at (sx, sy) to (dx, dy) of dst.
void Copy(cairo_surface_t* dst, int dx, int dy, cairo_surface_t* src, int sx, int sy, int width, int height) {
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, src, dx - sx, dy - sy);
  cairo_rectangle(cr, dx, dy, width, height);
  cairo_fill(cr);
  cairo_destroy(cr);
}

}  // namespace

int XwOwnSurface(XwWindow* w) {
  if (!w || w->kind != XW_KIND_VIRTUAL || !w->platform || !w->platform->surface) return 0;
  if (Find(w)) return 1;
  Layer l = Allocate(w, std::max<int>(1, w->width), std::max<int>(1, w->height));
  if (!l.map) return 0;
  // It starts as what the window showed.
  Copy(l.surface, 0, 0, w->platform->surface, w->ox, w->oy, l.width, l.height);
  layers.push_back(l);
  ResetClipMask(w);
  return 1;
}

XwSurfaceRef XwSurfaceOf(const XwWindow* w) {
  if (!w || !w->platform) return {};
  if (w->kind == XW_KIND_VIRTUAL) {
    if (const Layer* l = Find(w)) return {l->surface, 0, 0, l->width, l->height};
    return {w->platform->surface, w->ox, w->oy, w->platform->width, w->platform->height};
  }
  return {w->platform->surface, 0, 0, w->platform->width, w->platform->height};
}

void XwLayerFit(XwWindow* w) {
  Layer* l = Find(w);
  if (!l) return;
  const int width = std::max<int>(1, w->width), height = std::max<int>(1, w->height);
  if (l->width == width && l->height == height) return;
  Layer next = Allocate(w, width, height);
  if (next.map) {
    cairo_surface_flush(l->surface);
    Copy(next.surface, 0, 0, l->surface, 0, 0, std::min(l->width, width), std::min(l->height, height));
    Free(l);
    *l = next;
  } else {
    // No ring of the new size: the window draws into its top-level window's
    // surface again.
    Free(l);
    layers.erase(layers.begin() + (l - layers.data()));
  }
  ResetClipMask(w);
}

void XwLayerDrop(XwWindow* w) {
  Layer* l = Find(w);
  if (!l) return;
  Free(l);
  layers.erase(layers.begin() + (l - layers.data()));
}

int XwLayerScroll(XwWindow* w, int dx, int dy) {
  Layer* l = Find(w);
  if (!l || w->width != l->width || w->height != l->height) return 0;
  cairo_surface_flush(l->surface);
  const size_t before = l->at;
  l->at = OS_RingOffset(l->at, -(static_cast<int64_t>(dy) * l->width + dx) * 4, l->bytes);
  if (!Wrap(l)) {
    l->at = before;
    return 0;
  }
  ResetClipMask(w);
  return 1;
}

void XwPaintLayers(const XwPlatform* p, cairo_t* cr) {
  for (const Layer& l : layers) {
    const XwWindow* w = l.window;
    if (w->platform != p || !Visible(w)) continue;
    cairo_save(cr);
    cairo_rectangle(cr, w->ox, w->oy, std::min<int>(w->width, l.width), std::min<int>(w->height, l.height));
    cairo_clip(cr);
    cairo_surface_flush(l.surface);
    cairo_set_source_surface(cr, l.surface, w->ox, w->oy);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

XwSurfaceRef XwShownSurfaceAt(const XwPlatform* p, int x, int y) {
  // The last made layer is shown on top.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const XwWindow* w = it->window;
    if (w->platform != p || !Visible(w)) continue;
    if (x >= w->ox && y >= w->oy && x < w->ox + std::min<int>(w->width, it->width) &&
        y < w->oy + std::min<int>(w->height, it->height))
      return {it->surface, -w->ox, -w->oy, it->width, it->height};
  }
  return {p->surface, 0, 0, p->width, p->height};
}
