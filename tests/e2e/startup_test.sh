#!/usr/bin/env bash
# The real binary on a real X display: it starts, shows its window, closes on
# Enter (the focus is on Exit) with exit code 0; a start-up failure shows one
# message box captioned with the application title and no window, and OK ends
# the program with exit code 0; without a display it says so in one line.
#   startup_test.sh TOOL FAIL_THREAD_PRELOAD
set -uo pipefail
tool=$1
preload=$2
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"

work=$(mktemp -d)
trap 'xvfb_stop; rm -rf "$work"' EXIT
cd "$work"

# No display at all: one clear line, non-zero exit, no toolkit noise.
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tool" 2>&1 >/dev/null)
check "no display exits non-zero" "$?" "1"
check "no display says so in one line" "$(printf '%s\n' "$err" | wc -l)" "1"
case "$err" in *"xvfb-run"*) check "no display names xvfb-run" yes yes ;; *) check "no display names xvfb-run" "$err" "a hint" ;; esac

xvfb_start || exit 1

# Normal start and Enter on the focused Exit button.
"$tool" 2>/dev/null &
pid=$!
if id=$(wait_window "DiSEqC commissioning tool" 15); then
  check "window shown" yes yes
  focus_window "$id"; xdotool key Return
  wait_exit "$pid" 10
  check "Enter closes with exit code 0" "$EXIT_CODE" "0"
else
  check "window shown" no yes
  kill "$pid" 2>/dev/null
fi

# The link thread cannot be created: one box, no window, exit code 0 after OK.
LD_PRELOAD=$preload "$tool" 2>/dev/null &
pid=$!
if id=$(wait_window "DiSEqC commisioning tool" 15); then
  check "box captioned with the application title" yes yes
  check "no main window" "$(xdotool search --name '^DiSEqC commissioning tool$' 2>/dev/null | wc -l)" "0"
  focus_window "$id"; xdotool key Return
  wait_exit "$pid" 10
  check "OK ends the program with exit code 0" "$EXIT_CODE" "0"
else
  check "box captioned with the application title" no yes
  kill "$pid" 2>/dev/null
fi

exit $((failures > 0))
