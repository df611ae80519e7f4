#!/bin/sh
# Screened film of a W x H design (default 6000 x 6000 at 10 pixels per mm,
# 24000 x 24000 one-bit at 40 points per mm) beside Ghostscript rendering the
# same greys as a PostScript image with a 30 lines per cm, 45-degree round
# screen (setscreen) to tiffg4, and ImageMagick ("-sample 400%",
# "-ordered-dither"), in the same run. Installs the peers when missing.
# Usage: film_vs_peers.sh <build folder> [width [height]]
# (SKIP_IM=1 leaves ImageMagick out: at full size it needs gigabytes.)
set -e
build=${1:-build}
w=${2:-6000}
h=${3:-$w}
need=""
command -v gs >/dev/null 2>&1 || need="$need ghostscript"
[ -x /usr/bin/convert-im6.q16 ] || need="$need imagemagick"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends $need
  else sudo apt-get install -y --no-install-recommends $need; fi
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/separations/separations_film_bench" "$work" "$w" "$h"
# The same greys as a PostScript image: 10 pixels per mm, 40 points per mm
# (1016 dpi), 30 lines per cm (76.2 lpi) at 45 degrees, round dots.
pw=$(awk "BEGIN{printf \"%.4f\", $w / 10 * 72 / 25.4}")
ph=$(awk "BEGIN{printf \"%.4f\", $h / 10 * 72 / 25.4}")
{
  printf '%%!PS\n<< /PageSize [%s %s] >> setpagedevice\n' "$pw" "$ph"
  printf '76.2 45 {dup mul exch dup mul add 1 exch sub} setscreen\n'
  printf '%s %s scale\n%d %d 8 [%d 0 0 -%d 0 %d] (%s) (r) file image\nshowpage\n' "$pw" "$ph" "$w" "$h" "$w" "$h" "$h" "$work/film.raw"
} > "$work/film.ps"
tail -c $((w * h)) "$work/film.pgm" > "$work/film.raw"
/usr/bin/time -f "ghostscript: %e s, peak %M KB" gs -q -dNOPAUSE -dBATCH -dSAFER --permit-file-read="$work/" \
  -sDEVICE=tiffg4 -r1016 -sOutputFile="$work/gs.tif" "$work/film.ps"
[ -n "$SKIP_IM" ] && exit 0
# The system policy caps ImageMagick at 16K pixels a side; a policy of the
# work folder lets it take the whole film (its pixel cache spills to disk).
cat > "$work/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="memory" value="3GiB"/>
  <policy domain="resource" name="map" value="4GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
MAGICK_CONFIGURE_PATH="$work" MAGICK_TMPDIR="$work" /usr/bin/time -f "imagemagick: %e s, peak %M KB" \
  /usr/bin/convert-im6.q16 "$work/film.pgm" -sample 400% -ordered-dither h8x8o -type bilevel "$work/im.tif"
