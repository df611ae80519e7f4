#!/bin/sh
# The separation preview of a 65,536-colour design in 8 inks beside numpy
# composing the same colours from the same lists, in the same run.
# Usage: preview_vs_numpy.sh <build folder> [runs]
set -e
build=${1:-build}
runs=${2:-20}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/separations/separations_preview_bench" "$work" "$runs"
/usr/bin/python3 "$here/preview_peer.py" "$work" "$runs"
