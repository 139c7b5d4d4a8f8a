#!/usr/bin/env bash
# The real binary started on a bad params.cfg: a folder, 10 MB of comment lines
# with a key at the very end, random bytes, a FIFO nobody writes, a link to
# itself, a file the tool may not read (run as an unprivileged user when the
# test runs as root, since root reads any file). In every case
# the window comes up (within a generous deadline: a FIFO must not block the
# start), the four angle fields show numbers, the key after 10 MB still
# applies, and Alt+X ends the tool with exit code 0. Start-up times are
# printed, not judged.
#   config_fault_test.sh TOOL PTY_BOARD
set -uo pipefail
tool=$(realpath "$1")
helper=$(realpath "$2")
here=$(dirname "$0")
. "$here/xvfb_session.sh"
. "$here/check.sh"

work=$(mktemp -d)
trap 'kill ${pid:-} 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
xvfb_start || exit 1

# The angle fields' number form: 180, -7.25, 1E20, 1.5E-6.
number_re='^-?[0-9]+([.][0-9]+)?(E-?[0-9]+)?$'

# Each case makes params.cfg in the current (empty) folder.
make_folder() { mkdir params.cfg; }
make_long() {
  # Short comment lines up to 10 MB, then the one setting that counts.
  yes '# a short comment line' | head -n $((10485760 / 23)) >params.cfg
  printf '[azimuth]=123.5\n' >>params.cfg
}
make_random() { "$helper" bytes "$1" 65536 >params.cfg; }
make_fifo() { mkfifo params.cfg; }
make_loop() { ln -s params.cfg params.cfg; }
make_unreadable() {
  printf '[azimuth]=77\n' >params.cfg
  chmod 000 params.cfg
}

# Root reads a mode-000 file all the same, so then the tool runs as nobody,
# from a copy it can reach (the build tree may sit in a private folder).
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  mkdir "$work/bin" && cp "$tool" "$work/bin/" && chmod -R a+rX "$work"
  unprivileged_tool="$work/bin/$(basename "$tool")"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp)
fi
run_tool() {
  if [ "$1" = unprivileged ] && [ ${#as_user[@]} -gt 0 ]; then
    "${as_user[@]}" "$unprivileged_tool"
  else
    "$tool"
  fi
}

# case name | maker | what Edit1 (azimuth) must show, or "" for any number | who runs the tool
cases=(
  "folder|make_folder|0|"
  "10 MB of comments, key at the end|make_long|123.5|"
  "random bytes seed 1|make_random 1||"
  "random bytes seed 2|make_random 2||"
  "random bytes seed 3|make_random 3||"
  "FIFO without a writer|make_fifo|0|"
  "link to itself|make_loop|0|"
  "not readable for the tool|make_unreadable|0|unprivileged"
)

n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name maker azimuth runner <<<"$entry"
  dir="$work/case$((++n))"
  mkdir "$dir" && chmod a+rwx "$dir" && cd "$dir" || exit 1
  $maker
  start=$(date +%s%N)
  run_tool "$runner" 2>tool.err &
  pid=$!
  # Many seconds: this is about not hanging, not about speed.
  if ! id=$(wait_window "DiSEqC commissioning tool" 20); then
    check "$name: window comes up" "no window in 20 s$(kill -0 "$pid" 2>/dev/null || echo ', tool ended')" "yes"
    kill "$pid" 2>/dev/null
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    continue
  fi
  echo "time: $name: window after $(( ($(date +%s%N) - start) / 1000000 )) ms"
  check "$name: window comes up" yes yes
  window_origin "$id"
  sleep 0.5
  bad=""
  for spot in "60 99 azimuth" "148 99 azimuth reference" "60 203 elevation" "148 203 elevation reference"; do
    read -r x y label <<<"$spot"
    text=$(text_at "$x" "$y")
    [[ $text =~ $number_re ]] || bad+="$label='$text' "
    [ "$label" = azimuth ] && [ -n "$azimuth" ] && [ "$text" != "$azimuth" ] && bad+="azimuth='$text' (want $azimuth) "
  done
  check "$name: fields show numbers" "${bad:-yes}" "yes"
  check "$name: tool still running" "$(kill -0 "$pid" 2>/dev/null && echo yes)" "yes"
  xdotool key alt+x
  wait_exit "$pid" 10
  check "$name: Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
  [ "$EXIT_CODE" = 0 ] || sed 's/^/  tool: /' tool.err | head -20
  cd "$work" || exit 1
done

exit $((failures > 0))
