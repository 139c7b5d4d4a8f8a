#!/usr/bin/env bash
# Starts the tool on a virtual display and saves a PNG of its window.
#   tools/screenshot.sh OUT.png [WORKDIR] [SECONDS]
#   tools/screenshot.sh OUT.png --demo
#   tools/screenshot.sh OUT.png --sky
#   tools/screenshot.sh OUT.png --peak
# WORKDIR is where the tool runs (its params.cfg and COM<n> links; default: the
# repository's top folder); SECONDS how long it runs before the picture (3).
# --demo runs it against the simulated board with the sample params.cfg and
# presses Version and Set azimuth first, as an operator would. --sky does so
# with the sample's station, satellites and park position turned on, opens the
# Sky window, points at QO-100 and saves a picture of the Sky window. --peak
# also turns the receiver on, with the simulated board's, presses Peak and
# saves the Sky window some positions into the search.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?usage: tools/screenshot.sh OUT.png [WORKDIR [SECONDS] | --demo]}")
mode=${2:-$top}
wait_s=${3:-3}

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v xdotool >/dev/null || need+=(xdotool)
command -v import >/dev/null || need+=(imagemagick)
if [ "${#need[@]}" -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
(cd "$top" && cmake --preset default >/dev/null && cmake --build --preset default \
  --target commissioning-tool controller-sim >/dev/null)

. "$top/tests/e2e/xvfb_session.sh"
work=$(mktemp -d)
trap 'kill ${tool:-} ${sim:-} 2>/dev/null || true; xvfb_stop; rm -rf "$work"' EXIT
xvfb_start

# Client-area point (x, y) of the window, clicked.
click() { xdotool mousemove $((252 + $1)) $((259 + $2)) click 1; sleep 0.3; }

if [ "$mode" = "--demo" ] || [ "$mode" = "--sky" ] || [ "$mode" = "--peak" ]; then
  workdir=$work
  cp "$top/tools/demo/params.cfg" "$workdir/"
  receiver=()
  if [ "$mode" = "--sky" ]; then
    sed -i -E 's/^#\[(latitude|longitude|height|geo|park)\]=/[\1]=/' "$workdir/params.cfg"
  elif [ "$mode" = "--peak" ]; then
    sed -i -E 's/^#\[(latitude|longitude|height|geo|park|beam|dwell)\]=/[\1]=/' "$workdir/params.cfg"
    receiver=(--receiver 0 --station 52.52,13.405,34 --target geo:25.9 --true-ref 180.8,-0.6
              --beam 2.5 --azi-rate 20 --ele-rate 20)
  fi
  "$top/build/controller-sim" --dir "$workdir" --port 3 "${receiver[@]}" >"$work/sim.out" 2>/dev/null &
  sim=$!
  for _ in $(seq 50); do grep -q 'linked as' "$work/sim.out" && break; sleep 0.1; done
  if [ "$mode" = "--peak" ]; then
    sleep 0.2
    port=$(sed -n 's/^controller-sim: receiver on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/sim.out")
    echo "[receiver]=$port" >>"$workdir/params.cfg"
  fi
else
  workdir=$mode
fi

(cd "$workdir" && exec "$top/build/commissioning-tool" 2>/dev/null) &
tool=$!
wait_window "DiSEqC commissioning tool" 15 >/dev/null

if [ "$mode" = "--demo" ]; then
  sleep 1
  click 45 291        # Version
  click 60 99         # the azimuth field
  xdotool key ctrl+a type "210.5"
  click 84 132        # Set azimuth
  click 60 203        # the elevation field
  xdotool key ctrl+a type "12"
  click 84 236        # Set elevation
  wait_s=6
elif [ "$mode" = "--sky" ] || [ "$mode" = "--peak" ]; then
  sleep 1
  click 302 162       # Sky…
  sky=$(wait_window Sky 10)
  sleep 1
  xdotool windowfocus --sync "$sky" 2>/dev/null || true
  xdotool key Down Down   # from the Sun to QO-100
  xdotool key Tab space   # Point
  sleep 2
  if [ "$mode" = "--peak" ]; then
    sleep 2
    xdotool key Tab space # Peak (Track is not offered for a satellite)
    sleep 16
  fi
  import -window "$sky" "$out"
  echo "saved $out"
  exit 0
fi
sleep "$wait_s"
# No window manager: the window sits unframed at its place, 252,259, 788x370.
import -window root -crop 788x370+252+259 +repage "$out"
echo "saved $out"
