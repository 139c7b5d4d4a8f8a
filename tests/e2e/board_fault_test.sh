#!/usr/bin/env bash
# The real binary when the board's port misbehaves, operated from outside:
#  - another program holds the port (flock and TIOCEXCL): the tool says why on
#    standard error, opens the port once and never again (strace), keeps
#    answering its buttons, and the holder keeps its port;
#  - the board floods the line with random bytes and NULs as fast as the
#    pseudo-terminal takes them: the tool keeps running, handles clicks during
#    the flood (Version reaches the board, help reaches the log), keeps the log
#    lines from before, writes no log line over 79 characters, and closes
#    normally. CPU time and memory are printed, not judged.
# The flood lasts FAULT_FLOOD_SECONDS (default 15); for a soak run call the
# script directly, outside ctest's time limit:
#   FAULT_FLOOD_SECONDS=600 tests/e2e/board_fault_test.sh \
#       build/commissioning-tool build/tests/e2e/ct_pty_board
#   board_fault_test.sh TOOL PTY_BOARD
set -uo pipefail
tool=$(realpath "$1")
helper=$(realpath "$2")
flood_seconds=${FAULT_FLOOD_SECONDS:-15}
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} ${board:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '[comport]=COM3\n' >params.cfg
xvfb_start || exit 1

start_board() {
  "$helper" "$1" "$work" COM3 >board.out 2>board.err &
  board=$!
  for _ in $(seq 50); do grep -q '^ready' board.err 2>/dev/null && return 0; sleep 0.1; done
  echo "FAIL: pty_board $1 not ready"; cat board.err; exit 1
}
open_window() {
  if ! id=$(wait_window "DiSEqC commissioning tool" 20); then
    echo "FAIL: no window in 20 s; tool $(kill -0 "$pid" 2>/dev/null && echo 'still running' || echo ended)"
    sed 's/^/  tool: /' tool.err | head -20
    # Where a hung tool waits, when a debugger is at hand.
    command -v gdb >/dev/null && gdb -p "$pid" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)'
    exit 1
  fi
  window_origin "$id"
  sleep 0.5
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
help_click() { click 125 291; }
version_click() { click 45 291; }

# --- The port held by another program ---------------------------------------
start_board hold
# strace is the parent; the tool is its only traced child. LeakSanitizer
# cannot run under a tracer (it fails the exit), so a sanitizer build checks
# leaks in the flood run below instead.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  strace -f -qq -e trace=open,openat -o strace.out "$tool" 2>tool.err &
pid=$!
open_window
sleep 1.5                # two ticks and more: time for any retry
help_click
version_click
log=$(log_text)
contains "busy port: help lines in the log" "$log" "Button Commands"
contains "busy port: reason on standard error" "$(cat tool.err)" "another program has it open"
check "busy port: one reason line" "$(grep -c 'cannot open COM3' tool.err)" "1"
check "busy port: opened once, never again" "$(grep -c '"COM3"' strace.out)" "1"
check "busy port: tool still running" "$(kill -0 "$pid" 2>/dev/null && echo yes)" "yes"
flock -n COM3 true
check "busy port: the holder still has the lock" "$?" "1"
xdotool key alt+x
wait_exit "$pid" 10
check "busy port: Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
[ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err | head -20
kill -TERM "$board"
wait "$board"
check "busy port: the holder still talks through its port" "$? $(grep holder board.err)" "0 holder still talks"

# --- Garbage and NULs at full pseudo-terminal rate ---------------------------
start_board flood
"$tool" 2>tool.err &
pid=$!
open_window
help_click               # log lines from before the flood, to be kept
before=$(log_text)
contains "flood: help lines before the flood" "$before" "Button Commands"
cpu0=$(cpu_ticks "$pid")
rss0=$(rss_kb "$pid")
start=$(date +%s%N)
clicks=0
slowest=0
late=0
# A Version click every few seconds: it must reach the board while the tool
# drowns in input, which it only does if the GUI thread handles the click.
while (( $(date +%s%N) - start < flood_seconds * 1000000000 )); do
  sleep 2
  want=$(( $(tr -cd 'v' <board.out | wc -c) + 1 ))
  clicked=$(date +%s%N)
  version_click
  got=0
  for _ in $(seq 200); do   # up to 20 s: not hanging, not speed
    [ "$(tr -cd 'v' <board.out | wc -c)" -ge "$want" ] && { got=1; break; }
    sleep 0.1
  done
  clicks=$((clicks + 1))
  ms=$(( ($(date +%s%N) - clicked) / 1000000 ))
  (( ms > slowest )) && slowest=$ms
  (( got )) || late=$((late + 1))
done
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
cpu=$(( $(cpu_ticks "$pid") - cpu0 ))
rss1=$(rss_kb "$pid")
help_click
after=$(log_text)
echo "flood: ${elapsed} ms, tool CPU $((cpu * 10)) ms ($((cpu * 1000 / (elapsed + 1)))% of one core)," \
     "RSS ${rss0} kB at start, ${rss1} kB at end, $(printf '%s\n' "$after" | wc -l) log lines"
echo "flood: $clicks Version clicks, slowest reached the board after $slowest ms"
check "flood: every Version click reaches the board" "$late of $clicks late" "0 of $clicks late"
check "flood: tool still running" "$(kill -0 "$pid" 2>/dev/null && echo yes)" "yes"
check "flood: log kept the lines from before" "${after:0:${#before}}" "$before"
contains "flood: help clicked during the flood reaches the log" "${after:${#before}}" "Button Commands"
# Lengths in characters: a control byte shows as one symbol of several bytes.
longest=0
over=""
while IFS= read -r line; do
  (( ${#line} > longest )) && longest=${#line}
  (( ${#line} > 79 )) && over+="${#line}: $line; "
done <<<"$after"
check "flood: no log line over 79 characters (longest $longest)" "${over:-none}" "none"
kill -TERM "$board"
wait "$board"
sed 's/^/flood: board /' board.err | tail -1
xdotool key alt+x
wait_exit "$pid" 10
check "flood: Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
[ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err | head -20

exit $((failures > 0))
