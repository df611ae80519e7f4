#!/bin/sh
# Runs the print client's benchmark beside its peers: libvips' vips (preview
# redraws against its thumbnail) and ImageMagick's montage (the A1 page),
# installed here when missing (they serve only this benchmark).
# Usage: preview_vs_peers.sh <build folder> [benchmark arguments]
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
need=""
command -v montage >/dev/null 2>&1 || need="$need imagemagick"
command -v vips >/dev/null 2>&1 || need="$need libvips-tools"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
exec "$build/bench/printclient/printclient_bench" "$@"
