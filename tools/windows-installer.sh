#!/usr/bin/env bash
# The Windows installer, commissioning-tool-<version>-windows-x64-setup.exe,
# made with NSIS from the package folder that tools/windows-dist.sh leaves in
# the build folder. Run after that.
#   windows-installer.sh [BUILD_DIR]     default build-windows
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$(realpath "${1:-build-windows}")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
package="$build/dist/commissioning-tool-$version-windows-x64"
[ -f "$package/commissioning-tool.exe" ] || { echo "windows-installer: no package in $package; make it first (make windows-dist)" >&2; exit 1; }
command -v makensis >/dev/null || { echo "windows-installer: makensis not found (Debian: nsis; tools/install-deps.sh --windows)" >&2; exit 1; }
work="$build/installer"
rm -rf "$work" && mkdir -p "$work"

# What the installer puts into the program's folder, and the uninstaller takes
# out again: the package as it is, but params.cfg, which goes to the user's
# own folder instead. Removing by name, never a whole folder, so that a folder
# the user chose that holds more keeps it.
{
  (cd "$package" && find . -type d | sort) | while read -r dir; do
    dir=${dir#.}
    dir=${dir#/}
    echo "SetOutPath \"\$INSTDIR${dir:+\\${dir//\//\\}}\""
    find "$package/$dir" -maxdepth 1 -type f ! -path "$package/params.cfg" | sort |
      while read -r f; do echo "File \"$f\""; done
  done
  echo "SetOutPath \"\$INSTDIR\""
} >"$work/files.nsh"
{
  (cd "$package" && find . -type f ! -path ./params.cfg | sort) | while read -r f; do
    f=${f#./}
    echo "Delete \"\$INSTDIR\\${f//\//\\}\""
  done
  (cd "$package" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
    d=${d#./}
    echo "RMDir \"\$INSTDIR\\${d//\//\\}\""
  done
} >"$work/unfiles.nsh"
# The licence page shows the text as Windows reads it, with CR LF.
sed 's/\r\{0,1\}$/\r/' "$package/licenses/GPL-3.0.txt" >"$work/GPL-3.0.txt"

out="$build/dist/commissioning-tool-$version-windows-x64-setup.exe"
makensis -V2 -NOCD \
  "-DVERSION=$version" "-DPACKAGE=$package" "-DFILES=$work/files.nsh" \
  "-DUNFILES=$work/unfiles.nsh" "-DLICENSE=$work/GPL-3.0.txt" \
  "-DICON=$top/dist/commissioning-tool.ico" "-DOUTFILE=$out" \
  "$top/dist/windows/installer.nsi"
echo "windows-installer: $out ($(du -h "$out" | cut -f1))"
