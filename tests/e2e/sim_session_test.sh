#!/usr/bin/env bash
# The real binary against the simulated board, on a real X display, operated
# from outside with mouse and keyboard as a person would: Version, Set azimuth
# with Reverse, the log read back through the clipboard, the board vanishing
# while the tool runs, and Alt+X to close.
#   sim_session_test.sh TOOL CONTROLLER_SIM
set -uo pipefail
tool=$1
sim_bin=$2
here=$(dirname "$0")
. "$here/xvfb_session.sh"
failures=0
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
contains() { case "$2" in *"$3"*) echo "ok: $1" ;; *) echo "FAIL: $1: '$3' not in: $2"; failures=$((failures + 1)) ;; esac; }

work=$(mktemp -d)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
printf '[comport]=COM3\n[azimuth]=30\n[aziref]=180\n' >params.cfg
"$sim_bin" --dir "$work" --port 3 --verbose >sim.out 2>sim.log &
sim=$!
for _ in $(seq 50); do grep -q 'linked as' sim.out 2>/dev/null && break; sleep 0.1; done

xvfb_start || exit 1
"$tool" 2>tool.err &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 15) || { echo "FAIL: no window"; exit 1; }
read -r wx wy < <(xdotool getwindowgeometry "$id" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
check "window placed at 252,259" "$wx,$wy" "252,259"

# A point of the window's client area, clicked.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.3; }
log_text() {
  click 560 150          # into the log
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null
}

click 45 291             # Version
click 248 96             # Reverse for azimuth
click 84 132             # Set azimuth
sleep 1.5
received=$(cat sim.log)
contains "board got the version query" "$received" '< "-v\r"'
contains "board got the reversed azimuth" "$received" '< "azi150.00\r"'
log=$(log_text)
contains "version reply in the log" "$log" "controller-sim v1.0"
contains "acknowledgement in the log" "$log" "OK azi target 150.00"

kill "$sim"; wait "$sim" 2>/dev/null
sleep 1.5
check "tool still running after the board vanished" "$(kill -0 "$pid" 2>/dev/null && echo yes)" "yes"
contains "log kept after the board vanished" "$(log_text)" "OK azi target 150.00"
ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep 3
idle=$(( $(awk '{print $14 + $15}' "/proc/$pid/stat") - ticks ))
check "idle without the board (under 0.3 s CPU in 3 s)" "$([ "$idle" -lt 30 ] && echo yes || echo "$idle ticks")" "yes"

xdotool key alt+x
wait_exit "$pid" 10
check "Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
