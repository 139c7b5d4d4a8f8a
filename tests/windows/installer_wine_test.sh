#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix, as a user would have it:
# a silent install (/S); the program's files, its Start-menu shortcuts (their
# targets and "Start in" folders), the Apps & features entry and the sample
# params.cfg in the user's own folder; the installed program started the way
# its Start-menu entry starts it, against the Linux simulated board linked as
# COM3: Version puts exactly "-v" CR on the line; an edited params.cfg kept by
# an install over the installed one, with still one uninstall entry, and by
# one into another folder, which removes the folder before; a silent
# uninstall that leaves no program file, shortcut or registry key, and keeps
# params.cfg.
#   installer_wine_test.sh SETUP_EXE PACKAGE_DIR CONTROLLER_SIM
set -uo pipefail
setup=$(realpath "$1")
package=$(realpath "$2")
sim_bin=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
e2e=$here/../e2e
. "$e2e/xvfb_session.sh"
. "$e2e/check.sh"
. "$here/wine_session.sh"
. "$here/shell_link.sh"

work=$(mktemp -d /tmp/ct-installer-wine.XXXXXX)
trap 'kill ${pid:-} ${sim:-} 2>/dev/null; wineserver -k 2>/dev/null; xvfb_stop; rm -rf "$work"' EXIT
cd "$work"
xvfb_start || exit 1
wine_prefix
unset WINEPATH

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\commissioning-tool'
user_dir=$(winepath -u 'C:\users' 2>/dev/null)/$(id -un)
program_dir=$user_dir/AppData/Local/Programs/commissioning-tool
settings_dir=$user_dir/AppData/Roaming/commissioning-tool
menu_dir="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
app_link="$menu_dir/DiSEqC commissioning tool.lnk"
folder_link="$menu_dir/DiSEqC commissioning tool settings (params.cfg).lnk"
win_program_dir="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\commissioning-tool"
win_settings_dir="C:\\users\\$(id -un)\\AppData\\Roaming\\commissioning-tool"

# reg_value NAME: the value of the uninstall key's NAME, as `reg query` shows it.
reg_value() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# Uninstall entries that name the program, wherever they are.
entries() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | grep -c 'DisplayName *REG_SZ *DiSEqC commissioning tool$'
}
# Every file of the package (params.cfg aside) and the uninstaller, in the
# program's folder: the names missing.
missing_files() {
  (cd "$package" && find . -type f ! -path ./params.cfg) | while read -r f; do
    [ -f "$program_dir/$f" ] || echo "$f"
  done
  [ -f "$program_dir/uninstall.exe" ] || echo uninstall.exe
}

# --- install ---------------------------------------------------------------
timeout 120 wine "$setup" /S
check "silent install ends with exit code 0" "$?" "0"
check "the program's files are in %LOCALAPPDATA%\\Programs\\commissioning-tool" \
  "$(missing_files | head -3)" ""
check "the sample params.cfg is in the user's folder" \
  "$(cmp -s "$package/params.cfg" "$settings_dir/params.cfg" && echo same)" "same"
check "no params.cfg in the program's folder" "$([ -e "$program_dir/params.cfg" ] && echo there)" ""
check "Start menu: the program's entry" "$([ -f "$app_link" ] && echo yes)" "yes"
check "its target" "$(shell_link "$app_link" target)" "$win_program_dir\\commissioning-tool.exe"
check "it starts in the user's folder" "$(shell_link "$app_link" working_dir)" "$win_settings_dir"
check "its icon is the program's" "$(shell_link "$app_link" icon)" "$win_program_dir\\commissioning-tool.exe"
check "Start menu: the entry that opens the user's folder" \
  "$(shell_link "$folder_link" target)" "$win_settings_dir"
check "no desktop shortcut unless asked for" \
  "$(find "$user_dir" -path '*Desktop*' -name '*.lnk' | head -1)" ""
check "Apps & features: name" "$(reg_value DisplayName)" "DiSEqC commissioning tool"
version=$(basename "$setup" | sed -n 's/^commissioning-tool-\(.*\)-windows-x64-setup\.exe$/\1/p')
check "Apps & features: version" "$(reg_value DisplayVersion)" "$version"
check "Apps & features: publisher" "$(reg_value Publisher)" "Commissioning tool maintainers"
check "Apps & features: icon" "$(reg_value DisplayIcon)" "$win_program_dir\\commissioning-tool.exe,0"
check "Apps & features: uninstall command" "$(reg_value UninstallString)" "\"$win_program_dir\\uninstall.exe\""
check "Apps & features: silent uninstall command" \
  "$(reg_value QuietUninstallString)" "\"$win_program_dir\\uninstall.exe\" /S"
check "Apps & features: size in KiB" \
  "$(size=$(reg_value EstimatedSize); [ $((size)) -gt 10000 ] && echo yes || echo "$size")" "yes"

# --- started as the Start menu starts it -----------------------------------
board_as_com3 "$sim_bin"
cd "$(winepath -u "$(shell_link "$app_link" working_dir)")" || exit 1
wine "$(winepath -u "$(shell_link "$app_link" target)")" 2>"$work/tool.err" &
pid=$!
if id=$(wait_window "DiSEqC commissioning tool" 60); then
  window_origin "$id"
  sleep 2
  # Wine may take the first click on a window without focus as its activation.
  click 200 250
  mark=$(stat -c %s "$work/sim.log")
  click 45 291             # Version
  sleep 1.5
  check "Version puts exactly 2D 76 0D on the line" \
    "$(tail -c +$((mark + 1)) "$work/sim.log" | sed -n 's/^controller-sim: < //p' | tr -d '\n')" '"-v\r"'
  click 302 292            # Exit
  wait_exit "$pid" 20
  check "Exit ends the installed tool with exit code 0" "$EXIT_CODE" "0"
else
  check "the installed tool shows its window" "no window" "a window"
  sed 's/^/  tool: /' "$work/tool.err"
fi
cd "$work" || exit 1
kill "$sim" 2>/dev/null
wait "$sim" 2>/dev/null
sim=

# --- installed again over itself ---------------------------------------------
printf '# edited by the operator\r\n' >>"$settings_dir/params.cfg"
cp "$settings_dir/params.cfg" edited.cfg
timeout 120 wine "$setup" /S
check "install over the installed one ends with exit code 0" "$?" "0"
check "the user's params.cfg is kept" "$(cmp -s edited.cfg "$settings_dir/params.cfg" && echo kept)" "kept"
check "the program's files are there" "$(missing_files | head -3)" ""
check "one uninstall entry" "$(entries)" "1"

# Installed again into another folder: the one before is removed.
moved_dir=$user_dir/AppData/Local/Programs/ct-moved
timeout 120 wine "$setup" /S "/D=C:\\users\\$(id -un)\\AppData\\Local\\Programs\\ct-moved"
check "install into another folder ends with exit code 0" "$?" "0"
check "the folder before is removed" "$([ -e "$program_dir" ] && find "$program_dir" | head -3)" ""
program_dir=$moved_dir
check "the program's files are in the new folder" "$(missing_files | head -3)" ""
check "still one uninstall entry" "$(entries)" "1"
check "which names the new folder" "$(reg_value InstallLocation)" "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\ct-moved"
check "the Start-menu entry starts the program there" "$(shell_link "$app_link" target)" \
  "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\ct-moved\\commissioning-tool.exe"
check "the user's params.cfg is still kept" "$(cmp -s edited.cfg "$settings_dir/params.cfg" && echo kept)" "kept"

# --- uninstall ---------------------------------------------------------------
# The uninstaller runs a copy of itself from the temporary folder and returns
# at once; it is done when the folder, the shortcuts and the key are gone, or
# after a minute.
timeout 60 wine "$program_dir/uninstall.exe" /S
uninstalled() {
  [ ! -e "$program_dir" ] && [ -z "$(find "$menu_dir" -name 'DiSEqC*')" ] &&
    ! wine reg query "$key" >/dev/null 2>&1
}
wait_for 60 uninstalled
check "silent uninstall removes the program's folder" \
  "$([ -e "$program_dir" ] && find "$program_dir" | head -3)" ""
check "no Start-menu entry left" "$(find "$menu_dir" -name 'DiSEqC*' | head -3)" ""
check "no uninstall entry left" "$(wine reg query "$key" >/dev/null 2>&1 && echo there)" ""
check "the user's params.cfg stays" "$(cmp -s edited.cfg "$settings_dir/params.cfg" && echo kept)" "kept"
exit $((failures > 0))
