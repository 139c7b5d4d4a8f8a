#!/usr/bin/env bash
# The Windows .exe under Wine against the Linux simulated board on a
# pseudo-terminal linked as COM3, on a private Xvfb display, operated with the
# mouse: the angle fields show their text (a number wider than its field from
# its beginning, at start and after Reload cfg), Version and Set azimuth reach the
# board and its replies the log, the board is unplugged and plugged back in,
# and Exit ends the tool with exit code 0. Then a start under a German locale:
# the fields show the decimal comma. With SCREENSHOT=FILE.png the window of
# the first run is saved there.
#   exe_wine_test.sh TOOL_EXE CONTROLLER_SIM WINE_RUN
set -uo pipefail
tool=$1
sim_bin=$(realpath "$2")
wine_run=$3
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$(dirname "$0")/wine_session.sh"

work=$(mktemp -d /tmp/ct-exe-wine.XXXXXX)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
xvfb_start || exit 1
wine_prefix

printf '[comport]=COM3\r\n[azimuth]=12.3\r\n[aziref]=180\r\n[elevation]=30\r\n[eleref]=45\r\n' >params.cfg
board_as_com3 "$sim_bin"

# Dark pixels inside the text area of the field at x,y (73 by 22 pixels).
field_ink() {
  import -window root "$work/shot.png" 2>/dev/null
  convert "$work/shot.png" -crop "65x14+$((wx + $1 + 4))+$((wy + $2 + 4))" -colorspace gray \
    -threshold 50% -negate -format '%[fx:round(mean*w*h)]' info:
}
# The first character cell of the field at x,y as a pixel signature, from the
# last screenshot.
first_character() {
  convert "$work/shot.png" -crop "8x14+$((wx + $1 + 3))+$((wy + $2 + 4))" +repage -colorspace gray \
    -threshold 50% -format '%#' info:
}
# Edit1 (12.3000001907349, wider than the field) shows its beginning: its first
# character is drawn as that of Edit3 (180, which fits), a 1.
shows_beginning() {
  [ "$(first_character 24 88)" = "$(first_character 112 88)" ] && echo yes || echo "no ($1)"
}
start_tool() {
  "$@" "$wine_run" "$tool" 2>>tool.err &
  pid=$!
  id=$(wait_window "DiSEqC commissioning tool" 60) || { echo "FAIL: no window"; cat tool.err; exit 1; }
  window_origin "$id"
  sleep 2
}
# Exit, and the exit code (Wine passes the program's on).
exit_tool() {
  click 302 292
  wait_exit "$pid" 20
  check "$1" "$EXIT_CODE" "0"
}

start_tool env LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
for field in "Edit1 24 88" "Edit3 112 88" "Edit2 24 192" "Edit4 112 192"; do
  read -r name x y <<<"$field"
  ink=$(field_ink "$x" "$y")
  check "$name draws its text" "$([ "$ink" -gt 5 ] && echo yes || echo "no ink ($ink)")" "yes"
done
check "azimuth field shows the beginning of its number at start" "$(shows_beginning start)" "yes"
check "azimuth field holds the value of params.cfg" "$(text_at 60 99)" "12.3000001907349"
[ -n "${SCREENSHOT:-}" ] && cp "$work/shot.png" "$SCREENSHOT"
# The cursor is at the end of the field's text now; "Reload cfg" fills it
# again, from its beginning.
click 208 291            # Reload cfg
sleep 0.5
import -window root "$work/shot.png" 2>/dev/null
check "azimuth field shows the beginning of its number after Reload cfg" "$(shows_beginning reload)" "yes"

click 45 291             # Version
click 84 132             # Set azimuth
sleep 1.5
received=$(cat sim.log)
contains "board got the version query" "$received" '< "-v\r"'
contains "board got the azimuth" "$received" '< "azi-167.70\r"'
log=$(log_text)
contains "version reply in the log" "$log" "controller-sim v1.0"
contains "acknowledgement in the log" "$log" "OK azi target -167.70"

kill -USR1 "$sim"        # unplugged
sleep 2.5
contains "the loss told on stderr" "$(cat tool.err)" "COM3 has gone away"
: >sim.log
kill -USR1 "$sim"        # plugged back in
for _ in $(seq 50); do grep -q "port opened" sim.log && break; sleep 0.1; done
contains "tool reopens the port when the board is back" "$(cat sim.log)" "port opened"
click 45 291             # Version
sleep 1.5
contains "board got the version query after the return" "$(cat sim.log)" '< "-v\r"'
check "the loss told once" "$(grep -c 'has gone away' tool.err)" "1"
exit_tool "Exit ends the tool with exit code 0"

# Wine takes the Windows locale from LANG.
start_tool env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
# Before text_at, which selects the text (light on dark).
ink=$(field_ink 24 88)
check "German locale: Edit1 draws its text" "$([ "$ink" -gt 5 ] && echo yes || echo "no ink ($ink)")" "yes"
[ -n "${SCREENSHOT:-}" ] && cp "$work/shot.png" "${SCREENSHOT%.png}-de_DE.png"
check "German locale: the field shows a decimal comma" "$(text_at 60 99)" "12,3000001907349"
# What the operator types with a decimal comma goes out with a point.
type_into() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1 key ctrl+a type "$3"; sleep 0.3; }
: >sim.log
type_into 60 99 "12,5"
type_into 148 99 "0"
click 84 132             # Set azimuth
sleep 1.5
contains "German locale: 12,5 goes out as azi 12.50" "$(cat sim.log)" '< "azi 12.50\r"'
exit_tool "Exit ends the German run with exit code 0"
exit $((failures > 0))
