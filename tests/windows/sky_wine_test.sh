#!/usr/bin/env bash
# The .exe's Sky window under Wine, with the Linux simulated board on a
# pseudo-terminal linked as COM3 and a station in Berlin with QO-100 in
# params.cfg. "Sky…" opens the window, the keyboard picks QO-100 and presses
# Point: the board must get exactly the rotor angles of the satellite's
# azimuth and elevation, worked out here from the WGS84 ellipsoid and the
# geostationary radius alone, not by the tool's code. Ctrl+Right steps the
# azimuth 0.1° on; "Set references" takes the references from QO-100 and the
# rotor angles sent into the reference fields, and "Save references" writes
# them into the params.cfg of the folder the tool was started in: [aziref]=
# 179.9 and [eleref]= 0 as numbers with ".", every other byte as it was (line
# ends too), no other file left there. Then Hamlib's Linux rotctl sends K: the
# board must get [park]= as written, through the references now in the
# fields. Each row of the table starts the tool under a locale with the
# azimuth field's value from params.cfg, which picks the turn of the azimuth
# that goes out, and with params.cfg's line ends.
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
# value before Point, with $2 degrees (0 if not given) added, as the azimuth
# steps add them. The station's and the satellite's places in the Earth's
# Cartesian frame, their difference turned into East, North and Up. The tool
# carries the angles in single precision: a value this close to a rounding
# step could go out either way, and the station must stay clear of that.
qo100_lines() {
  /usr/bin/python3 - "$1" "${2:-0}" <<'PY'
import math, sys
field, step = float(sys.argv[1]), float(sys.argv[2])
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
rotor = (azimuth + step - 180, elevation)
for angle in rotor:
    if abs(abs(angle * 100) % 1 - 0.5) < 0.01:
        sys.exit(f"{angle} is too near a rounding step")
print("azi%6.2f\\rele%6.2f\\r" % rotor)
PY
}

# saved_references WRITTEN SAVED: params.cfg as the test wrote it and as the
# tool left it; one verdict a line, "ok" or what is wrong:
#   every line but [aziref]= and [eleref]= as written, byte for byte
#   [aziref]=: its line end kept, a number within 1e-4 of 179.9
#   [eleref]=: its line end kept, a number within 1e-4 of 0
# each number the shortest text of its single-precision value, as C++'s
# to_chars writes a float ("179.9", "-9.536743e-07"); then the two number
# texts as saved. The azimuth reference is QO-100's azimuth less the rotor
# angle sent after the step: 180 - 0.1. The elevation reference is QO-100's
# elevation less the rotor angle Point sent, which went out in single
# precision: 0 but for that rounding, below 1e-6 either way (from this
# station 28.86301806903146 - 28.863018035888672, "3.314279e-08").
saved_references() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import math, struct, sys
written, saved = (open(name, "rb").read() for name in sys.argv[1:3])

def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]

def shortest(value):
    if value == 0:
        return "-0" if math.copysign(1, value) < 0 else "0"
    for precision in range(1, 10):
        text = "%.*e" % (precision - 1, value)
        if single(float(text)) == value:
            break
    mantissa, exponent = text.split("e")
    digits, exponent = mantissa.lstrip("-").replace(".", ""), int(exponent)
    sign = "-" if value < 0 else ""
    scientific = (sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
                  + "e%s%02d" % ("-" if exponent < 0 else "+", abs(exponent)))
    if exponent >= len(digits) - 1:
        fixed = digits + "0" * (exponent - len(digits) + 1)
    elif exponent >= 0:
        fixed = digits[:exponent + 1] + "." + digits[exponent + 1:]
    else:
        fixed = "0." + "0" * (-exponent - 1) + digits
    # The shorter of the two; fixed on a tie.
    return sign + fixed if len(sign + fixed) <= len(scientific) else scientific

def split(line):
    content = line.rstrip(b"\r\n")
    return content, line[len(content):]

want = {b"[aziref]=": 179.9, b"[eleref]=": 0.0}
old, new = written.splitlines(keepends=True), saved.splitlines(keepends=True)
others = "ok" if len(old) == len(new) else "%d lines, written %d" % (len(new), len(old))
verdicts, texts = {}, {}
for number, (a, b) in enumerate(zip(old, new), 1):
    key = next((k for k in want if a.startswith(k)), None)
    if key is None:
        if a != b and others == "ok":
            others = "line %d is %r, written %r" % (number, b, a)
        continue
    (_, end), (content, new_end) = split(a), split(b)
    if not content.startswith(key):
        verdicts[key] = "line %d is %r, written %r" % (number, b, a)
        continue
    text = texts[key] = content[len(key):].decode("latin-1")
    try:
        value = float(text)
    except ValueError:
        value = None
    if new_end != end:
        verdicts[key] = "line end %r, written %r" % (new_end, end)
    elif value is None:
        verdicts[key] = "%r is not a number with '.'" % text
    elif not abs(value - want[key]) <= 1e-4:
        verdicts[key] = "%s, not within 1e-4 of %g" % (text, want[key])
    elif text != shortest(single(value)):
        verdicts[key] = "%s, where its single-precision value's shortest text is %s" % (
            text, shortest(single(value)))
    else:
        verdicts[key] = "ok"
print(others)
for key in want:
    print(verdicts.get(key, "no line starts with " + key.decode()))
for key in want:
    print(texts.get(key, "-"))
PY
}
# same_single FIELD_TEXT SEPARATOR SAVED_TEXT: "ok" when a field's text has the
# locale's decimal separator, no other, and reads as the single-precision
# value of the number text saved; otherwise what is wrong.
same_single() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
field, separator, saved = sys.argv[1:4]
other = "," if separator == "." else "."
def single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]
try:
    value, saved_value = float(field.replace(separator, ".")), float(saved)
except ValueError:
    sys.exit(print("%r and %r are not both numbers" % (field, saved)))
if other in field:
    print("%r has the separator %r" % (field, other))
elif single(value) != single(saved_value):
    print("%r reads as %r, the file's %s as %r" % (field, single(value), saved, single(saved_value)))
else:
    print("ok")
PY
}

xvfb_start || exit 1
wine_prefix
board_as_com3 "$sim_bin"
# The folder the tool is started in, in the Wine user's profile: params.cfg
# and nothing else, so that any other file there comes from the tool.
folder="$WINEPREFIX/drive_c/users/$(id -un)/antenna"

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

# locale | its decimal separator | the azimuth field's value from params.cfg
# ("" for no [azimuth]=) | params.cfg's line ends. 344.5 lies past half a turn
# from QO-100's azimuth, 164.39: the turn above goes out, so a field "344,5"
# read as 344 under the decimal comma would show; the references then come
# from that turn, and 179.9 is the one nearest [aziref]=180.
while IFS='|' read -r -u 4 locale separator field eol; do
  row="$locale, azimuth field ${field:-0}, $eol"
  settings=('[comport]=COM3' '[latitude]=52.52' '[longitude]=13.405' '[height]=34'
            '[aziref]=180' '[eleref]=0' '[geo]=25.9 QO-100' '[park]=180 90' '[rotctld]=0')
  [ -n "$field" ] && settings+=("[azimuth]=$field")
  rm -rf "$folder" && mkdir -p "$folder" || exit 1
  case $eol in
    "CR LF") printf '%s\r\n' "${settings[@]}" ;;
    LF) printf '%s\n' "${settings[@]}" ;;
  esac >"$folder/params.cfg"
  cp "$folder/params.cfg" written.cfg
  want=$(qo100_lines "${field:-0}") || { echo "FAIL: $row: $want"; exit 1; }
  stepped=$(qo100_lines "${field:-0}" 0.1) || { echo "FAIL: $row: $stepped"; exit 1; }
  stepped="${stepped%%\\rele*}\\r"
  echo "  $row: QO-100 must go out as $want, one azimuth step on as $stepped"

  : >tool.err
  (cd "$folder" && exec env LANG="$locale" LC_ALL="$locale" "$wine_run" "$tool") 2>>tool.err &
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

  # The window starts with a step of 0.1°.
  mark=$(stat -c %s sim.log)
  xdotool key ctrl+Right
  board_gets "$row: Ctrl+Right sends the azimuth one step on" "$mark" "$stepped"
  files=$(ls -A "$folder")
  mark=$(stat -c %s sim.log)
  sky_click 60 365       # Set references
  board_gets "$row: Set references sends nothing" "$mark" ""
  sky_click 171 365      # Save references
  for _ in $(seq 100); do
    cmp -s written.cfg "$folder/params.cfg" || break
    sleep 0.1
  done
  sleep 0.5
  check "$row: Save references leaves no other file in the folder" "$(ls -A "$folder")" "$files"
  { read -r others; read -r aziref; read -r eleref; read -r azi_text; read -r ele_text; } \
    < <(saved_references written.cfg "$folder/params.cfg")
  echo "  $row: saved [aziref]=$azi_text [eleref]=$ele_text"
  check "$row: Save references keeps every other line of params.cfg, byte for byte" "$others" ok
  check "$row: Save references writes [aziref]= 179.9" "$aziref" ok
  check "$row: Save references writes [eleref]= 0" "$eleref" ok

  # The reference fields show what was saved, in the locale's number form,
  # and the log says what was written.
  xdotool windowraise "$id"
  focus_window "$id"
  click 200 250
  edit3=$(text_at 148 99)
  edit4=$(text_at 148 203)
  echo "  $row: Edit3 shows $edit3, Edit4 $edit4"
  check "$row: Edit3 holds the azimuth reference saved" \
    "$(same_single "$edit3" "$separator" "$azi_text")" ok
  check "$row: Edit4 holds the elevation reference saved" \
    "$(same_single "$edit4" "$separator" "$ele_text")" ok
  contains "$row: the log says what was saved" "$(log_text | grep 'params\.cfg')" \
    "params.cfg saved: [aziref]=$azi_text [eleref]=$ele_text"

  mark=$(stat -c %s sim.log)
  out=$(client K 2>&1)
  check "$row: rotctl K ends with exit code 0" "$?" "0"
  [ -n "$out" ] && echo "  rotctl: $out"
  # The references in the fields, 179.9 and 0, are those K goes through.
  board_gets "$row: K puts [park]=180 90 on the board through the new references" "$mark" \
    'azi  0.10\rele 90.00\r'

  xdotool windowraise "$id"
  click 302 292          # Exit
  wait_exit "$pid" 20
  check "$row: Exit with the Sky window open ends the tool with exit code 0" "$EXIT_CODE" "0"
  [ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err
done 4<<'ROWS'
en_US.UTF-8|.||CR LF
de_DE.UTF-8|,|344.5|LF
ROWS
exit $((failures > 0))
