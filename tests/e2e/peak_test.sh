#!/usr/bin/env bash
# Peak end to end: the real binary on a private Xvfb display against the
# simulated board and its simulated receiver, whose strength follows a dish's
# beam about QO-100 as the board's rotors really point. The board's true
# references are 180.9 and -0.6; params.cfg says 180 and 0, about a degree
# off on the sky. Point, Peak, Set references: both references within a
# tenth of the beamwidth of the true ones, and every move a complete pair.
#   peak_test.sh TOOL CONTROLLER_SIM
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"
. "$here/sim_board.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1

lat=52.52 lon=13.405 height=34 beam=3 true_azi=180.9 true_ele=-0.6
# Fast rotors, so that half a second of dwell sees them arrive.
"$sim_bin" --dir "$work" --port 3 --verbose --azi-rate 30 --ele-rate 30 \
  --receiver 0 --station "$lat,$lon,$height" --target geo:25.9 \
  --true-ref "$true_azi,$true_ele" --beam "$beam" --seed 11 >sim.out 2>sim.log &
sim=$!
wait_for 5 grep -qs 'receiver on' sim.out || { echo "FAIL: simulator not ready"; cat sim.log; exit 1; }
rport=$(sed -n 's/^controller-sim: receiver on 127\.0\.0\.1:\([0-9]*\)$/\1/p' sim.out)
printf '[comport]=COM3\n[latitude]=%s\n[longitude]=%s\n[height]=%s\n' "$lat" "$lon" "$height" >params.cfg
printf '[aziref]=180\n[eleref]=0\n[geo]=25.9 QO-100\n' >>params.cfg
printf '[receiver]=%s\n[beam]=%s\n[dwell]=0.5\n' "$rport" "$beam" >>params.cfg

xvfb_start || exit 1
"$tool" </dev/null 2>tool.err &
pid=$!
if ! id=$(wait_window "DiSEqC commissioning tool" 20); then
  echo "FAIL: no window"; sed 's/^/  tool: /' tool.err; exit 1
fi
window_origin "$id"
sleep 0.5
main_window() { xdotool windowraise "$id"; }
sky_keys() { focus_window "$sky" && xdotool key "$@"; sleep 0.3; }
edit3() { main_window; text_at 148 99; }
edit4() { main_window; text_at 148 203; }
# within NAME GOT WANT LIMIT: GOT is a number within LIMIT of WANT.
within() {
  local ok=no
  awk -v g="$2" -v w="$3" -v l="$4" 'BEGIN { d = g - w; exit !(g ~ /^-?[0-9.]+$/ && d <= l && d >= -l) }' &&
    ok=yes
  check "$1 ($2, true $3, within $4)" "$ok" yes
}

main_window
click 259 150            # Sky…
sky=$(wait_window Sky 10) || { echo "FAIL: no Sky window"; sed 's/^/  tool: /' tool.err; exit 1; }
# QO-100 is the last row; Tab goes on to Point, then past Track (a satellite
# that stands still is not tracked) to Peak.
m=$(mark)
sky_keys ctrl+End Tab space
wait_for 5 eval '[ -n "$(board_bytes "$m")" ]'
# As an operator would, Peak once the rotors have arrived.
wait_for 10 grep -q 'EL arrived' sim.log
sleep 0.5
m=$(mark)
sky_keys Tab space
# The log says how it ended.
ended() { main_window; grep -q '^sky: peak on QO-100\(: \| stopped\)' <<<"$(log_text)"; }
wait_for 150 ended
main_window
result=$(log_text | grep '^sky: peak on QO-100')
echo "$result" | sed 's/^/  /'
contains "Peak found the centre" "$result" "from the target"
moves=$(board_bytes "$m")
pairs='^(azi[- ]*[0-9]+\.[0-9][0-9]\\rele[- ]*[0-9]+\.[0-9][0-9]\\r)+$'
check "every move a complete pair" "$(grep -cE "$pairs" <<<"$moves")" 1
n=$(grep -o 'azi' <<<"$moves" | wc -l)
check "at most 30 positions and the centre ($n moves)" "$([ "$n" -le 31 ] && echo yes)" yes

# The peak turned into references.
sky_click 60 365          # Set references
limit=$(awk -v b="$beam" 'BEGIN { print b / 10 }')
# On the sky a tenth of the beamwidth; in azimuth that is more by 1/cos(elevation).
within "Set references: the azimuth reference" "$(edit3)" "$true_azi" \
  "$(awk -v b="$beam" 'BEGIN { print b / 10 / cos(28.9 * atan2(0, -1) / 180) }')"
within "Set references: the elevation reference" "$(edit4)" "$true_ele" "$limit"

main_window
click 560 150
xdotool key alt+x
wait_exit "$pid" 10
check "Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
