#!/usr/bin/env bash
# Time from process start to the window first shown, for the real tool and for
# a bare Qt window of the same size (build/bench/bench_bare_window), measured
# alternately in the same run. Prints figures; asserts nothing.
#   bench/startup.sh [RUNS]   (default 10)
#
# How "first shown" is measured: both programs run on a private Xvfb display
# (the xcb platform, as on a desktop), the tool against the simulated board on
# a pseudo-terminal. build/bench/bench_window_probe (window_probe.cpp) listens
# for map events on the root window, starts the program, and stops the clock at
# the X server's MapNotify of a top-level window with the program's title (no
# window manager, so mapped means viewable). Event-driven: no polling step in
# the figure. The tool is observed only from outside: no argument, no
# environment variable, no hook. Polling with `xdotool search` was tried and
# dropped: one search took about half a second here.
#
# The tool's figure includes, by design, the port open and a 200 ms pause at
# the end of the window's construction, before the window is shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
tool=$top/build/commissioning-tool
bare=$top/build/bench/bench_bare_window
probe=$top/build/bench/bench_window_probe
sim=$top/build/controller-sim
for f in "$tool" "$bare" "$sim" "$probe"; do
  [ -x "$f" ] || { echo "missing $f; build it: cmake --build build --target commissioning-tool bench_bare_window bench_window_probe controller-sim" >&2; exit 1; }
done
. "$top/tests/e2e/xvfb_session.sh"

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true; fi
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT
xvfb_start

printf '[comport]=COM3\n[azimuth]=180\n[aziref]=180\n[maxrange]=360\n' >"$work/params.cfg"
"$sim" --dir "$work" --port 3 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/COM3" ] && break; sleep 0.1; done
[ -e "$work/COM3" ] || { echo "controller-sim did not make $work/COM3" >&2; exit 1; }

# Microseconds from start of program $2 (in $work) to its window titled $1.
time_to_window() { (cd "$work" && "$probe" "$1" "$2" 2>/dev/null); }

summary() {  # label, then microseconds
  local label=$1; shift
  printf '%s\n' "$@" | sort -n | awk -v l="$label" '
    { v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "  %-34s median %7.1f ms   min %7.1f   max %7.1f   (%d runs)\n", l, m / 1000, v[1] / 1000, v[NR] / 1000, NR }'
}

# One warm-up of each, so that both start with the libraries in the page cache.
time_to_window "bench bare window" "$bare" >/dev/null
time_to_window "DiSEqC commissioning tool" "$tool" >/dev/null

tool_us=() bare_us=()
for _ in $(seq "$runs"); do
  bare_us+=("$(time_to_window "bench bare window" "$bare")")
  tool_us+=("$(time_to_window "DiSEqC commissioning tool" "$tool")")
done

echo "start to window first shown (Xvfb, xcb platform, $(nproc) cores)"
summary "bare Qt window (QWidget, show())" "${bare_us[@]}"
summary "commissioning-tool (sim board)" "${tool_us[@]}"
echo "  the tool's figure includes the port open and its deliberate 200 ms pause before show()"

# Where the tool's time goes: one more start under strace (see
# bench/startup_breakdown.py; strace slows the traced calls a little).
if command -v strace >/dev/null && command -v python3 >/dev/null; then
  # The probe ends what it started with SIGTERM; that must reach the tool.
  cat >"$work/traced-tool" <<EOF
#!/bin/sh
strace -f --seccomp-bpf -ttt -e trace=execve,openat,connect,clock_nanosleep -o "$work/trace" "$tool" >/dev/null 2>&1 &
s=\$!
trap 'pkill -TERM -P \$s; kill \$s 2>/dev/null' TERM
wait \$s
EOF
  chmod +x "$work/traced-tool"
  probe_out=$(cd "$work" && "$probe" "DiSEqC commissioning tool" "$work/traced-tool" --epoch 2>/dev/null)
  python3 "$top/bench/startup_breakdown.py" "$work/trace" $probe_out
else
  echo "(strace or python3 missing: no breakdown)"
fi
