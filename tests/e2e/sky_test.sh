#!/usr/bin/env bash
# The Sky window end to end: the real binary on a private Xvfb display against
# the simulated board, a fixed station in Berlin and QO-100 in params.cfg.
# What the board receives is read from the simulator's byte trace and compared
# with positions worked out here, from the WGS84 ellipsoid and the
# geostationary radius alone, not by the tool's code.
#   Point      "Sky…" opens the window, the keyboard picks QO-100 and presses
#              Point: the rotor angles of its azimuth and elevation, the fields
#              showing them; Ctrl+arrows step an axis
#   turns      of the azimuth plus or minus whole turns, the one nearest what
#              the azimuth field held goes out, Reverse as it stands
#   park       Hamlib's rotctl K points at [park]= as written, P still works;
#              "Reload cfg" without [park]= makes K "Feature not available",
#              with another [park]= sends that one
#   references the mount peaked by steps beside QO-100: "Set references" takes
#              the peak into the reference fields, "Save references" into
#              params.cfg, every other line kept; after "Reload cfg", Point
#              sends the peak's rotor angles
#   closing    Alt+X with the Sky window open
#   sky_test.sh TOOL CONTROLLER_SIM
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
command -v rotctl >/dev/null || { echo "FAIL: rotctl not found (Debian: libhamlib-utils)"; exit 1; }

lat=52.52 lon=13.405 height=34 qo100=25.9
# params.cfg with the station and QO-100; the lines given are added.
write_config() {
  printf '[comport]=COM3\n[latitude]=%s\n[longitude]=%s\n[height]=%s\n' "$lat" "$lon" "$height"
  printf '[aziref]=180\n[eleref]=0\n[geo]=%s QO-100\n[rotctld]=0\n' "$qo100"
  [ $# -gt 0 ] && printf '%s\n' "$@"
} >params.cfg

# Azimuth and elevation of a geostationary satellite at longitude $4 seen from
# latitude $1, longitude $2, height $3 (metres): both positions in the Earth's
# Cartesian frame, their difference turned into East, North and Up.
geo_azel() {
  awk -v lat="$1" -v lon="$2" -v h="$3" -v sat="$4" 'BEGIN {
    r = atan2(0, -1) / 180
    a = 6378.137; f = 1 / 298.257223563; e2 = f * (2 - f)
    p = lat * r; l = lon * r; hk = h / 1000
    n = a / sqrt(1 - e2 * sin(p)^2)
    x = (n + hk) * cos(p) * cos(l); y = (n + hk) * cos(p) * sin(l); z = (n * (1 - e2) + hk) * sin(p)
    dx = 42164.17 * cos(sat * r) - x; dy = 42164.17 * sin(sat * r) - y; dz = -z
    east = -sin(l) * dx + cos(l) * dy
    north = -sin(p) * cos(l) * dx - sin(p) * sin(l) * dy + cos(p) * dz
    up = cos(p) * cos(l) * dx + cos(p) * sin(l) * dy + sin(p) * dz
    az = atan2(east, north) / r
    if (az < 0) az += 360
    printf "%.9f %.9f\n", az, atan2(up, sqrt(east * east + north * north)) / r }'
}
read -r qo_az qo_el < <(geo_azel "$lat" "$lon" "$height" "$qo100")
echo "  QO-100 from the station: azimuth $qo_az, elevation $qo_el"

# sent_azimuth FIELD: of QO-100's azimuth plus or minus whole turns, the one
# nearest FIELD (a tie to the larger).
sent_azimuth() {
  awk -v az="$qo_az" -v cur="$1" 'BEGIN {
    k = (cur - az) / 360 + 0.5; t = int(k); if (t > k) t--
    printf "%.9f\n", az + 360 * t }'
}
# One escaped command line: PREFIX and an angle as "%6.2f". An angle within
# 0.0001° of a rounding step could go either way in the tool's single
# precision; the station must keep clear of that.
line() {
  awk -v p="$1" -v v="$2" 'BEGIN {
    frac = v * 100 - int(v * 100)
    if (frac < 0) frac = -frac
    if (frac > 0.49 && frac < 0.51) { print "too near a rounding step: " v; exit }
    printf "%s%6.2f\\r", p, v }'
}
plus() { awk -v a="$1" -v b="$2" -v c="${3:-0}" 'BEGIN { printf "%.9f\n", a + b + c }'; }
# The board's lines for AZIMUTH ELEVATION in the Earth's frame with the
# references of params.cfg; REVERSE "on" negates the azimuth's.
board_lines() {
  local rotor
  rotor=$(awk -v a="$1" -v rev="${3:-off}" 'BEGIN { a -= 180; printf "%.9f\n", rev == "on" ? -a : a }')
  echo "$(line azi "$rotor")$(line ele "$2")"
}

# board_gets NAME MARK WANT: the board's bytes since MARK, once they are WANT
# or after 5 s; a moment more, so that anything sent after them shows too.
board_gets() {
  wait_for 5 board_is "$2" "$3"
  sleep 0.3
  check "$1" "$(board_bytes "$2")" "$3"
}

# Without a window manager the Sky window, put at the screen's top left, hides
# part of the main window, and a click on the main window does not raise it.
main_window() { xdotool windowraise "$id"; }
edit1() { main_window; text_at 60 99; }
edit2() { main_window; text_at 60 203; }
type_azimuth() { main_window; click 60 99; xdotool key ctrl+a; xdotool type -- "$1"; }
reverse_azimuth() { main_window; click 248 96; }
reload_cfg() { main_window; click 168 280; }
# The Sky window keeps its focus on Point once it is there.
sky_keys() { focus_window "$sky" && xdotool key "$@"; sleep 0.3; }
# check_reads NAME TEXT NUMBER: a field's TEXT reads as NUMBER, to single precision.
check_reads() {
  local got=$2
  awk -v t="$2" -v w="$3" 'BEGIN { d = t - w; exit !(t ~ /^-?[0-9.]+$/ && d < 1e-4 && d > -1e-4) }' &&
    got=$3
  check "$1" "$got" "$3"
}
rotctl_() { rotctl -m 2 -r "127.0.0.1:$port" "$@" 2>>rotctl.err; }
sky_point() { sky_click 50 310; }
sky_set_references() { sky_click 60 365; }
sky_save_references() { sky_click 171 365; }
edit3() { main_window; text_at 148 99; }
edit4() { main_window; text_at 148 203; }
# The value of KEY in params.cfg.
cfg_value() { sed -n "s/^\[$1\]=//p" params.cfg; }

write_config '[park]=180 90'
start_sim
xvfb_start || exit 1
"$tool" </dev/null 2>tool.err &
pid=$!
if ! id=$(wait_window "DiSEqC commissioning tool" 20); then
  echo "FAIL: no window"; sed 's/^/  tool: /' tool.err; exit 1
fi
window_origin "$id"
port=$(sed -n 's/^rotctld: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' tool.err)
[ -n "$port" ] || { echo "FAIL: the server's port not on standard error"; sed 's/^/  tool: /' tool.err; exit 1; }
sleep 0.5

# --- Point ---------------------------------------------------------------------
main_window
click 259 150            # Sky…
sky=$(wait_window Sky 10) || { echo "FAIL: no Sky window"; sed 's/^/  tool: /' tool.err; exit 1; }
focus_window "$sky" || { echo "FAIL: the Sky window takes no focus"; exit 1; }
# The list has the focus: Ctrl+End is its last row, QO-100 (the Sun and the
# Moon come first); Tab goes on to Point.
m=$(mark)
sky_keys ctrl+End Tab space
want=$(board_lines "$(sent_azimuth 0)" "$qo_el")
board_gets "Point at QO-100: the board got its rotor angles" "$m" "$want"
check_reads "Edit1 shows QO-100's azimuth" "$(edit1)" "$qo_az"
check_reads "Edit2 shows QO-100's elevation" "$(edit2)" "$qo_el"

# The steps (0.1° as the window starts) add to the field's angle.
m=$(mark)
sky_keys ctrl+Right
board_gets "Ctrl+Right steps the azimuth by 0.1°" "$m" "$(line azi "$(plus "$qo_az" 0.1 -180)")"
m=$(mark)
sky_keys ctrl+Down
board_gets "Ctrl+Down steps the elevation by 0.1°" "$m" "$(line ele "$(plus "$qo_el" -0.1)")"

# --- turns -------------------------------------------------------------------------
# What the azimuth field holds before Point, and Reverse: which turn goes out.
# 344 and 345 stand either side of half a turn from QO-100's 164.39.
turn_cases=("0 on" "-300 off" "400 off" "344 off" "345 off")
for c in "${turn_cases[@]}"; do
  read -r field reverse <<<"$c"
  type_azimuth "$field"
  [ "$reverse" = on ] && reverse_azimuth
  m=$(mark)
  sky_keys space
  board_gets "field $field, Reverse $reverse: Point sends the nearest turn" "$m" \
    "$(board_lines "$(sent_azimuth "$field")" "$qo_el" "$reverse")"
  [ "$reverse" = on ] && reverse_azimuth
done
check_reads "Edit1 shows the turn sent" "$(edit1)" "$(sent_azimuth 345)"

# --- park --------------------------------------------------------------------------
# The field now holds 524.39: [park]= goes out as written, not a turn nearer.
m=$(mark)
rotctl_ K
check "rotctl K with [park]=180 90 succeeds" "$?" "0"
board_gets "K: the board got the park position" "$m" 'azi  0.00\rele 90.00\r'
check "rotctl p answers the park position" "$(rotctl_ p | tr '\n' ' ')" "180.00 90.00 "
m=$(mark)
rotctl_ P 30 45
check "rotctl P 30 45 after K succeeds" "$?" "0"
board_gets "P 30 45 after K: the board got its rotor angles" "$m" 'azi-150.00\rele 45.00\r'

# "Reload cfg" rereads [park]= (the server stays as started).
park_cases=(
  # [park]= line | rotctl K's exit code | what the board gets
  "|2|"
  "[park]=90 10|0|azi-90.00\\rele 10.00\\r"
)
for c in "${park_cases[@]}"; do
  IFS="|" read -r park rc want <<<"$c"
  # No [park]= line: no argument.
  write_config ${park:+"$park"}
  reload_cfg
  m=$(mark)
  out=$(rotctl -m 2 -r "127.0.0.1:$port" K 2>&1)
  check "reloaded with '${park:-no [park]=}': rotctl K's exit code" "$?" "$rc"
  [ "$rc" = 2 ] && contains "reloaded without [park]=: rotctl says" "$out" "Feature not available"
  board_gets "reloaded with '${park:-no [park]=}': the board's bytes after K" "$m" "$want"
done

# --- references --------------------------------------------------------------------
# Point at QO-100, then peak 0.3° east and 0.2° up of it with the steps.
write_config '# the station, QO-100 and the references of the afternoon'
cp params.cfg written.cfg
reload_cfg
type_azimuth 0
m=$(mark)
sky_point
board_gets "references: Point at QO-100" "$m" "$(board_lines "$(sent_azimuth 0)" "$qo_el")"
m=$(mark)
sky_keys ctrl+Right ctrl+Right ctrl+Right ctrl+Up ctrl+Up
peak="$(line azi "$(plus "$qo_az" 0.3 -180)")$(line ele "$(plus "$qo_el" 0.2)")"
steps="$(line azi "$(plus "$qo_az" 0.1 -180)")$(line azi "$(plus "$qo_az" 0.2 -180)")"
steps+="$(line azi "$(plus "$qo_az" 0.3 -180)")$(line ele "$(plus "$qo_el" 0.1)")"
steps+="$(line ele "$(plus "$qo_el" 0.2)")"
board_gets "references: peaked by three azimuth and two elevation steps" "$m" "$steps"
# The references follow from the target and the rotor angles of the peak.
m=$(mark)
sky_set_references
check_reads "Set references: Edit3 holds the azimuth reference" "$(edit3)" 179.7
check_reads "Set references: Edit4 holds the elevation reference" "$(edit4)" -0.2
board_gets "Set references sends nothing" "$m" ""
files=$(ls -A)
sky_save_references
check_reads "Save references: [aziref]= in params.cfg" "$(cfg_value aziref)" 179.7
check_reads "Save references: [eleref]= in params.cfg" "$(cfg_value eleref)" -0.2
check "Save references: every other line as it was" \
  "$(grep -v '^\[aziref\]=\|^\[eleref\]=' params.cfg)" \
  "$(grep -v '^\[aziref\]=\|^\[eleref\]=' written.cfg)"
check "Save references: no other file left in the folder" "$(ls -A)" "$files"
# Read back and pointed again: the peak's rotor angles go out.
type_azimuth 0
main_window
click 148 99 && xdotool key ctrl+a && xdotool type -- "0"   # Edit3 forgets the reference
reload_cfg
check_reads "Reload cfg: Edit3 shows the saved reference" "$(edit3)" 179.7
m=$(mark)
sky_point
board_gets "after Save references and Reload cfg, Point sends the peak's rotor angles" "$m" "$peak"

# --- closing ---------------------------------------------------------------------
main_window
click 560 150            # the log: the main window takes the keyboard
xdotool key alt+x
wait_exit "$pid" 10
check "Alt+X with the Sky window open ends the tool with exit code 0" "$EXIT_CODE" "0"
[ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err | tail -20
exit $((failures > 0))
