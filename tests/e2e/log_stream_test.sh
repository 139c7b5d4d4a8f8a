#!/usr/bin/env bash
# The reply log against a board that talks on its own: the simulated board
# sends a numbered line ("AZ 123.4 EL 30.0 #N", CR LF) every 100 ms for 10 s,
# so each 600 ms tick finds about six of them, more than one log line holds.
# The log, read back through the clipboard, must hold every line once, whole
# and in order, and no more blank lines than ticks: a tick's drain ends in
# CR LF and leaves one, and no blank line may come between a drain's lines.
#   log_stream_test.sh TOOL CONTROLLER_SIM
set -uo pipefail
tool=$1
sim_bin=$2
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
printf '[comport]=COM3\n' >params.cfg
"$sim_bin" --dir "$work" --port 3 --verbose --reply-every 100 --reply-text 'AZ 123.4 EL 30.0 #%n' \
  >sim.out 2>sim.log &
sim=$!
wait_for 5 grep -qs 'linked as' sim.out || { echo "FAIL: simulator not ready"; exit 1; }
xvfb_start || exit 1
"$tool" 2>tool.err &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 15) || { echo "FAIL: no window"; exit 1; }
window_origin "$id"
sleep 10
kill "$sim"
wait "$sim" 2>/dev/null
sim=
sleep 1.5  # the last tick's drain

log=$(log_text)
# The board's lines, numbered; from the first one seen, all must follow.
numbers=$(sed -n 's/^AZ 123\.4 EL 30\.0 #\([0-9][0-9]*\)$/\1/p' <<<"$log")
first=$(head -1 <<<"$numbers")
last=$(tail -1 <<<"$numbers")
count=$(grep -c . <<<"$numbers")
echo "  board lines #$first to #$last in the log, $count lines"
check "the board's lines arrived (at least 80 in 10 s)" "$([ "${count:-0}" -ge 80 ] && echo yes || echo "$count")" "yes"
check "every board line once, in order" "$(seq "${first:-1}" "${last:-0}" | tr '\n' ' ')" "$(tr '\n' ' ' <<<"$numbers")"
check "no line cut or run together" \
  "$(grep -n 'AZ' <<<"$log" | grep -vE '^[0-9]+:AZ 123\.4 EL 30\.0 #[0-9]+$' | head -3)" ""
# Between the first and the last board line: blank lines against ticks.
between=$(awk -v f="AZ 123.4 EL 30.0 #$first" -v l="AZ 123.4 EL 30.0 #$last" \
  '$0 == f { on = 1 } on && $0 == "" { blank++ } $0 == l { print blank + 0; exit }' <<<"$log")
ticks=$(((last - first) / 6 + 2))
echo "  $between blank lines among them, over about $ticks ticks"
check "no more blank lines than ticks" "$([ "$between" -le "$ticks" ] && echo yes || echo "$between > $ticks")" "yes"

focus_window "$id"
xdotool key alt+x
wait_exit "$pid" 10
check "Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
