#!/usr/bin/env bash
# The Windows package as an operator gets it: the zip unpacked into an empty
# folder and the .exe started from there under plain Wine, with no path to
# the build's DLLs, so a DLL or plugin missing from the package shows. On a
# private Xvfb display against the Linux simulated board: the window opens,
# the board answers the version query, the rotator server (turned on in the
# unpacked params.cfg) answers Hamlib's Linux rotctl, and Exit ends it with
# exit code 0.
#   dist_wine_test.sh PACKAGE_ZIP CONTROLLER_SIM
set -uo pipefail
zip=$(realpath "$1")
sim_bin=$(realpath "$2")
e2e=$(cd "$(dirname "$0")/../e2e" && pwd)
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$(dirname "$0")/wine_session.sh"

work=$(mktemp -d /tmp/ct-dist-wine.XXXXXX)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
unzip -q "$zip"
dir=$(echo "$work"/commissioning-tool-*/)
for f in commissioning-tool.exe params.cfg README.txt licenses/QScintilla-GPL-3.0.txt \
         licenses/Qt-LGPL-3.0.txt licenses/ERFA-BSD-3-Clause.txt Qt6Network.dll \
         platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
  check "package holds $f" "$([ -f "$dir/$f" ] && echo yes)" "yes"
done

xvfb_start || exit 1
wine_prefix
unset WINEPATH

# The sample params.cfg names COM3.
board_as_com3 "$sim_bin"

cd "$dir"
# The server on a port the system picks, which the tool prints on stderr.
sed -i '/^\[rotctld\]=/d' params.cfg
printf '[rotctld]=0\r\n' >>params.cfg
wine ./commissioning-tool.exe 2>"$work/tool.err" &
pid=$!
id=$(wait_window "DiSEqC commissioning tool" 60) || { echo "FAIL: no window"; cat "$work/tool.err"; exit 1; }
window_origin "$id"
sleep 2
# Wine may take the first click on a window that has no focus yet as its
# activation only: a click on a bare spot of the window goes first.
click 200 250
click 45 291             # Version
sleep 1.5
log=$(log_text)
contains "version reply in the log" "$log" "controller-sim v1.0"
case "$log" in *"controller-sim v1.0"*) ;; *) sed 's/^/  board: /' "$work/sim.log"; sed 's/^/  tool: /' "$work/tool.err" ;; esac
port=$(sed -n 's/^rotctld: listening on 127\.0\.0\.1:\([0-9][0-9]*\)\r\{0,1\}$/\1/p' "$work/tool.err")
if [ -n "$port" ]; then
  contains "the rotator server answers rotctl" \
    "$(LC_ALL=C timeout 20 rotctl -m 2 -r "127.0.0.1:$port" _ 2>&1)" "DiSEqC commissioning tool"
else
  check "the rotator server listens" "$(cat "$work/tool.err")" "rotctld: listening on 127.0.0.1:PORT"
fi
click 302 292            # Exit
wait_exit "$pid" 20
check "Exit ends the tool with exit code 0" "$EXIT_CODE" "0"
exit $((failures > 0))
