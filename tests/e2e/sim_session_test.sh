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
. "$here/check.sh"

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
window_origin "$id"
check "window placed at 252,259" "$wx,$wy" "252,259"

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
