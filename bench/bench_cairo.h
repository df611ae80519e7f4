// The plain Cairo blit the drawing benchmarks are measured against: a w x h
// RGB image surface painted whole into another of the same size, once per
// iteration, with its rate as the "fps" counter.
#pragma once

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>

inline void BenchCairoBlit(benchmark::State& state, int w, int h) {
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(src));
  const int stride = cairo_image_surface_get_stride(src) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<size_t>(y) * stride + x] = static_cast<uint32_t>((y * w + x) * 2654435761u) & 0xFFFFFF;
  cairo_surface_mark_dirty(src);
  cairo_t* cr = cairo_create(dst);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Once untimed, so that the first timed paint does not fault in the pages
  // of the new surface (the program's redraws go into surfaces it has used).
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_paint(cr);
  cairo_surface_flush(dst);
  for (auto _ : state) {
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(dst);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  cairo_destroy(cr);
  cairo_surface_destroy(src);
  cairo_surface_destroy(dst);
}
