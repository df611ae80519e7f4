// The geometry benchmark's fair libvips peer: reads the design into memory
// first (a rotation read through the memory-mapped native file walks it by
// columns, which costs libvips several times its own work), then times the
// operation and the write of its result to a native file, as a libvips user
// who keeps the image in memory would run it.
//   vips_inmemory <in.v> <out.v> rot90|rot30|resize73|mirror
// Prints the seconds of the operation and the write, and the processor
// seconds of every thread over the same span; exits 1 on failure.
#include <vips/vips.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_run.h"

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0 || argc != 4) {
    std::fprintf(stderr, "usage: vips_inmemory <in.v> <out.v> rot90|rot30|resize73|mirror\n");
    return 2;
  }
  VipsImage* file = vips_image_new_from_file(argv[1], nullptr);
  if (!file) return 1;
  VipsImage* in = vips_image_copy_memory(file);
  g_object_unref(file);
  if (!in) return 1;
  const double cpu = BenchCpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  VipsImage* out = nullptr;
  int r = -1;
  const char* op = argv[3];
  if (std::strcmp(op, "rot90") == 0) r = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr);
  else if (std::strcmp(op, "rot30") == 0)
    r = vips_similarity(in, &out, "angle", 30.0, "interpolate", vips_interpolate_nearest_static(), nullptr);
  else if (std::strcmp(op, "resize73") == 0) r = vips_resize(in, &out, 0.73, "kernel", VIPS_KERNEL_NEAREST, nullptr);
  else if (std::strcmp(op, "mirror") == 0) r = vips_flip(in, &out, VIPS_DIRECTION_HORIZONTAL, nullptr);
  if (r == 0) r = vips_image_write_to_file(out, argv[2], nullptr);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_s = BenchCpuSeconds(RUSAGE_SELF) - cpu;
  if (out) g_object_unref(out);
  g_object_unref(in);
  vips_shutdown();
  if (r != 0) {
    std::fprintf(stderr, "vips_inmemory: %s\n", vips_error_buffer());
    return 1;
  }
  std::printf("%.6f %.6f\n", s, cpu_s);
  return 0;
}
