#!/usr/bin/env bash
# The tool's rotator server end to end: the real binary on a private Xvfb
# display against the simulated board, its server ([rotctld]=0, the port read
# from standard error) reached over TCP by Hamlib's rotctl and by
# ct_rotctl_client. What the board receives is read from the simulator's byte
# trace, the fields through the clipboard, labels from Xvfb's screen file.
#   rotctl   Hamlib's own client: P and p, the rotor angles on the board and
#            nothing else, the fields and rotor labels as the "Set" buttons
#            leave them, Reverse, the log's lines for each client; the board
#            gone: RPRT -6 and the fields still set; Alt+X with clients
#            connected; a port that could not be opened at start
#   gpredict the tool under a German locale, a client shaped like Gpredict
#            (decimal commas, one recv per reply), rotctl's decimal points, and
#            commands piped in with the sending side closed at once
#   faults   with a working client alongside: bad lines, 4 MiB without a line
#            end, random bytes, a client that never reads, connections reset
#            mid-reply; 8 idle clients holding half a line while a 9th is
#            served; a flood of positions, paced to the board's 960 bytes a
#            second, while the window and another client stay served; no
#            connection left behind; Alt+X during a flood
#   rotctld_test.sh TOOL CONTROLLER_SIM ROTCTL_CLIENT rotctl|gpredict|faults
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
client=$(realpath "$3")
section=$4
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"
. "$here/sim_board.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} ${sim:-} ${idle:-} ${along:-} ${poller:-} ${flooder:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1
command -v rotctl >/dev/null || { echo "FAIL: rotctl not found (Debian: libhamlib-utils)"; exit 1; }
printf '[comport]=COM3\n[aziref]=180\n[eleref]=45\n[rotctld]=0\n' >params.cfg

# within SECONDS COMMAND...: "yes" once COMMAND succeeds, "timeout" if not in time.
within() { wait_for "$@" && echo yes || echo timeout; }
now_ms() { echo $((${EPOCHREALTIME//[.,]/} / 1000)); }
alive() { kill -0 "$pid" 2>/dev/null && echo yes || echo no; }
# still_running WHEN: checked; the section ends here when the tool is gone,
# with what it said last (a sanitizer's report, say).
still_running() {
  check "$1: tool still running" "$(alive)" "yes"
  [ "$(alive)" = yes ] && return 0
  grep -m1 -A15 -E 'ERROR: AddressSanitizer|runtime error|ThreadSanitizer' tool.err | sed 's/^/  tool: /'
  tail -5 tool.err | sed 's/^/  tool: /'
  exit 1
}

# The escaped command lines for a position in the Earth's frame, as the
# board gets them with the references of params.cfg (Reverse off).
board_lines() { awk -v a="$1" -v e="$2" 'BEGIN { printf "azi%6.2f\\rele%6.2f\\r", a - 180, e - 45 }'; }

# start_tool [VAR=VALUE...]: the tool in the environment given, its window and
# its server's port.
start_tool() {
  env "$@" "$tool" </dev/null 2>tool.err &
  pid=$!
  if ! id=$(wait_window "DiSEqC commissioning tool" 20); then
    echo "FAIL: no window"; sed 's/^/  tool: /' tool.err; exit 1
  fi
  window_origin "$id"
  port=$(sed -n 's/^rotctld: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' tool.err)
  [ -n "$port" ] || { echo "FAIL: the server's port not on standard error"; sed 's/^/  tool: /' tool.err; exit 1; }
  sleep 0.5
}
# A click on the log first: without one the window has no keyboard focus.
close_tool() {
  click 560 150
  xdotool key alt+x
  wait_exit "$pid" 10
  check "$1: Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
  [ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err | tail -20
}
rotctl_() { rotctl -m 2 -r "127.0.0.1:$port" "$@" 2>>rotctl.err; }
ask() { "$client" ask "$port" "$@"; }
edit1() { text_at 60 99; }
edit2() { text_at 60 203; }
# Types TEXT into the field at X Y as a person would.
type_into() { click "$1" "$2"; xdotool key ctrl+a; xdotool type "$3"; }
clients_seen() { grep -c "^rotctld: 127\.0\.0\.1:[0-9]* $1\$" tool.err; }
open_clients_are() { [ $(($(clients_seen connected) - $(clients_seen disconnected))) = "$1" ]; }
all_gone() { open_clients_are 0; }
sockets() { for f in /proc/"$pid"/fd/*; do readlink "$f"; done 2>/dev/null | grep -c '^socket:'; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
sockets_are() { [ "$(sockets)" = "$1" ]; }
# Not `ldd | grep -q`: under pipefail, grep leaving at the first match can
# make ldd die of SIGPIPE and the pipeline fail.
asan_build() { [[ $(ldd "$tool" 2>/dev/null) == *libasan* ]]; }

# An area of the window's client area as one checksum: X Y WIDTH HEIGHT. The
# screen is an XWD file: a header, a colour map, then rows of 4-byte pixels.
pixels() {
  local screen=$work/Xvfb_screen0 header rowbytes colors y
  read -r header rowbytes colors < <(od -A n -t u4 --endian=big -N 80 "$screen" |
    tr -s ' \n' '  ' | awk '{ print $1, $13, $20 }')
  for y in $(seq "$2" $(($2 + $4 - 1))); do
    dd if="$screen" bs=$(($3 * 4)) count=1 iflag=skip_bytes \
      skip=$((header + colors * 12 + (wy + y) * rowbytes + (wx + $1) * 4)) 2>/dev/null
  done | md5sum | cut -d' ' -f1
}
# The rotor labels, each up to the log pane; the state label, left of the clock.
azimuth_label() { pixels 168 128 196 14; }
elevation_label() { pixels 152 232 210 14; }
clock_label() { pixels 144 16 220 14; }
state_label() { pixels 8 16 132 14; }
pixels_are() { [ "$("$1")" = "$2" ]; }
pixels_are_not() { [ "$("$1")" != "$2" ]; }

# --- Hamlib's rotctl --------------------------------------------------------
section_rotctl() {
  start_sim
  xvfb_start -fbdir "$work" || exit 1
  start_tool
  echo "  listening on port $port"
  rotctl_ P 30 30
  check "rotctl P 30 30 succeeds" "$?" "0"
  check "rotctl p answers the position" "$(rotctl_ p | tr '\n' ' ')" "30.00 30.00 "
  wait_for 5 board_is 0 'azi-150.00\rele-15.00\r'
  sleep 0.5
  check "the board got exactly the two rotor angles" "$(board_bytes)" 'azi-150.00\rele-15.00\r'
  check "Edit1 shows the azimuth" "$(edit1)" "30"
  check "Edit2 shows the elevation" "$(edit2)" "30"
  wait_for 5 all_gone
  check "each rotctl run connected and disconnected" \
    "$(clients_seen connected) $(clients_seen disconnected)" "2 2"
  local log peer lines=""
  log=$(log_text)
  contains "the log says where the server listens" "$log" "rotctld: listening on 127.0.0.1:$port"
  for peer in $(sed -n 's/^rotctld: \(127\.0\.0\.1:[0-9]*\) connected$/\1/p' tool.err); do
    lines+=$(grep -cFx -e "rotctld: $peer connected" -e "rotctld: $peer disconnected" <<<"$log")
  done
  check "the log has each client's connect and disconnect line" "$lines" "22"

  # The labels as rotctl left them are what the buttons draw for the same
  # fields; another value first, so that the labels are seen to change.
  local azimuth elevation m
  azimuth=$(azimuth_label)
  elevation=$(elevation_label)
  type_into 60 99 31
  click 84 132           # Set azimuth
  type_into 60 203 31
  click 84 236           # Set elevation
  wait_for 5 board_ends_with 0 'azi-149.00\rele-14.00\r'
  wait_for 3 pixels_are_not elevation_label "$elevation"
  check "the rotor labels change with another value" \
    "$(pixels_are_not azimuth_label "$azimuth" && pixels_are_not elevation_label "$elevation" && echo yes)" "yes"
  m=$(mark)
  type_into 60 99 30
  click 84 132
  type_into 60 203 30
  click 84 236
  wait_for 5 board_is "$m" 'azi-150.00\rele-15.00\r'
  check "the buttons send what rotctl sent" "$(board_bytes "$m")" 'azi-150.00\rele-15.00\r'
  wait_for 3 pixels_are elevation_label "$elevation"
  check "Azimuth rotor label as rotctl left it" "$(pixels_are azimuth_label "$azimuth" && echo same)" "same"
  check "Elevation rotor label as rotctl left it" "$(pixels_are elevation_label "$elevation" && echo same)" "same"

  m=$(mark)
  click 248 96           # Reverse for azimuth
  rotctl_ P 30 30
  wait_for 5 board_is "$m" 'azi150.00\rele-15.00\r'
  sleep 0.5
  check "Reverse: the board got the negated azimuth" "$(board_bytes "$m")" 'azi150.00\rele-15.00\r'

  # The board vanishes: positions are still taken and shown, and told as an
  # I/O error.
  "$client" idle "$port" 3 >idle.out &
  idle=$!
  wait_for 10 grep -qs holding idle.out
  local online
  online=$(state_label)
  kill "$sim"
  wait "$sim" 2>/dev/null
  check "the board's loss is told on standard error" "$(within 5 grep -q 'COM3 has gone away' tool.err)" "yes"
  check "link down, told on standard error: P answers RPRT -6" "$(ask 'P 10 20\n')" 'RPRT -6\n'
  check "link down: the state label changes" "$(within 3 pixels_are_not state_label "$online")" "yes"
  check "link down, shown: P answers RPRT -6" "$(ask 'P 11 21\n')" 'RPRT -6\n'
  contains "link down: rotctl says IO error" "$(rotctl -m 2 -r "127.0.0.1:$port" P 12 22 2>&1)" "IO error"
  check "link down: p answers the newest position" "$(rotctl_ p | tr '\n' ' ')" "12.00 22.00 "
  check "link down: Edit1 shows the azimuth" "$(edit1)" "12"
  check "link down: Edit2 shows the elevation" "$(edit2)" "22"

  # Closing with clients connected, each holding half a line.
  check "three idle clients connected at close" "$(within 5 open_clients_are 3)" "yes"
  close_tool "clients connected"
  kill -USR1 "$idle"
  wait "$idle"
  check "the idle clients' connections are closed" "$(tail -1 idle.out)" "answered 0 closed 3 of 3"
  idle=

  # A port that cannot be opened at start, never retried.
  ln -s "$work/nothing" COM3
  start_tool
  check "no port: P answers RPRT -6" "$(ask 'P 10 20\n')" 'RPRT -6\n'
  check "no port: Edit1 shows the azimuth" "$(edit1)" "10"
  close_tool "no port"
}

# --- A client shaped like Gpredict, the tool under a German locale ------------
section_gpredict() {
  start_sim
  xvfb_start || exit 1
  printf '[azimuth]=12.5\n' >>params.cfg
  start_tool LC_ALL=de_DE.UTF-8
  check "the tool runs with decimal commas (de_DE.UTF-8)" "$(edit1)" "12,5"
  # Each position is taken as it comes: the client waits for each reply and
  # 100 ms more, so the line is always free.
  "$client" gpredict "$port" 250 45.5 0.01 89.99 359.99 0 123.46 10 >gpredict.out
  check "Gpredict's client gets each whole reply in one recv" "$?" "0"
  sed 's/^/  /' gpredict.out
  contains "positions go out with decimal commas" "$(cat gpredict.out)" 'P 123,46 10,00\n -> RPRT 0\n'
  local want m
  want=$(board_lines 250 45.5)$(board_lines 0.01 89.99)$(board_lines 359.99 0)$(board_lines 123.46 10)
  wait_for 5 board_is 0 "$want"
  sleep 0.5
  check "the board got each position's rotor angles" "$(board_bytes)" "$want"
  # The fields' number form: the single-precision value to 15 digits.
  check "Edit1 shows the last azimuth with a decimal comma" "$(edit1)" "123,459999084473"
  check "Edit2 shows the last elevation" "$(edit2)" "10"

  m=$(mark)
  rotctl_ P 200.5 20.25
  check "rotctl's decimal points are taken too" "$?" "0"
  want=$(board_lines 200.5 20.25)
  wait_for 5 board_is "$m" "$want"
  check "the board got rotctl's position" "$(board_bytes "$m")" "$want"
  check "Edit1 shows it with a decimal comma" "$(edit1)" "200,5"
  check "rotctl p reads it back" "$(rotctl_ p | tr '\n' ' ')" "200.50 20.25 "
  # A script's way: commands piped in, the sending side closed at once.
  m=$(mark)
  check "commands sent with the sending side closed are all answered" \
    "$("$client" batch "$port" 'P 10,5 20\np\n')" 'RPRT 0\n10.500000\n20.000000\n'
  want=$(board_lines 10.5 20)
  wait_for 5 board_is "$m" "$want"
  check "the board got that position" "$(board_bytes "$m")" "$want"
  close_tool "German locale"
}

# --- Misbehaving clients, and one that floods ---------------------------------
section_faults() {
  start_sim
  xvfb_start -fbdir "$work" || exit 1
  start_tool
  local base_sockets m rss0 rss1 reply rc
  base_sockets=$(sockets)
  m=$(mark)
  # The working client alongside: its own position, set and read back ten
  # times a second until SIGUSR1; the board must get nothing but that.
  "$client" gpredict "$port" --for 600 200 20 >along.out &
  along=$!

  local -a bad=(
    'P abc 5\n' 'P nan 5\n' 'P 5 nan\n' 'P inf 5\n' 'P 1e39 5\n' 'P -1e39 5\n'
    'P 30abc 5\n' 'P 0x1e 5\n' 'P 1,2,3 5\n' 'P 10\n' 'P 10 20 30\n' 'P\n'
    'P 10 20\0junk\n' '\\set_pos 1\n' '+P abc 5\n' '\\foo\n' 'M 1 2\n' 'S\n' 'K\n'
    'p 1\n' '\xFF\xFE\n'
  )
  local replies failed="" k
  mapfile -t replies < <(ask "${bad[@]}")
  for k in "${!bad[@]}"; do
    echo "  ${bad[k]} -> ${replies[k]:-}"
    [[ ${replies[k]:-} =~ (^|\\n)RPRT\ -[0-9]+\\n$ ]] || failed+="'${bad[k]}'; "
  done
  check "each bad line is answered with a negative RPRT" "${failed:-all}" "all"
  still_running "bad lines"

  rss0=$(rss_kb)
  reply=$("$client" garbage "$port" 1 4194304 --no-line-end)
  rss1=$(rss_kb)
  echo "  $reply; VmRSS $rss0 KiB before, $rss1 KiB after"
  contains "4 MiB without a line end: the connection is closed" "$reply" "closed by the server"
  if asan_build; then
    echo "  memory not judged in an AddressSanitizer build"
  else
    check "4 MiB without a line end: memory grew less than 32 MiB" \
      "$([ $((rss1 - rss0)) -lt 32768 ] && echo yes || echo "$((rss1 - rss0)) KiB")" "yes"
  fi
  still_running "4 MiB without a line end"
  reply=$("$client" garbage "$port" 7 262144)
  echo "  $reply"
  still_running "random bytes"

  # A client that never reads its replies is cut off before they fill the
  # tool's memory; clients that reset their connections while the tool is
  # still answering them take nothing down.
  rss0=$(rss_kb)
  reply=$("$client" deaf "$port" 20)
  rss1=$(rss_kb)
  echo "  $reply; VmRSS $rss0 KiB before, $rss1 KiB after"
  contains "a client that never reads is cut off" "$reply" "closed by the server"
  if ! asan_build; then
    check "a client that never reads: memory grew less than 32 MiB" \
      "$([ $((rss1 - rss0)) -lt 32768 ] && echo yes || echo "$((rss1 - rss0)) KiB")" "yes"
  fi
  still_running "a client that never reads"
  "$client" reset "$port" 65536 20 | sed 's/^/  /'
  sleep 1
  still_running "connections reset mid-reply"

  kill -USR1 "$along"
  wait "$along"
  rc=$?
  tail -1 along.out | sed 's/^/  /'
  check "the client alongside was served throughout" "$rc" "0"
  along=
  sleep 0.5
  local pair got
  pair=$(board_lines 200 20)
  got=$(board_bytes "$m")
  check "the board got nothing but the alongside client's position" \
    "$([ -n "$got" ] && [ -z "${got//"$pair"/}" ] && echo yes || echo "${got:0:300}")" "yes"

  # Eight clients, each holding half a line; a ninth is served at once.
  "$client" idle "$port" 8 >idle.out &
  idle=$!
  wait_for 10 grep -qs holding idle.out
  "$client" gpredict "$port" --for 2 10 10 20 20 >ninth.out
  check "idle clients: the ninth client is served" "$?" "0"
  tail -1 ninth.out | sed 's/^/  /'
  check "idle clients: the ninth's slowest reply within 1 s" \
    "$(awk '/^gpredict:/ { print ($6 < 1000) ? "yes" : $6 " ms" }' ninth.out)" "yes"
  kill -USR1 "$idle"
  wait "$idle"
  check "idle clients: each half line kept and answered when ended" "$(tail -1 idle.out)" "answered 8 closed 0 of 8"
  idle=
  still_running "idle clients"

  # The flood, with a client asking p ten times a second meanwhile.
  wait_for 5 all_gone
  sleep 0.5
  m=$(mark)
  "$client" gpredict "$port" --for 600 >poller.out &
  poller=$!
  local start clocks=() flood_out last done_ms
  start=$(now_ms)
  "$client" flood "$port" 5 >flood.out &
  flooder=$!
  while kill -0 "$flooder" 2>/dev/null; do
    clocks+=("$(clock_label)")
    sleep 0.2
  done
  wait "$flooder"
  rc=$?
  flood_out=$(cat flood.out)
  echo "  ${flood_out//$'\n'/; }"
  check "flood: every position answered RPRT 0" "$rc" "0"
  still_running "flood"
  check "flood: the clock still ticks (distinct clock pictures >= 3)" \
    "$(n=$(printf '%s\n' "${clocks[@]}" | sort -u | wc -l); [ "$n" -ge 3 ] && echo yes || echo "$n")" "yes"
  kill -USR1 "$poller"
  wait "$poller"
  rc=$?
  tail -1 poller.out | sed 's/^/  /'
  check "flood: the other client's p answered within 1 s" \
    "$rc $(awk '/^gpredict:/ { print ($6 < 1000) ? "yes" : $6 " ms" }' poller.out)" "0 yes"
  poller=
  last=$(sed -n 's/^last P //p' flood.out)
  wait_for 5 board_ends_with "$m" "$(board_lines $last)"
  done_ms=$(($(now_ms) - start))
  check "flood: the last position sent is the last on the board" \
    "$([ "$waited" != timeout ] && echo yes || board_bytes "$m" | tail -c 40)" "yes"
  board_bytes "$m" | sed 's/\\r/\n/g' >flood.lines
  # Whole lines in pairs, the positions in the order sent, none invented.
  local verdict
  verdict=$(awk -v last="$last" '
    BEGIN { split(last, l, " "); top = int(l[1] * 100 + 0.5) + int(l[2] * 100 + 0.5) * 36000 }
    NR % 2 == 1 && !/^azi *-?[0-9]+\.[0-9][0-9]$/ { print "line " NR " not an azimuth: " $0; exit }
    NR % 2 == 0 && !/^ele *-?[0-9]+\.[0-9][0-9]$/ { print "line " NR " not an elevation: " $0; exit }
    NR % 2 == 1 { a = substr($0, 4) + 180 }
    NR % 2 == 0 {
      i = int(a * 100 + 0.5) + int((substr($0, 4) + 45) * 100 + 0.5) * 36000
      if (i <= prev || i > top) { print "pair " NR / 2 " is position " i " after " prev; exit }
      prev = i
    }
    END { if (NR % 2) print "an azimuth without its elevation" }' flood.lines)
  check "flood: the board got whole pairs, in the order sent" "${verdict:-yes}" "yes"
  local pairs bytes max
  pairs=$(($(wc -l <flood.lines) / 2))
  bytes=$(board_bytes "$m" | sed 's/\\r/r/g' | wc -c)
  max=$((960 * done_ms / 1000 + 44))
  echo "  flood: $pairs pairs, $bytes bytes on the board in $done_ms ms (at most $max at 960 bytes a second)"
  check "flood: no more than 960 bytes a second reached the board" \
    "$([ "$bytes" -le "$max" ] && echo yes || echo "$bytes > $max")" "yes"
  local flood_ms
  flood_ms=$(sed -n 's/^flood: [0-9]* positions in \([0-9]*\) ms.*/\1/p' flood.out)
  check "flood: the line kept busy (at least half of 960 bytes a second)" \
    "$([ "$bytes" -ge $((960 * flood_ms / 2000)) ] && echo yes || echo "$bytes bytes in $flood_ms ms")" "yes"

  check "every client's disconnect seen by the server" "$(within 5 all_gone)" "yes"
  check "every connect and disconnect line names the client" \
    "$(grep -E '^rotctld: .* (dis)?connected$' tool.err | grep -Evx 'rotctld: 127\.0\.0\.1:[0-9]+ (dis)?connected' | sort | uniq -c | head -3)" ""
  check "no socket left open in the tool" "$(within 5 sockets_are "$base_sockets")" "yes"

  "$client" flood "$port" 60 >flood2.out &
  flooder=$!
  wait_for 10 open_clients_are 1
  sleep 1
  close_tool "during a flood"
  wait "$flooder"
  contains "the flood's connection is closed with the tool" "$(cat flood2.out)" "connection lost"
}
board_ends_with() { [ "$(board_bytes "$1" | tail -c ${#2})" = "$2" ]; }

case $section in
  rotctl | gpredict | faults) "section_$section" ;;
  *) echo "unknown section $section"; exit 2 ;;
esac
exit $((failures > 0))
