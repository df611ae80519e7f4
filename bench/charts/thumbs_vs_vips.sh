#!/bin/sh
# Runs the colourway thumbnails benchmark beside libvips' vips, installed here
# when missing (it serves only benchmarks). Usage: thumbs_vs_vips.sh <build folder> [benchmark arguments]
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
if ! command -v vips >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends libvips-tools
  else sudo apt-get install -y --no-install-recommends libvips-tools; fi
fi
exec "$build/bench/charts/charts_thumbnails_bench" "$@"
