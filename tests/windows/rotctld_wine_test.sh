#!/usr/bin/env bash
# The .exe's rotator server under Wine, driven by Hamlib's Linux rotctl over
# 127.0.0.1 (Wine's sockets are the host's), with the Linux simulated board on
# a pseudo-terminal linked as COM3. For each row of the table the tool starts
# with [rotctld]=0 under a locale and says on stderr which port the system
# gave it; `rotctl P` must put exactly the expected command lines on the
# board's line, `rotctl p` must answer the position, the log pane must show
# where the server listens, and Exit must end the tool with exit code 0 while
# a client is still connected, halfway through a command.
#   rotctld_wine_test.sh TOOL_EXE CONTROLLER_SIM WINE_RUN
set -uo pipefail
tool=$(realpath "$1")
sim_bin=$(realpath "$2")
wine_run=$(realpath "$3")
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$(dirname "$0")/wine_session.sh"
command -v rotctl >/dev/null || { echo "FAIL: no rotctl (Debian's libhamlib-utils)"; exit 1; }

work=$(mktemp -d /tmp/ct-rotctld-wine.XXXXXX)
trap 'exec 3>&- 2>/dev/null; kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
xvfb_start || exit 1
wine_prefix

printf '[comport]=COM3\r\n[aziref]=180\r\n[eleref]=45\r\n[rotctld]=0\r\n' >params.cfg
board_as_com3 "$sim_bin"

# What the board received after byte $1 of its trace, as one escaped string.
board_received() {
  tail -c +$(($1 + 1)) sim.log | sed -n 's/^controller-sim: < "\(.*\)"$/\1/p' | tr -d '\n'
}
# The client on the Linux side; its numbers in the C locale whatever the row's.
client() { LC_ALL=C timeout 20 rotctl -m 2 -r "127.0.0.1:$port" "$@"; }

# locale | rotctl P arguments | what the board must receive (escaped as the
# trace writes it) | what rotctl p prints, lines joined by a space.
# Azimuth reference 180 and elevation reference 45; under the German locale
# the fields hold the angles with a decimal comma on their way to the board.
while IFS='|' read -r -u 4 locale position want_board want_p; do
  row="$locale, P $position"
  : >tool.err
  env LANG="$locale" LC_ALL="$locale" "$wine_run" "$tool" 2>>tool.err &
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

  mark=$(stat -c %s sim.log)
  # shellcheck disable=SC2086  # the two angles are two arguments
  out=$(client P $position 2>&1)
  check "$row: rotctl P ends with exit code 0" "$?" "0"
  [ -n "$out" ] && echo "  rotctl: $out"
  for _ in $(seq 50); do
    case "$(board_received "$mark")" in *ele*'\r') break ;; esac
    sleep 0.1
  done
  sleep 0.5   # nothing more may follow
  check "$row: the board receives exactly the two command lines" "$(board_received "$mark")" "$want_board"

  out=$(client p 2>&1)
  check "$row: rotctl p ends with exit code 0" "$?" "0"
  check "$row: rotctl p prints the position" "$(tr '\n' ' ' <<<"$out" | sed 's/ *$//')" "$want_p"

  # Wine may take the first click on a window that has no focus yet as its
  # activation only: a click on a bare spot goes first.
  click 200 250
  contains "$row: the log pane says where the server listens" "$(log_text)" \
    "rotctld: listening on 127.0.0.1:$port"

  # A tracking program still connected, in the middle of a command.
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'P 1' >&3
  sleep 0.5
  click 302 292          # Exit
  wait_exit "$pid" 20
  check "$row: Exit with a client connected ends the tool with exit code 0" "$EXIT_CODE" "0"
  exec 3>&-
  [ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err
done 4<<'ROWS'
en_US.UTF-8|30 45|azi-150.00\rele  0.00\r|30.00 45.00
de_DE.UTF-8|12.5 7.25|azi-167.50\rele-37.75\r|12.50 7.25
ROWS
exit $((failures > 0))
