# Sourced by the end-to-end scripts that read what the simulated board got:
# start_sim starts it on COM3 of $work with its byte trace in sim.log, in the
# current folder ($sim_bin is the simulator; $sim its pid afterwards).
start_sim() {
  "$sim_bin" --dir "$work" --port 3 --verbose >sim.out 2>sim.log &
  sim=$!
  wait_for 5 grep -qs 'linked as' sim.out || { echo "FAIL: simulator not ready"; exit 1; }
}
# What the board received after byte MARK of the trace (default: all), as one
# escaped string: "azi-150.00\rele-15.00\r".
board_bytes() {
  tail -c +$((${1:-0} + 1)) sim.log | sed -n 's/^controller-sim: < "\(.*\)"$/\1/p' | tr -d '\n'
}
mark() { stat -c %s sim.log; }
board_is() { [ "$(board_bytes "$1")" = "$2" ]; }
