#!/bin/sh
# Runs the quantisation benchmark beside its peers: ImageMagick ("-colors N",
# no dither) and pngquant (--nofs), installed here when missing together with
# the photographs of python3-skimage (they serve only this benchmark). The
# test images: those photographs, ImageMagick's built-in rose, and generated
# fabric-like scans (woven checks, a printed plasma pattern with noise).
# Usage: quantize_vs_peers.sh <build folder>
set -e
build=${1:-build}
need=""
[ -x /usr/bin/convert-im6.q16 ] || need="$need imagemagick"
command -v pngquant >/dev/null 2>&1 || need="$need pngquant"
/usr/bin/python3 -c 'import skimage' 2>/dev/null || need="$need python3-skimage"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
convert=/usr/bin/convert-im6.q16
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$(/usr/bin/python3 -c 'import skimage, os; print(os.path.join(os.path.dirname(skimage.__file__), "data"))' 2>/dev/null || true)
n=0
for f in "$data"/astronaut.png "$data"/chelsea.png "$data"/coffee.png "$data"/rocket.jpg \
  "$data"/motorcycle_left.png "$data"/hubble_deep_field.jpg "$data"/ihc.png; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  "$convert" "$f" -resize '1024x1024>' -strip -type TrueColor -depth 8 "$work/photo$n-$(basename "${f%.*}").ppm"
done
"$convert" rose: -resize 400% -depth 8 "$work/rose.ppm"
# Woven checks: two colour stripes crossed, softened like a scan, with noise.
"$convert" -size 800x600 xc: -sparse-color barycentric '0,0 navy 800,0 firebrick 0,600 goldenrod' \
  \( -size 800x600 pattern:checkerboard -scale 800% \) -compose multiply -composite \
  -blur 0x1.2 -attenuate 0.4 +noise Gaussian -depth 8 "$work/fabric-check.ppm"
"$convert" -seed 7 -size 800x600 plasma:fractal -blur 0x2 -attenuate 0.3 +noise Uniform -depth 8 "$work/fabric-print.ppm"
exec "$build/bench/colors/colors_bench" "$work" "$work"/*.ppm
