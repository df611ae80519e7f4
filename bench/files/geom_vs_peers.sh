#!/bin/sh
# Runs the whole-image transforms benchmark beside its peers: ImageMagick's convert
# and libvips' vips, installed here when missing (they serve only this
# benchmark). Usage: geom_vs_peers.sh <build folder> [benchmark arguments]
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
need=""
[ -x /usr/bin/convert-im6.q16 ] || [ -x /usr/bin/convert ] || need="$need imagemagick"
command -v vips >/dev/null 2>&1 || need="$need libvips-tools"
# libvips-dev builds the in-memory libvips peer (vips_inmemory).
pkg-config --exists vips 2>/dev/null || need="$need libvips-dev"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
[ -x "$build/bench/files/vips_inmemory" ] || cmake --build "$build" --target vips_inmemory >/dev/null 2>&1 ||
  { cmake "$build" >/dev/null && cmake --build "$build" --target vips_inmemory >/dev/null; } ||
  echo "vips_inmemory could not be built: its lines will fail" >&2
exec "$build/bench/files/files_geom_bench" "$@"
