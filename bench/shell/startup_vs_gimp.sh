#!/usr/bin/env bash
# Start-up of VelmoraX beside GIMP 2.10 on the same virtual screen, in the
# same run: time from exec to the first mapped main window, and resident
# memory once the window is up. Each program is started once unmeasured
# (GIMP makes its configuration and caches on its first start); then the
# probe times each start to the window's MapNotify, and the earlier line,
# which polls the window tree every 10 ms, is kept beside it. Installs gimp
# when it is missing.
#   bench/shell/startup_vs_gimp.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
inner=0
if [ "${1:-}" = "--inner" ]; then inner=1; shift; fi
build=${1:-build}
runs=${2:-5}
app="$PWD/$build/VelmoraX.app/Contents/MacOS/VelmoraX"
probe="$PWD/$build/bench/shell/startup_probe"
[ -x "$app" ] || { echo "build VelmoraX first ($app)"; exit 1; }
[ -x "$probe" ] || { echo "build startup_probe first ($probe)"; exit 1; }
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
  local gimp=(gimp --no-splash --no-data --no-fonts) v g
  "$probe" 'Velmora III' "$app" >/dev/null || true
  "$probe" 'GNU Image Manipulation Program' "${gimp[@]}" >/dev/null || true
  for i in $(seq 1 "$runs"); do
    # A start whose window never came is an error, not a figure.
    v=$("$probe" 'Velmora III' "$app") || { echo "error velmorax"; continue; }
    g=$("$probe" 'GNU Image Manipulation Program' "${gimp[@]}") || { echo "error gimp"; continue; }
    echo "velmorax $v"
    echo "gimp $g"
    echo "velmorax_poll $(measure 'Velmora III' "$app")"
    echo "gimp_poll $(measure 'GNU Image Manipulation Program' "${gimp[@]}")"
  done
  rm -rf "$root"
}
if [ $inner -eq 1 ]; then
  run_all
  exit 0
fi

# The measurements run on their own virtual screen.
xvfb-run -a -s "-screen 0 1600x1200x24" "$0" --inner "$build" "$runs" | awk '
  $1 == "error" { print "error: no window from " $2; failed = 1; next }
  { t[$1] = t[$1] " " $2; m[$1] = m[$1] " " $3; n[$1]++ }
  function median(list,   a, k, i, j, x) {
    k = split(list, a, " ")
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
    return a[int((k + 1) / 2)]
  }
  END {
    if (n["velmorax"] == 0 || n["gimp"] == 0) { print "error: no complete run"; exit 1 }
    "cat /proc/loadavg" | getline load
    printf "load average: %s\n", load
    tv = median(t["velmorax"]); tg = median(t["gimp"]); mv = median(m["velmorax"]); mg = median(m["gimp"])
    pv = median(t["velmorax_poll"]); pg = median(t["gimp_poll"])
    printf "VelmoraX: start %d ms (polled %d ms), resident %d KiB\n", tv, pv, mv
    printf "GIMP:     start %d ms (polled %d ms), resident %d KiB\n", tg, pg, mg
    if (tv > 0 && mv > 0) printf "GIMP / VelmoraX (MapNotify, warm): start %.1f x (target >= 5), memory %.1f x (target >= 4)\n", tg / tv, mg / mv
    if (pv > 0) printf "GIMP / VelmoraX (polled, earlier line): start %.1f x\n", pg / pv
    exit failed
  }'
