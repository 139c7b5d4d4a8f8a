#!/usr/bin/env bash
# CPU time the running tool uses while idle with its Sky window: never opened,
# open (it recomputes and redraws its rows twice a second), and closed again;
# and the tool's resident memory (VmRSS, and the peak VmHWM, from /proc) after
# each period. One tool, the three periods one after the other, measured as
# bench/idle_cpu.sh measures. The window needs a real display: a private Xvfb
# (the xcb platform, as on a desktop), where "Sky…" is clicked and the window
# closed as a window manager's close button would. No board (its port linked
# to nothing, as in idle_cpu.sh's first case); a station and 32 geostationary
# satellites in params.cfg, 34 rows in all. Prints figures; asserts nothing.
#   bench/sky_idle_cpu.sh [SECONDS]   (default 20, each period)
# CT_BUILD names the build folder to take the programs from (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${CT_BUILD:-$top/build}
tool=$build/commissioning-tool
closer=$build/bench/bench_window_close
for f in "$tool" "$closer"; do
  [ -x "$f" ] || { echo "missing $f; build it: cmake --build build --target commissioning-tool bench_window_close" >&2; exit 1; }
done
tick=$(getconf CLK_TCK)
. "$top/tests/e2e/xvfb_session.sh"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# "VmRSS/VmHWM" in KiB.
memory() { awk '/^VmRSS:/ { r = $2 } /^VmHWM:/ { h = $2 } END { print r "/" h }' "/proc/$1/status"; }
# period LABEL: the tool's CPU over the next SECONDS.
period() {
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  awk -v l="$1" -v t=$((after - before)) -v hz="$tick" -v s="$seconds" -v m="$(memory "$pid")" \
    'BEGIN { printf "  %-30s %6.3f s CPU in %d s = %5.2f %% of one core   VmRSS/VmHWM %s KiB\n", l, t / hz, s, 100 * t / hz / s, m }'
}
sky_visible() { xdotool search --onlyvisible --name '^Sky$' >/dev/null 2>&1; }

work=$(mktemp -d)
pid=
# Under set -e a failing step would end the clean-up early: the tool's wait
# reports its SIGTERM.
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start

{
  printf '[latitude]=52.52\n[longitude]=13.405\n[height]=34\n[park]=180 90\n'
  for i in $(seq 0 31); do printf '[geo]=%d Sat %d\n' $((-150 + 10 * i)) $((i + 1)); done
} >"$work/params.cfg"
ln -s /dev/serial/by-id/usb-no-board "$work/COM1"
(cd "$work" && exec "$tool" 2>/dev/null) &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 20) || { echo "the tool's window did not come" >&2; exit 1; }
window_origin "$id"
sleep 2  # past start-up

echo "idle CPU with the Sky window (Xvfb, xcb platform, no board, 34 rows), ${seconds} s each"
period "Sky window never opened"
click 259 150  # Sky…
sky=$(wait_window Sky 10) || { echo "the Sky window did not come" >&2; exit 1; }
sleep 1
period "Sky window open"
"$closer" "$sky"
for _ in $(seq 50); do sky_visible || break; sleep 0.1; done
if sky_visible; then echo "  (the Sky window did not close)"; fi
sleep 1
period "Sky window closed again"
