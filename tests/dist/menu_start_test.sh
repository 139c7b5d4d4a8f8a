#!/usr/bin/env bash
# The menu launcher, made from its template with a stand-in for the tool: which
# folder it picks, that the tool runs in it in the launcher's place, what it
# puts there on first use, and what it leaves alone.
#   menu_start_test.sh LAUNCHER SAMPLE_PARAMS_CFG
set -uo pipefail
launcher=$1
sample=$2
here=$(dirname "$0")
. "$here/../e2e/check.sh"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export FAKE_TOOL_REPORT=$root/report

# launch HOME XDG_CONFIG_HOME|-unset- [FAKE_TOOL_EXIT]: runs the launcher from
# $root/cwd as the menu would, without arguments; sets status, pid, the report
# lines tool_pid, tool_cwd and tool_args ("" when the tool did not run) and
# err, its standard error.
launch() {
  local xdg=(env -u XDG_CONFIG_HOME)
  [ "$2" = "-unset-" ] || xdg=(env "XDG_CONFIG_HOME=$2")
  rm -f "$FAKE_TOOL_REPORT" "$root/err"
  mkdir -p "$root/cwd"
  (cd "$root/cwd" && exec env HOME="$1" FAKE_TOOL_EXIT="${3:-0}" "${xdg[@]}" "$launcher" 2>"$root/err") &
  pid=$!
  wait "$pid"
  status=$?
  err=$(cat "$root/err")
  tool_pid=$(sed -n 's/^pid=//p' "$FAKE_TOOL_REPORT" 2>/dev/null)
  tool_cwd=$(sed -n 's/^cwd=//p' "$FAKE_TOOL_REPORT" 2>/dev/null)
  tool_args=$(sed -n 's/^args=//p' "$FAKE_TOOL_REPORT" 2>/dev/null)
}
mode() { stat -c %a "$1" 2>/dev/null || echo missing; }
real() { (cd "$1" 2>/dev/null && pwd -P) || echo "$1 (missing)"; }

# Which folder: XDG_CONFIG_HOME when absolute, otherwise ~/.config.
#   case name | XDG_CONFIG_HOME (-unset-, or relative to the home) | folder's parent
while IFS='|' read -r name xdg parent; do
  home="$root/$name/home"
  mkdir -p "$home"
  case "$xdg" in -unset- | "" | rel*) ;; *) xdg=$home/$xdg ;; esac
  launch "$home" "$xdg"
  folder=$home/$parent/commissioning-tool
  check "$name: exit code" "$status" "0"
  check "$name: tool started in the folder" "$tool_cwd" "$(real "$folder")"
  check "$name: tool in the launcher's place, same process" "$tool_pid" "$pid"
  check "$name: tool given no arguments" "$tool_args" "0"
  check "$name: sample params.cfg copied" "$(cmp -s "$sample" "$folder/params.cfg" && echo same)" "same"
  check "$name: folder only for the user" "$(mode "$folder")" "700"
  check "$name: nothing on standard error" "$err" ""
done <<'EOF'
unset|-unset-|.config
empty||.config
relative ignored|rel/config|.config
absolute with a blank|my config|my config
absolute nested, parents made|a/b/c|a/b/c
EOF
check "relative XDG_CONFIG_HOME made nothing in the current folder" "$(ls -A "$root/cwd")" ""

# A second start finds the folder and the user's own params.cfg.
home=$root/edited/home
launch "$home" -unset-
cfg=$home/.config/commissioning-tool/params.cfg
printf '[comport]=COM7\n' >"$cfg"
launch "$home" -unset-
check "edited params.cfg: second start runs the tool" "$tool_cwd" "$(real "$home/.config/commissioning-tool")"
check "edited params.cfg: kept as the user left it" "$(cat "$cfg")" "[comport]=COM7"

# A params.cfg that is a link leading nowhere is the user's too: copying would
# create the file it points at.
home=$root/dangling/home
mkdir -p "$home/.config/commissioning-tool"
ln -s "$root/dangling/elsewhere/params.cfg" "$home/.config/commissioning-tool/params.cfg"
mkdir -p "$root/dangling/elsewhere"
launch "$home" -unset-
check "dangling params.cfg link: tool runs" "$status" "0"
check "dangling params.cfg link: nothing on standard error" "$(cat "$root/err")" ""
check "dangling params.cfg link: still a link" "$(readlink "$home/.config/commissioning-tool/params.cfg")" "$root/dangling/elsewhere/params.cfg"
check "dangling params.cfg link: nothing written through it" "$(ls -A "$root/dangling/elsewhere")" ""

# Folders already there keep their modes.
home=$root/modes/home
mkdir -p "$home/.config"
chmod 755 "$home/.config"
launch "$home" -unset-
check "existing ~/.config keeps its mode" "$(mode "$home/.config")" "755"

# The tool's exit code is the launcher's.
launch "$root/exit/home" -unset- 3
check "tool's exit code passed on" "$status" "3"

# No folder can be made where ~/.config is a file: say so, start nothing.
home=$root/blocked/home
mkdir -p "$home"
: >"$home/.config"
launch "$home" -unset-
check "folder cannot be made: exit code" "$status" "1"
check "folder cannot be made: tool not started" "$tool_pid" ""
contains "folder cannot be made: said on standard error" "$err" "cannot make $home/.config/commissioning-tool"

exit $((failures > 0))
