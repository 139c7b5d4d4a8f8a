# Helpers for the tests under Wine; sourced after tests/e2e/xvfb_session.sh,
# with $work the test's private folder and the Xvfb display started.

# wine_prefix: a fresh 64-bit Wine prefix in $work/prefix. It is made on the
# display: Wine's desktop process starts with the prefix and keeps the display
# it found then, so a prefix made before the display would show no window.
# wineserver runs persistent, so its object dumps on a port's hang-up stay out
# of the test's output. Wine's menu builder stays off: a program's shortcuts
# must not become entries of the Linux desktop's menu.
wine_prefix() {
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null
  wineboot -i >/dev/null 2>&1
}

# board_as_com3 CONTROLLER_SIM: the Linux simulated board on a pseudo-terminal
# in $work, its trace in $work/sim.log, linked as the prefix's COM3; $sim is
# its process.
board_as_com3() {
  "$1" --dir "$work" --port 3 --verbose >"$work/sim.out" 2>"$work/sim.log" &
  sim=$!
  for _ in $(seq 50); do grep -q 'linked as' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
  ln -sfn "$work/COM3" "$WINEPREFIX/dosdevices/com3"
}
