#!/bin/sh
# Runs the colourways benchmark beside its peers: numpy (python3-numpy) and
# libvips' vips, installed here when missing (they serve only benchmarks).
# Usage: colorways_vs_peers.sh <build folder> [benchmark arguments]
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
need=""
command -v vips >/dev/null 2>&1 || need="$need libvips-tools"
/usr/bin/python3 -c "import numpy" 2>/dev/null || need="$need python3-numpy"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
exec "$build/bench/charts/charts_colorways_bench" "$@"
