# Sourced by the end-to-end scripts: a private Xvfb display, cleaned up on exit,
# and helpers that operate the tool's window on it as a person would. Sets
# DISPLAY; call xvfb_start before anything that needs it. Its arguments, if
# any, go to Xvfb as well (e.g. -fbdir DIR).
xvfb_start() {
  local n
  for n in $(seq 100 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      # -noreset: by default the server resets when its last client leaves
      # and refuses connections meanwhile, so a program started right after
      # another one ended could not open the display.
      Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset "$@" >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":$n"
      for _ in $(seq 50); do
        # Only our own server will do: when another script starts one on the
        # same number a moment earlier, ours exits and theirs answers, until
        # that script ends and takes the display away mid-test.
        if xdotool getmouselocation >/dev/null 2>&1 &&
           [ "$(tr -d ' \n' <"/tmp/.X$n-lock" 2>/dev/null)" = "$XVFB_PID" ]; then
          return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
      done
      kill "$XVFB_PID" 2>/dev/null
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}
xvfb_stop() { [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null || true; }
# Waits up to $2 seconds for a window titled exactly $1; prints its id.
wait_window() {
  local id
  for _ in $(seq $(( ${2:-10} * 10 ))); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Gives window $1 the keyboard focus. A window is found by its name before
# the X server has mapped it, and focusing it then fails (BadMatch): retried
# for up to 5 seconds.
focus_window() {
  for _ in $(seq 50); do
    xdotool windowfocus --sync "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds for child process $1 to end and sets EXIT_CODE to its
# exit code, or to "timeout". Not to be called in a subshell: only the parent
# shell can wait for its child.
wait_exit() {
  EXIT_CODE=timeout
  for _ in $(seq $(( ${2:-10} * 10 ))); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      EXIT_CODE=$?
      return 0
    fi
    sleep 0.1
  done
  kill "$1" 2>/dev/null
  return 1
}

# Operating the tool's window $1 (an id from wait_window) from outside.
# window_origin sets wx and wy, the client area's top left on the screen.
window_origin() {
  read -r wx wy < <(xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
}
# A point of the client area, clicked.
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep 0.3; }
# The whole text of the control at a point of the client area, through the
# clipboard ("none" when nothing could be copied).
text_at() {
  printf 'none' | xclip -selection clipboard -i 2>/dev/null
  xdotool mousemove $((wx + $1)) $((wy + $2)) click 1
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -selection clipboard -o 2>/dev/null
}
log_text() { text_at 560 150; }
# A point of the Sky window ($sky, an id from wait_window), clicked. Without a
# window manager it stands unframed where the X server (or Wine) put it, so
# its position is its client area's; the points are those of its layout.
sky_click() {
  local sx sy
  xdotool windowraise "$sky"
  read -r sx sy < <(xdotool getwindowgeometry "$sky" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }')
  xdotool mousemove $((sx + $1)) $((sy + $2)) click 1
  sleep 0.3
}
