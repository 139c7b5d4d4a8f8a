#!/usr/bin/env bash
# CPU time the running tool uses while idle, with no board attached, with a
# board (a pseudo-terminal) that stays silent, and with a board that was there
# at start and then vanished (the tool retrying once a second), and, with no
# board, with its rotator server on: no client, and one client asking for the
# position once a second; and its resident memory (VmRSS, and the peak VmHWM,
# from /proc) at the start and end of the idle period. Prints figures; asserts
# nothing.
#   bench/idle_cpu.sh [SECONDS]   (default 60)
# CT_BUILD names the build folder to take the programs from (default build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${CT_BUILD:-$top/build}
tool=$build/commissioning-tool
sim=$build/controller-sim
tick=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# "VmRSS/VmHWM" in KiB.
memory() { awk '/^VmRSS:/ { r = $2 } /^VmHWM:/ { h = $2 } END { print r "/" h }' "/proc/$1/status"; }

# measure LABEL DIR [COMMAND...]: the tool started in DIR; COMMAND, if any, runs
# once it is past start-up, before the idle period is measured.
measure() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && QT_QPA_PLATFORM=offscreen exec "$tool" 2>"${tool_err:-/dev/null}") &
  local pid=$!
  sleep 2  # past start-up
  if [ $# -gt 0 ]; then "$@"; fi
  local before after mem_before mem_after
  before=$(cpu_ticks "$pid")
  mem_before=$(memory "$pid")
  sleep "$seconds"
  after=$(cpu_ticks "$pid")
  mem_after=$(memory "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v l="$label" -v t=$((after - before)) -v hz="$tick" -v s="$seconds" \
    'BEGIN { printf "  %-28s %6.3f s CPU in %d s = %5.2f %% of one core\n", l, t / hz, s, 100 * t / hz / s }'
  printf '  %-28s VmRSS/VmHWM %s KiB at the start, %s KiB after %d s idle\n' "" "$mem_before" "$mem_after" "$seconds"
}

work=$(mktemp -d)
trap 'rm -rf "$work"; kill $(jobs -p) 2>/dev/null || true' EXIT
echo "idle CPU and memory over ${seconds} s"
# COM1, the port without params.cfg, linked to nothing: without the link a
# machine with a /dev/ttyS0 would have the tool open that.
ln -s /dev/serial/by-id/usb-no-board "$work/COM1"
measure "no board (port missing)" "$work"

# A silent board: the tool's side of a pseudo-terminal, held open by python.
mkdir "$work/board"
python3 - "$work/board" "$((seconds + 5))" <<'PY' &
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), os.path.join(sys.argv[1], "COM1"))
os.close(slave)
time.sleep(int(sys.argv[2]))
PY
sleep 1
measure "silent board on a pty" "$work/board"

# A board that vanishes: the simulated one, stopped a moment after the tool
# has opened it. It takes its link along; a link left dangling in its place,
# as one to an unplugged USB adapter is, keeps every retry on this port.
mkdir "$work/lost"
printf '[comport]=COM3\n' >"$work/lost/params.cfg"
"$sim" --dir "$work/lost" --port 3 >"$work/lost/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 50); do grep -q 'linked as' "$work/lost/sim.out" 2>/dev/null && break; sleep 0.1; done
board_vanishes() {
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
  ln -s /dev/serial/by-id/usb-unplugged-board "$work/lost/COM3"
  sleep 1  # past the tick that notices
}
measure "link lost (board vanished)" "$work/lost" board_vanishes

# The rotator server on, the system picking its port, and no board as in the
# first case, which is the same without the server.
mkdir "$work/server"
printf '[rotctld]=0\n' >"$work/server/params.cfg"
ln -s /dev/serial/by-id/usb-no-board "$work/server/COM1"
measure "server on, no client" "$work/server"

# The same with one client that asks for the position (p) once a second, as
# Gpredict does while it tracks; the client's own CPU is not counted.
mkdir "$work/polled"
printf '[rotctld]=0\n' >"$work/polled/params.cfg"
ln -s /dev/serial/by-id/usb-no-board "$work/polled/COM1"
start_client() {
  python3 - "$work/polled/tool.err" "$work/polled/polls" <<'PY' &
import re, socket, sys, time
port = re.search(r"rotctld: listening on 127\.0\.0\.1:(\d+)", open(sys.argv[1]).read()).group(1)
client = socket.create_connection(("127.0.0.1", int(port)))
polls, due = 0, time.monotonic()
while True:
    reply = b""
    try:
        client.sendall(b"p\n")
        while reply.count(b"\n") < 2 and not reply.startswith(b"RPRT"):
            chunk = client.recv(100)
            if not chunk:
                sys.exit(0)
            reply += chunk
    except OSError:  # the tool has ended
        sys.exit(0)
    polls += 1
    with open(sys.argv[2], "w") as f:
        print(f"{polls} polls answered, the last: {reply.decode()!r}", file=f)
    due += 1
    time.sleep(max(0.0, due - time.monotonic()))
PY
  client_pid=$!
  sleep 0.5  # connected and answered
}
tool_err=$work/polled/tool.err measure "server on, polled every 1 s" "$work/polled" start_client
wait "$client_pid" 2>/dev/null || true
printf '  %-28s %s\n' "" "client: $(cat "$work/polled/polls" 2>/dev/null)"
