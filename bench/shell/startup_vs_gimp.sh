#!/usr/bin/env bash
# Start-up of VelmoraX beside GIMP 2.10 on the same virtual screen, in the
# same run: time from exec to the first mapped main window, and resident
# memory once the window is up. Installs gimp when it is missing.
#   bench/shell/startup_vs_gimp.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
inner=0
if [ "${1:-}" = "--inner" ]; then inner=1; shift; fi
build=${1:-build}
runs=${2:-5}
app="$PWD/$build/VelmoraX.app/Contents/MacOS/VelmoraX"
[ -x "$app" ] || { echo "build VelmoraX first ($app)"; exit 1; }
if [ $inner -eq 0 ] && ! command -v gimp >/dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y --no-install-recommends gimp >/dev/null
  else sudo apt-get install -y --no-install-recommends gimp >/dev/null; fi
fi
for tool in xvfb-run xwininfo; do
  command -v $tool >/dev/null || { echo "needs $tool (xvfb, x11-utils)"; exit 1; }
done

# One measurement: prints "<milliseconds> <resident KiB>".
measure() {
  local name=$1; shift
  local start end pid rss=0 i
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  for i in $(seq 1 1200); do
    if xwininfo -root -tree 2>/dev/null | grep -q "\"$name"; then
      local id
      id=$(xwininfo -root -tree | grep "\"$name" | head -1 | awk '{print $1}')
      if xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then break; fi
    fi
    sleep 0.01
  done
  end=$(date +%s%N)
  sleep 1
  # The resident memory of the program and its children.
  for p in $pid $(pgrep -P $pid || true); do
    rss=$((rss + $(awk '/VmRSS/ {print $2}' /proc/$p/status 2>/dev/null || echo 0)))
  done
  # A program that has not ended 10 s after TERM (GIMP can hang while it
  # quits) is killed with its children, so that one run never stalls the rest.
  local children
  children=$(pgrep -P $pid || true)
  kill $pid 2>/dev/null || true
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -KILL $pid $children 2>/dev/null || true
  wait $pid 2>/dev/null || true
  echo "$(( (end - start) / 1000000 )) $rss"
}

run_all() {
  local root
  root=$(mktemp -d)
  export VELMORA_ROOT=$root HOME=$root GDK_BACKEND=x11
  for i in $(seq 1 "$runs"); do
    echo "velmorax $(measure 'Velmora III' "$app")"
    echo "gimp $(measure 'GNU Image Manipulation Program' gimp --no-splash --no-data --no-fonts)"
  done
  rm -rf "$root"
}
if [ $inner -eq 1 ]; then
  run_all
  exit 0
fi

# The measurements run on their own virtual screen.
xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inner "$build" "$runs" | awk '
  { t[$1] = t[$1] " " $2; m[$1] = m[$1] " " $3; n[$1]++ }
  function median(list,   a, k, i, j, x) {
    k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
    return a[int((k + 1) / 2)]
  }
  END {
    tv = median(t["velmorax"]); tg = median(t["gimp"]); mv = median(m["velmorax"]); mg = median(m["gimp"])
    printf "VelmoraX: start %d ms, resident %d KiB\n", tv, mv
    printf "GIMP:     start %d ms, resident %d KiB\n", tg, mg
    if (tv > 0 && mv > 0) printf "GIMP / VelmoraX: start %.1f x (target >= 5), memory %.1f x (target >= 4)\n", tg / tv, mg / mv
  }'
