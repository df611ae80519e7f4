#!/bin/sh
# Layered composition of FILES single-ink 8-bit LZW TIFFs of SIDE x SIDE
# (default 8 of 12000 x 12000) at 4 levels, one knocking out, then screened
# at 2 levels, beside numpy and libvips composing the same files in the same
# run (vips: maplut to 4 levels, bandjoin, recomb packing the levels into one
# band). Prints seconds and peak memory of each.
# Usage: compose_vs_peers.sh <build folder> [side [files]]
set -e
build=${1:-build}
side=${2:-12000}
files=${3:-8}
command -v vips >/dev/null 2>&1 || {
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends libvips-tools
  else sudo apt-get install -y --no-install-recommends libvips-tools; fi
}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/compose_peers.py" make "$work" "$side" "$files"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/time -f "velmora total: %e s, peak %M KB" "$build/bench/separations/separations_compose_bench" "$work" "$files"
/usr/bin/time -f "numpy total: %e s, peak %M KB" /usr/bin/python3 "$here/compose_peers.py" numpy "$work" "$files"
# libvips: the lookup table of 4 levels of the inverted tone, then one band of
# packed levels (level of file i times 4^(i-1)).
vips identity "$work/id.v"
vips linear "$work/id.v" "$work/lutf.v" -- -0.011764706 3.5
vips cast "$work/lutf.v" "$work/lut.v" uchar
matrix="$files 1"
row=""
k=1
for i in $(seq 1 "$files"); do row="$row $k"; k=$((k * 4)); done
printf '%s\n%s\n' "$files 1" "$row" > "$work/pack.mat"
start=$(date +%s.%N)
peak=0
list=""
for i in $(seq 1 "$files"); do
  m=$( { /usr/bin/time -f "%M" vips maplut "$work/ink_$i.tif" "$work/q_$i.v" "$work/lut.v" ; } 2>&1 | tail -1)
  [ "$m" -gt "$peak" ] && peak=$m
  list="$list $work/q_$i.v"
done
m=$( { /usr/bin/time -f "%M" vips bandjoin "$list" "$work/all.v" ; } 2>&1 | tail -1); [ "$m" -gt "$peak" ] && peak=$m
m=$( { /usr/bin/time -f "%M" vips recomb "$work/all.v" "$work/packed.v" "$work/pack.mat" ; } 2>&1 | tail -1); [ "$m" -gt "$peak" ] && peak=$m
end=$(date +%s.%N)
echo "libvips 4 levels (without knock-out): $(awk "BEGIN{printf \"%.2f\", $end - $start}") s, peak $peak KB"
