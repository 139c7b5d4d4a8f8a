#!/usr/bin/env bash
# The Debian package as a user gets it: made with `make package`, installed
# with apt, its menu entry, metadata and manual pages checked with Debian's
# own tools and the .deb with lintian; then the tool started the way its menu
# entry starts it, on a private Xvfb display with a fresh home, first alone and
# then against the installed simulated board; at last the package removed and
# purged without leaving a file behind. Installs system-wide, so it needs root
# (or sudo); .ci/run runs it after the test suites.
#   tests/dist/package_test.sh
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tests/e2e/xvfb_session.sh"
. "$top/tests/e2e/check.sh"

package=commissioning-tool
desktop=/usr/share/applications/org.antennamount.CommissioningTool.desktop
metainfo=/usr/share/metainfo/org.antennamount.CommissioningTool.metainfo.xml
sample=/usr/share/doc/$package/params.cfg

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive timeout 600 apt-get -qq "$@"; }
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }

work=$(mktemp -d)
pid='' sim=''
cleanup() {
  kill $pid $sim 2>/dev/null
  xvfb_stop
  ! installed || apt_get purge -y "$package" >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build and install ---------------------------------------------------
if ! timeout 1800 make -C "$top" --no-print-directory package >"$work/make.log" 2>&1; then
  cat "$work/make.log"
  check "make package" failed ok
  exit 1
fi
deb=$(ls -t "$top"/build/${package}_*.deb 2>/dev/null | head -1)
check "make package made a .deb" "$([ -f "$deb" ] && echo yes)" "yes"
[ -f "$deb" ] || exit 1
echo "package: $deb"

if installed; then
  echo "note: removing the $package installed before this test"
  apt_get purge -y "$package" >/dev/null
fi
# What of the package's paths is there already (/usr, /usr/bin, ...) stays after
# removal; everything else must go.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's|/$||' | grep . >"$work/paths"
while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths" >"$work/there-before"

apt_get install -y "$deb" >"$work/apt.log" 2>&1
check "apt-get install ./$(basename "$deb")" "$?" "0"
installed || { cat "$work/apt.log"; exit 1; }
dpkg -L "$package" >"$work/installed"
check "version is the project's" "$(dpkg-query -W -f='${Version}' "$package")" \
  "$(sed -n 's/^project(commissioning_tool VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")"

# --- The installed files ---------------------------------------------------
for f in /usr/bin/commissioning-tool /usr/bin/controller-sim \
  /usr/libexec/$package/menu-start "$desktop" "$metainfo" \
  /usr/share/icons/hicolor/32x32/apps/org.antennamount.CommissioningTool.png \
  /usr/share/icons/hicolor/scalable/apps/org.antennamount.CommissioningTool.svg \
  /usr/share/man/man1/commissioning-tool.1.gz /usr/share/man/man1/controller-sim.1.gz \
  "$sample" /usr/share/doc/$package/copyright /usr/share/doc/$package/changelog.gz; do
  check "installed: $f" "$(grep -qx "$f" "$work/installed" && [ -f "$f" ] && echo yes)" "yes"
done
contains "icon is a 32x32 PNG" "$(file -b /usr/share/icons/hicolor/32x32/apps/org.antennamount.CommissioningTool.png)" "PNG image data, 32 x 32"
for b in commissioning-tool controller-sim; do
  contains "$b is stripped" "$(file -b /usr/bin/$b)" ", stripped"
done
check "desktop entry named as the window" "$(sed -n 's/^Name=//p' "$desktop")" "DiSEqC commissioning tool"
contains "desktop entry in HamRadio" "$(sed -n 's/^Categories=//p' "$desktop")" "HamRadio;"

out=$(desktop-file-validate "$desktop" 2>&1)
check "desktop-file-validate passes without remarks" "$?:$out" "0:"
out=$(appstreamcli validate --no-net "$metainfo" 2>&1)
status=$?
check "appstreamcli validate --no-net" "$status" "0"
[ "$status" -eq 0 ] || echo "$out"

for page in commissioning-tool controller-sim; do
  check "man -w $page" "$(man -w "$page" 2>&1)" "/usr/share/man/man1/$page.1.gz"
  err=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  check "man page $page renders without warnings" "$err" ""
done

# Lintian warns that it runs as root; that is CI's lot, not the package's.
timeout 600 lintian --fail-on error "$deb" >"$work/lintian" 2>&1
status=$?
grep -v 'running with root privileges' "$work/lintian"
echo "lintian: $(grep -c '^E:' "$work/lintian") errors, $(grep -c '^W:' "$work/lintian") warnings"
check "lintian finds no error" "$status" "0"

# --- Started from the menu -----------------------------------------------------
# The Exec line of the installed entry, run as the desktop would: no field
# codes or quoting are expected in it, so it splits at blanks.
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | head -1)
case "$exec_line" in *%* | *\"* | *\'* | *\\* | "") check "plain Exec line" "$exec_line" "a command without quotes or field codes" ;; esac
read -r -a menu_start <<<"$exec_line"

home=$work/home
folder=$home/.config/commissioning-tool
mkdir -p "$home" "$work/elsewhere"
# start_from_menu: the entry's command from an unrelated folder, with the fresh
# home and no XDG_CONFIG_HOME; sets pid and id (the window) or fails.
start_from_menu() {
  (cd "$work/elsewhere" && exec env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORM HOME="$home" \
    "${menu_start[@]}" 2>>"$work/tool.err") &
  pid=$!
  id=$(wait_window "DiSEqC commissioning tool" 20) && return 0
  echo "no window; the tool said:"
  cat "$work/tool.err"
  return 1
}
# close_window: Alt+X presses Exit; the tool must end with exit code 0.
close_window() {
  focus_window "$id"; xdotool key alt+x
  wait_exit "$pid" 10
  check "$1: Alt+X ends the tool with exit code 0" "$EXIT_CODE" "0"
  pid=''
}

xvfb_start || exit 1

# First start: the folder is made, with the sample settings in it.
if start_from_menu; then
  check "first start: window shown" yes yes
  check "first start: the installed tool runs in the launcher's place" "$(readlink "/proc/$pid/exe")" "/usr/bin/commissioning-tool"
  check "first start: in the per-user folder" "$(readlink "/proc/$pid/cwd")" "$folder"
  check "first start: sample params.cfg copied there" "$(cmp -s "$sample" "$folder/params.cfg" && echo same)" "same"
  close_window "first start"
else
  check "first start: window shown" no yes
fi

# Second start, against the installed simulated board linked into the folder
# as COM3, with the user's own edit in params.cfg.
if [ -f "$folder/params.cfg" ]; then
  sed -i 's/^\[comport\]=.*/[comport]=COM3/' "$folder/params.cfg"
  echo "Edited here." >>"$folder/params.cfg"
  cp "$folder/params.cfg" "$work/edited.cfg"
fi
/usr/bin/controller-sim --dir "$folder" --port 3 >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for _ in $(seq 50); do grep -q 'linked as' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
pty=$(sed -n 's|^controller-sim: board on \(/dev/pts/[0-9]*\), linked as .*|\1|p' "$work/sim.out")
check "simulated board linked as COM3" "$(readlink "$folder/COM3")" "${pty:-no pty}"

if start_from_menu; then
  check "second start: window shown" yes yes
  check "second start: the user's params.cfg kept" "$(cmp -s "$work/edited.cfg" "$folder/params.cfg" && echo same)" "same"
  held=no
  for _ in $(seq 50); do
    for fd in "/proc/$pid/fd/"*; do [ "$(readlink "$fd")" = "$pty" ] && held=yes; done
    [ "$held" = yes ] && break
    sleep 0.1
  done
  check "second start: the tool holds the board's pty open" "$held" "yes"
  window_origin "$id"
  click 45 291 # Version
  log=''
  for _ in $(seq 10); do
    log=$(log_text)
    case "$log" in *"controller-sim v1.0"*) break ;; esac
    sleep 0.5
  done
  contains "second start: the board's version in the log" "$log" "controller-sim v1.0"
  close_window "second start"
else
  check "second start: window shown" no yes
fi
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
sim=''
xvfb_stop

# --- Removal -------------------------------------------------------------------
# The package's paths still there that were not there before it. A folder that
# other files keep (an icon cache made by another package's trigger) is not
# the package's leftover; its own files in it are listed themselves.
left() {
  while read -r path; do
    [ "$path" = /. ] || [ ! -e "$path" ] || grep -qxF "$path" "$work/there-before" && continue
    [ -d "$path" ] && [ -n "$(ls -A "$path")" ] && continue
    echo "$path"
  done <"$work/installed"
}
apt_get remove -y "$package" >"$work/apt.log" 2>&1
check "apt-get remove" "$?" "0"
check "remove: package no longer installed" "$(installed && echo yes || echo no)" "no"
check "remove: nothing of the package left" "$(left | tr '\n' ' ')" ""
# With no configuration files dpkg forgets a removed package at once, and apt
# then knows no package to purge: purge is tried on a second install.
apt_get install -y "$deb" >"$work/apt.log" 2>&1
check "installed again" "$?" "0"
apt_get purge -y "$package" >>"$work/apt.log" 2>&1
check "apt-get purge" "$?" "0"
check "purge: dpkg has no record of the package" "$(dpkg-query -W "$package" >/dev/null 2>&1 && echo some || echo none)" "none"
check "purge: nothing of the package left" "$(left | tr '\n' ' ')" ""
check "the user's folder stays" "$([ -f "$folder/params.cfg" ] && echo yes)" "yes"

exit $((failures > 0))
