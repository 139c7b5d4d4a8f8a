#!/usr/bin/env bash
# The .exe's Sky window under Wine, with the Linux simulated board on a
# pseudo-terminal linked as COM3 and a station in Berlin with QO-100 in
# params.cfg. "Sky…" opens the window, the keyboard picks QO-100 and presses
# Point: the board must get exactly the rotor angles of the satellite's
# azimuth and elevation, worked out here from the WGS84 ellipsoid and the
# geostationary radius alone, not by the tool's code. Then Hamlib's Linux
# rotctl sends K: the board must get [park]= as written. Each row of the table
# starts the tool under a locale with the azimuth field's value from
# params.cfg, which picks the turn of the azimuth that goes out.
#   sky_wine_test.sh TOOL_EXE CONTROLLER_SIM WINE_RUN
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
wine_run=$(realpath "$3")
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$(dirname "$0")/wine_session.sh"
command -v rotctl >/dev/null || { echo "FAIL: no rotctl (Debian's libhamlib-utils)"; exit 1; }

work=$(mktemp -d /tmp/ct-sky-wine.XXXXXX)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1

# The escaped lines ("azi-15.61\rele 28.86\r") the board must get when the
# tool points at QO-100, 25.9° E, from latitude 52.52, longitude 13.405 and 34 m
# with the references of params.cfg, azimuth 180 and elevation 0; of the
# azimuth plus or minus whole turns the one nearest $1, the azimuth field's
# value before Point. The station's and the satellite's places in the Earth's
# Cartesian frame, their difference turned into East, North and Up. The tool
# carries the angles in single precision: a value this close to a rounding
# step could go out either way, and the station must stay clear of that.
qo100_lines() {
  /usr/bin/python3 - "$1" <<'PY'
import math, sys
field = float(sys.argv[1])
lat, lon, sat_lon = map(math.radians, (52.52, 13.405, 25.9))
height_km = 34 / 1000
a, f = 6378.137, 1 / 298.257223563
e2 = f * (2 - f)
n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
site = ((n + height_km) * math.cos(lat) * math.cos(lon),
        (n + height_km) * math.cos(lat) * math.sin(lon),
        (n * (1 - e2) + height_km) * math.sin(lat))
r = 42164.17
sat = (r * math.cos(sat_lon), r * math.sin(sat_lon), 0.0)
dx, dy, dz = (s - o for s, o in zip(sat, site))
east = -math.sin(lon) * dx + math.cos(lon) * dy
north = (-math.sin(lat) * math.cos(lon) * dx - math.sin(lat) * math.sin(lon) * dy
         + math.cos(lat) * dz)
up = (math.cos(lat) * math.cos(lon) * dx + math.cos(lat) * math.sin(lon) * dy
      + math.sin(lat) * dz)
azimuth = math.degrees(math.atan2(east, north)) % 360
elevation = math.degrees(math.atan2(up, math.hypot(east, north)))
azimuth += 360 * math.floor((field - azimuth) / 360 + 0.5)
rotor = (azimuth - 180, elevation)
for angle in rotor:
    if abs(abs(angle * 100) % 1 - 0.5) < 0.01:
        sys.exit(f"{angle} is too near a rounding step")
print("azi%6.2f\\rele%6.2f\\r" % rotor)
PY
}

xvfb_start || exit 1
wine_prefix
board_as_com3 "$sim_bin"

# What the board received after byte $1 of its trace, as one escaped string.
board_received() {
  tail -c +$(($1 + 1)) sim.log | sed -n 's/^controller-sim: < "\(.*\)"$/\1/p' | tr -d '\n'
}
# board_gets NAME MARK WANT: the board's bytes since MARK once they are WANT,
# or after 10 s; then a moment more, so that anything sent after them shows.
board_gets() {
  for _ in $(seq 100); do
    [ "$(board_received "$2")" = "$3" ] && break
    sleep 0.1
  done
  sleep 0.5
  check "$1" "$(board_received "$2")" "$3"
}
client() { LC_ALL=C timeout 20 rotctl -m 2 -r "127.0.0.1:$port" "$@"; }

# locale | the azimuth field's value from params.cfg ("" for no [azimuth]=).
# 344.5 lies past half a turn from QO-100's azimuth, 164.39: the turn above
# goes out, so a field "344,5" read as 344 under the decimal comma would show.
while IFS='|' read -r -u 4 locale field; do
  row="$locale, azimuth field ${field:-0}"
  {
    printf '[comport]=COM3\r\n[latitude]=52.52\r\n[longitude]=13.405\r\n[height]=34\r\n'
    printf '[aziref]=180\r\n[eleref]=0\r\n[geo]=25.9 QO-100\r\n[park]=180 90\r\n[rotctld]=0\r\n'
    [ -n "$field" ] && printf '[azimuth]=%s\r\n' "$field"
  } >params.cfg
  want=$(qo100_lines "${field:-0}") || { echo "FAIL: $row: $want"; exit 1; }
  echo "  $row: QO-100 must go out as $want"

  : >tool.err
  env LANG="$locale" LC_ALL="$locale" "$wine_run" "$tool" 2>>tool.err &
  pid=$!
  port=""
  for _ in $(seq 600); do
    port=$(sed -n 's/^rotctld: listening on 127\.0\.0\.1:\([0-9][0-9]*\)\r\{0,1\}$/\1/p' tool.err)
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "FAIL: $row: no 'rotctld: listening on 127.0.0.1:PORT' on stderr:"; cat tool.err; exit 1; }
  id=$(wait_window "DiSEqC commissioning tool" 60) || { echo "FAIL: $row: no window"; cat tool.err; exit 1; }
  window_origin "$id"
  sleep 1
  # Wine may take the first click on a window that has no focus yet as its
  # activation only: a click on a bare spot goes first.
  click 200 250
  click 259 150          # Sky…
  sky=$(wait_window Sky 20) || { echo "FAIL: $row: no Sky window"; cat tool.err; exit 1; }
  focus_window "$sky" || { echo "FAIL: $row: the Sky window takes no focus"; exit 1; }
  sleep 1
  # The list has the focus: Ctrl+End is its last row, QO-100 (the Sun and the
  # Moon come first); Tab goes on to Point.
  mark=$(stat -c %s sim.log)
  xdotool key ctrl+End Tab space
  board_gets "$row: Point at QO-100 puts exactly its rotor angles on the board" "$mark" "$want"

  mark=$(stat -c %s sim.log)
  out=$(client K 2>&1)
  check "$row: rotctl K ends with exit code 0" "$?" "0"
  [ -n "$out" ] && echo "  rotctl: $out"
  board_gets "$row: K puts [park]=180 90 on the board" "$mark" 'azi  0.00\rele 90.00\r'

  xdotool windowraise "$id"
  click 302 292          # Exit
  wait_exit "$pid" 20
  check "$row: Exit with the Sky window open ends the tool with exit code 0" "$EXIT_CODE" "0"
  [ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err
done 4<<'ROWS'
en_US.UTF-8|
de_DE.UTF-8|344.5
ROWS
exit $((failures > 0))
