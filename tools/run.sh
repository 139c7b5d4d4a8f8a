#!/usr/bin/env bash
# `make run`: the tool against the simulated controller board, in the demo
# folder (demo/, made on first use from tools/demo/params.cfg; edit it there).
# The board's pseudo-terminal is linked as demo/COM3, the port params.cfg names.
#   tools/run.sh            demo with the simulated board
#   tools/run.sh --board    the tool alone in demo/, for a real board linked there
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=$top/demo
mkdir -p "$demo"
# The demo turns the rotator server, the sky (a station, satellites, a park
# position) and the receiver on; the sample installed elsewhere leaves them off.
[ -f "$demo/params.cfg" ] ||
  sed -E 's/^#\[(rotctld|latitude|longitude|height|geo|park|receiver|beam|dwell)\]=/[\1]=/' \
    "$top/tools/demo/params.cfg" >"$demo/params.cfg"
cd "$demo"

# Without a display the tool says so in one line and ends; no board needed.
if [ "${1:-}" = "--board" ] || [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  exec "$top/build/commissioning-tool"
fi

# The board's receiver sees QO-100 from the demo's station through a 2.5° beam;
# the rotors' true zeros lie 0.8° and -0.6° off the demo's references, for
# "Peak" and "Set references" to find.
"$top/build/controller-sim" --dir "$demo" --port 3 \
  --receiver 4532 --station 52.52,13.405,34 --target geo:25.9 --true-ref 180.8,-0.6 --beam 2.5 \
  >"$demo/sim.out" 2>"$demo/sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  grep -q 'linked as' "$demo/sim.out" 2>/dev/null && break
  kill -0 "$sim" 2>/dev/null || { cat "$demo/sim.log" >&2; exit 1; }
  sleep 0.1
done
echo "simulated board: $(cat "$demo/sim.out")"
if grep -q '^\[receiver\]=' params.cfg; then
  echo "receiver: Sky..., QO-100, Point, wait for the rotors, then Peak and Set references"
else
  echo "receiver: put the line [receiver]=4532 into $demo/params.cfg for the simulated one"
fi
if grep -q '^\[rotctld\]=' params.cfg; then
  echo "tracking programs: rotctl -m 2 -r localhost:4533 P 30 45 (the log says where the rotator server listens)"
else
  echo "tracking programs: put the line [rotctld]=4533 into $demo/params.cfg to turn the rotator server on"
fi
"$top/build/commissioning-tool"
