#!/usr/bin/env bash
# The real binary when its board vanishes and comes back, operated from outside:
#  - the simulated board is stopped: the tool lets go of its pseudo-terminal
#    within a tick, says so once on standard error and in the state label,
#    stays idle, and a click meanwhile goes nowhere;
#  - a new simulator under the same link name: the tool opens it within its
#    one-second retry, the label is back as it was, Version reaches the new
#    board, and the log keeps everything from before;
#  - RECONNECT_CYCLES (default 50) unplug-and-replug cycles of one simulator
#    (SIGUSR1): each loss and return seen the same way, no descriptor left
#    behind, memory printed and judged loosely; Version still works after;
#  - Alt+X ends the tool with exit code 0.
# The link state is judged by the pseudo-terminal the tool holds
# (/proc/PID/fd), by the simulator's trace, and by the state label's pixels,
# read from Xvfb's screen file and compared with what the label showed before.
#   reconnect_test.sh TOOL CONTROLLER_SIM
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
cycles=${RECONNECT_CYCLES:-50}
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '[comport]=COM3\n[azimuth]=30\n[aziref]=180\n' >params.cfg

# Starts a simulator on COM3 whose output goes to sim$1.out and sim$1.log.
start_sim() {
  "$sim_bin" --dir "$work" --port 3 --verbose --azi-rate 100 >"sim$1.out" 2>"sim$1.log" &
  sim=$!
  sim_out=sim$1.out
  sim_log=sim$1.log
  wait_for 5 sim_says 1 'linked as' || { echo "FAIL: simulator $1 not ready"; exit 1; }
}
# sim_says N TEXT: the simulator's stdout has at least N lines with TEXT.
sim_says() { [ "$(grep -c -- "$2" "$sim_out")" -ge "$1" ]; }
# The pseudo-terminal the simulator's last ready line names.
sim_pty() { sed -n 's/^controller-sim: board on \(.*\), linked as .*/\1/p' "$sim_out" | tail -1; }
# What the simulator received, one trace line each.
sim_received() { grep '^controller-sim: < ' "$sim_log"; }

# waited within a bound in milliseconds: "yes", or the time.
in_time() { [ "$waited" != timeout ] && [ "$waited" -le "$1" ] && echo yes || echo "$waited ms"; }

# holds PTY: the tool has a descriptor to that pseudo-terminal (a dead one
# shows as deleted once the board's side is gone).
holds() {
  local f targets=""
  for f in /proc/"$pid"/fd/*; do targets+=$(readlink "$f" 2>/dev/null)$'\n'; done
  grep -Fxq -e "$1" -e "$1 (deleted)" <<<"$targets"
}
lets_go() { ! holds "$1"; }

# The state label's pixels (client 8,16, 132x14: left of the clock label,
# which it would otherwise share pixels with), as one checksum. The screen is
# an XWD file: a header, a colour map, then rows of 4-byte pixels.
label_pixels() {
  local screen=$work/Xvfb_screen0 header rowbytes colors y
  read -r header rowbytes colors < <(od -A n -t u4 --endian=big -N 80 "$screen" |
    tr -s ' \n' '  ' | awk '{ print $1, $13, $20 }')
  for y in $(seq 16 29); do
    dd if="$screen" bs=528 count=1 iflag=skip_bytes \
      skip=$((header + colors * 12 + (wy + y) * rowbytes + (wx + 8) * 4)) 2>/dev/null
  done | md5sum | cut -d' ' -f1
}
label_is() { [ "$(label_pixels)" = "$1" ]; }
label_is_not() { [ "$(label_pixels)" != "$1" ]; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
# Qt's pooled threads end after 30 s without work, each taking its wakeup
# eventfd along; those come and go on their own and are left out here.
fd_list() { for f in /proc/"$pid"/fd/*; do echo "${f##*/} -> $(readlink "$f" 2>/dev/null)"; done; }
fd_count() { fd_list | grep -vc 'anon_inode:\[eventfd\]'; }
thread_count() { cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -vc '^Thread (pooled)$'; }
gone_reports() { grep -c 'COM3 has gone away' tool.err; }
version_lines() { grep -c 'controller-sim v1.0' <<<"$1"; }
version_click() { click 45 291; }
set_azimuth_click() { click 84 132; }

# --- The board, and the tool talking to it ----------------------------------
start_sim 1
pty1=$(sim_pty)
xvfb_start -fbdir "$work" || exit 1
"$tool" </dev/null 2>tool.err &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 20) || { echo "FAIL: no window"; sed 's/^/  tool: /' tool.err; exit 1; }
window_origin "$id"
check "window placed at 252,259" "$wx,$wy" "252,259"
check "tool holds the board's pty" "$(holds "$pty1" && echo yes)" "yes"
sleep 1
online=$(label_pixels)
version_click
set_azimuth_click
sleep 1.5
contains "board saw the port opened" "$(cat "$sim_log")" "port opened"
check "board got the version query and the azimuth" "$(sim_received)" \
  "$(printf 'controller-sim: < "%s"\n' '-v\r' 'azi-150.00\r')"
log=$(log_text)
contains "version reply in the log" "$log" "controller-sim v1.0"
contains "acknowledgement in the log" "$log" "OK azi target -150.00"

# --- The board vanishes -----------------------------------------------------
kill "$sim"
wait_for 3 lets_go "$pty1"
check "tool lets go of the vanished pty within 1.5 s" "$(in_time 1500)" "yes"
echo "  let go after $waited ms"
wait_exit "$sim" 5
check "simulator stopped cleanly" "$EXIT_CODE" "0"
wait_for 2 label_is_not "$online"
check "state label changes when the link is lost" "$(in_time 2000)" "yes"
lost=$(label_pixels)
check "the loss told once on stderr" "$(gone_reports)" "1"
ticks=$(cpu_ticks)
sleep 3
idle=$(($(cpu_ticks) - ticks))
check "idle while the link is lost (under 0.3 s CPU in 3 s)" \
  "$([ "$idle" -lt 30 ] && echo yes || echo "$idle ticks")" "yes"
set_azimuth_click   # goes nowhere: no board
check "tool still running without its board" "$(kill -0 "$pid" 2>/dev/null && echo yes)" "yes"

# --- A new board under the same name ----------------------------------------
start_sim 2
pty2=$(sim_pty)
wait_for 5 holds "$pty2"
check "tool reopens the port within 2.5 s of the board's return" "$(in_time 2500)" "yes"
echo "  back after $waited ms"
wait_for 2 label_is "$online"
check "state label as at start once the board is back" "$(in_time 2000)" "yes"
# The state label turns as the port opens, while the simulator notices the
# open only when its 50 ms poll times out: the label can win that race.
wait_for 1 grep -q "port opened" "$sim_log"
contains "new board saw the port opened" "$(cat "$sim_log")" "port opened"
version_click
sleep 1.5
check "new board got only the version query, nothing from the lost link" "$(sim_received)" \
  'controller-sim: < "-v\r"'
log=$(log_text)
check "version reply in the log again" "$(version_lines "$log")" "2"
contains "log keeps the acknowledgement from before" "$log" "OK azi target -150.00"

# --- Unplugged and plugged back in, over and over ---------------------------
failed_cycle=""
slowest_go=0
slowest_back=0
for cycle in $(seq "$cycles"); do
  old=$(sim_pty)
  kill -USR1 "$sim"
  wait_for 5 sim_says "$cycle" 'unplugged' || { failed_cycle="$cycle: simulator did not unplug"; break; }
  wait_for 5 lets_go "$old" || { failed_cycle="$cycle: tool kept the old pty"; break; }
  [ "$waited" -gt "$slowest_go" ] && slowest_go=$waited
  wait_for 2 label_is "$lost" || { failed_cycle="$cycle: label did not show the loss"; break; }
  kill -USR1 "$sim"
  wait_for 5 sim_says $((cycle + 1)) 'linked as' || { failed_cycle="$cycle: simulator did not plug back in"; break; }
  wait_for 5 holds "$(sim_pty)" || { failed_cycle="$cycle: tool did not reopen"; break; }
  [ "$waited" -gt "$slowest_back" ] && slowest_back=$waited
  wait_for 2 label_is "$online" || { failed_cycle="$cycle: label not back"; break; }
  if [ "$cycle" -eq 1 ]; then
    fds_first=$(fd_count)
    threads_first=$(thread_count)
    fd_list >fds.first
    rss_first=$(rss_kb)
  fi
done
check "$cycles unplug-and-replug cycles" "${failed_cycle:-all passed}" "all passed"
if [ -z "$failed_cycle" ]; then
  fds_last=$(fd_count)
  threads_last=$(thread_count)
  fd_list >fds.last
  rss_last=$(rss_kb)
  echo "  slowest: let go after $slowest_go ms, back after $slowest_back ms"
  echo "  open descriptors but eventfds: $fds_first after cycle 1, $fds_last after cycle $cycles"
  echo "  threads but Qt's pooled ones: $threads_first after cycle 1, $threads_last after cycle $cycles"
  echo "  VmRSS: $rss_first KiB after cycle 1, $rss_last KiB after cycle $cycles ($((rss_last - rss_first)) KiB)"
  check "no descriptor left behind by the cycles" "$fds_last" "$fds_first"
  [ "$fds_last" = "$fds_first" ] || diff fds.first fds.last | sed 's/^/  /'
  check "no thread left behind by the cycles" "$threads_last" "$threads_first"
  # AddressSanitizer holds freed memory in quarantine (256 MB by default), so
  # there resident memory grows with every allocation, leak or not (10 MB over
  # 50 cycles); LeakSanitizer judges leaks at exit instead.
  if [[ $(ldd "$tool" 2>/dev/null) == *libasan* ]]; then
    echo "  memory not judged in an AddressSanitizer build"
  else
    check "memory grew less than 8 MiB over the cycles" \
      "$([ $((rss_last - rss_first)) -lt 8192 ] && echo yes || echo "$((rss_last - rss_first)) KiB")" "yes"
  fi
  check "each loss told once on stderr" "$(gone_reports)" "$((cycles + 1))"
  version_click
  sleep 1.5
  check "board got the version query after the cycles" "$(sim_received | tail -1)" \
    'controller-sim: < "-v\r"'
  check "version reply in the log after the cycles" "$(version_lines "$(log_text)")" "3"
fi

xdotool key alt+x
wait_exit "$pid" 10
check "Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
