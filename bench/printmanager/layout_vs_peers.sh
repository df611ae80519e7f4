#!/bin/sh
# Runs the printer manager's benchmark beside its peers: ImageMagick's montage
# (the A1 sheet, as first run and in its fair form) and CUPS' lpstat with a
# private cupsd (the queue poll), installed here when missing (they serve only
# this benchmark).
# Usage: layout_vs_peers.sh <build folder> [benchmark arguments]
set -e
build=${1:-build}
[ $# -gt 0 ] && shift
need=""
command -v montage >/dev/null 2>&1 || need="$need imagemagick"
command -v lpstat >/dev/null 2>&1 || need="$need cups-client"
command -v cupsd >/dev/null 2>&1 || [ -x /usr/sbin/cupsd ] || need="$need cups-daemon"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
# Repetitions of ours and the peers interleaved, so that a change in the
# machine's load falls on both sides.
exec "$build/bench/printmanager/printmanager_bench" --benchmark_enable_random_interleaving=true "$@"
