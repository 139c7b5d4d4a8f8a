#!/usr/bin/env bash
# Runs win_serial_test.exe under Wine with the Linux controller-sim as the
# board on COM3, and unplugs or plugs it back in when the test asks (a file
# "unplug" or "plug" in the folder named by CT_BOARD_CONTROL).
#   win_serial_wine_test.sh TEST_EXE CONTROLLER_SIM WINE_RUN
set -euo pipefail
exe=$1 sim=$2 wine_run=$3
: "${WINEPREFIX:?a Wine prefix made with wineboot -i}"

dir=$(mktemp -d /tmp/ct-win32-serial.XXXXXX)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com3"
  rm -rf "$dir"
}
trap cleanup EXIT

"$sim" --dir "$dir" --port 3 >"$dir/sim.out" 2>&1 &
sim_pid=$!
ready() { [ "$(grep -c "board on" "$dir/sim.out")" -ge "$1" ]; }
for _ in $(seq 100); do ready 1 && break; sleep 0.05; done
ready 1 || { echo "controller-sim did not start:"; cat "$dir/sim.out"; exit 1; }

# COM3 follows the simulator's own link, which it makes anew on every plug.
# Wine also makes COM ports for the host's serial devices: COM4 must be none.
ln -sfn "$dir/COM3" "$WINEPREFIX/dosdevices/com3"
rm -f "$WINEPREFIX/dosdevices/com4"

plugs=1
CT_BOARD_CONTROL="Z:${dir//\//\\}" "$wine_run" "$exe" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
  if [ -e "$dir/unplug" ]; then
    kill -USR1 "$sim_pid"
    for _ in $(seq 100); do grep -q "unplugged" "$dir/sim.out" && break; sleep 0.05; done
    rm -f "$dir/unplug"
  elif [ -e "$dir/plug" ]; then
    kill -USR1 "$sim_pid"
    plugs=$((plugs + 1))
    for _ in $(seq 100); do ready "$plugs" && break; sleep 0.05; done
    rm -f "$dir/plug"
  fi
  sleep 0.05
done
wait "$test_pid"
