#!/bin/sh
# Layered composition of FILES single-ink 8-bit LZW TIFFs of SIDE x SIDE
# (default 8 of 12000 x 12000) at 4 levels, one knocking out, then screened
# at 2 levels, beside numpy and libvips composing the same files in the same
# run, interleaved, REPS times each (compose_peers.py run). Prints medians and
# bests of wall and processor seconds and peak memory of each.
# Usage: compose_vs_peers.sh <build folder> [side [files [reps]]]
set -e
build=${1:-build}
side=${2:-12000}
files=${3:-8}
reps=${4:-3}
command -v vips >/dev/null 2>&1 || {
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends libvips-tools
  else sudo apt-get install -y --no-install-recommends libvips-tools; fi
}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/compose_peers.py" make "$work" "$side" "$files"
/usr/bin/python3 "$here/compose_peers.py" run "$build" "$work" "$files" "$reps"
