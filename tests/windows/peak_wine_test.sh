#!/usr/bin/env bash
# The .exe's signal meter and Peak under Wine, under a German locale (decimal
# comma), against the Linux simulated board and its simulated receiver: the
# board's true references are 180.9 and -0.6 where params.cfg says 180 and 0.
# "Sky…", QO-100, Point; once the rotors are there, Peak; when the log says it
# has found the centre, "Set references": the reference fields must hold the
# true references to a tenth of the beamwidth on the sky, every move having
# gone to the board as a complete pair.
#   peak_wine_test.sh TOOL_EXE CONTROLLER_SIM WINE_RUN
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
wine_run=$(realpath "$3")
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$(dirname "$0")/wine_session.sh"

work=$(mktemp -d /tmp/ct-peak-wine.XXXXXX)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1

beam=3 true_azi=180.9 true_ele=-0.6
xvfb_start || exit 1
wine_prefix
"$sim_bin" --dir "$work" --port 3 --verbose --azi-rate 30 --ele-rate 30 \
  --receiver 0 --station 52.52,13.405,34 --target geo:25.9 \
  --true-ref "$true_azi,$true_ele" --beam "$beam" --seed 13 >sim.out 2>sim.log &
sim=$!
for _ in $(seq 50); do grep -q 'receiver on' sim.out 2>/dev/null && break; sleep 0.1; done
ln -sfn "$work/COM3" "$WINEPREFIX/dosdevices/com3"
rport=$(sed -n 's/^controller-sim: receiver on 127\.0\.0\.1:\([0-9]*\)$/\1/p' sim.out)
[ -n "$rport" ] || { echo "FAIL: the simulated receiver did not start"; cat sim.log; exit 1; }

folder="$WINEPREFIX/drive_c/users/$(id -un)/antenna"
mkdir -p "$folder"
printf '%s\r\n' '[comport]=COM3' '[latitude]=52.52' '[longitude]=13.405' '[height]=34' \
  '[aziref]=180' '[eleref]=0' '[geo]=25.9 QO-100' "[receiver]=$rport" "[beam]=$beam" \
  '[dwell]=0.5' >"$folder/params.cfg"

board_received() {
  tail -c +$(($1 + 1)) sim.log | sed -n 's/^controller-sim: < "\(.*\)"$/\1/p' | tr -d '\n'
}
main_log() { xdotool windowraise "$id"; log_text; }
# within NAME TEXT WANT LIMIT: TEXT, with a decimal comma, within LIMIT of WANT.
within() {
  local ok=no
  awk -v g="${2/,/.}" -v w="$3" -v l="$4" 'BEGIN { d = g - w; exit !(g ~ /^-?[0-9.]+(E-?[0-9]+)?$/ && d <= l && d >= -l) }' &&
    ok=yes
  check "$1 ($2, true $3, within $4)" "$ok" yes
}

(cd "$folder" && exec env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$wine_run" "$tool") 2>tool.err &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 60) || { echo "FAIL: no window"; cat tool.err; exit 1; }
window_origin "$id"
sleep 1
click 200 250
click 259 150          # Sky…
sky=$(wait_window Sky 20) || { echo "FAIL: no Sky window"; cat tool.err; exit 1; }
focus_window "$sky" || { echo "FAIL: the Sky window takes no focus"; exit 1; }
sleep 1
xdotool key ctrl+End Tab space      # QO-100, Point
for _ in $(seq 100); do grep -q 'EL arrived' sim.log && break; sleep 0.1; done
sleep 1
mark=$(stat -c %s sim.log)
focus_window "$sky"
xdotool key Tab space               # Peak (Track is not offered for a satellite)
ended() { grep -q '^sky: peak on QO-100\(: \| stopped\)' <<<"$(main_log)"; }
for _ in $(seq 200); do ended && break; sleep 0.5; done
result=$(main_log | grep '^sky: peak on QO-100')
echo "$result" | sed 's/^/  /'
contains "Peak found the centre" "$result" "from the target"
check "the offsets have the decimal comma" \
  "$(grep -cE 'azimuth [-+][0-9]+,[0-9][0-9]. on the sky' <<<"$result")" 1
moves=$(board_received "$mark")
pairs='^(azi[- ]*[0-9]+\.[0-9][0-9]\\rele[- ]*[0-9]+\.[0-9][0-9]\\r)+$'
check "every move a complete pair" "$(grep -cE "$pairs" <<<"$moves")" 1

sky_click 60 365                    # Set references
xdotool windowraise "$id"
click 200 250
within "Set references: the azimuth reference" "$(text_at 148 99)" "$true_azi" \
  "$(awk -v b="$beam" 'BEGIN { print b / 10 / cos(28.9 * atan2(0, -1) / 180) }')"
within "Set references: the elevation reference" "$(text_at 148 203)" "$true_ele" \
  "$(awk -v b="$beam" 'BEGIN { print b / 10 }')"

xdotool windowraise "$id"
click 302 292          # Exit
wait_exit "$pid" 20
check "Exit ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
