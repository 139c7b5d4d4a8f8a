#!/usr/bin/env bash
# The Windows package: a folder with the .exe and everything it loads, and the
# same as a zip, both in the build folder. Run after tools/windows-build.sh.
#   windows-dist.sh [BUILD_DIR]     default build-windows
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")
qt="$build/qt6.4.2-mingw64"
[ -f "$build/commissioning-tool.exe" ] || { echo "windows-dist: no $build/commissioning-tool.exe; build it first (make windows)" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="commissioning-tool-$version-windows-x64"
out="$build/dist/$name"
rm -rf "$build/dist" && mkdir -p "$out/platforms" "$out/styles" "$out/licenses"

# The debug information stays in the build; the package gets a stripped copy.
x86_64-w64-mingw32-strip -o "$out/commissioning-tool.exe" "$build/commissioning-tool.exe"
# Qt is used under the LGPL: its DLLs ship as separate files, as built.
cp "$qt"/bin/{Qt6Core,Qt6Gui,Qt6Widgets,Qt6Network}.dll "$out/"
cp "$qt/plugins/platforms/qwindows.dll" "$out/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$out/styles/"
cp /usr/lib/gcc/x86_64-w64-mingw32/12-posix/{libgcc_s_seh-1,libstdc++-6}.dll \
   /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$out/"
# Windows reads text files with CR LF line ends.
sed 's/$/\r/' tools/demo/params.cfg >"$out/params.cfg"
sed 's/$/\r/' dist/windows/README.txt >"$out/README.txt"
cp "$qt/LICENSES/LGPL-3.0-only.txt" "$out/licenses/Qt-LGPL-3.0.txt"
cp "$build/qscintilla-src/LICENSE" "$out/licenses/QScintilla-GPL-3.0.txt"
cp "$build/erfa-src/LICENSE" "$out/licenses/ERFA-BSD-3-Clause.txt"
cp /usr/share/common-licenses/GPL-3 "$out/licenses/GPL-3.0.txt"
{
  echo "MinGW-w64 runtime (libgcc_s_seh-1.dll, libstdc++-6.dll: GPL-3 with the GCC"
  echo "Runtime Library Exception; libwinpthread-1.dll: MIT and BSD licences), from"
  echo "Debian's gcc-mingw-w64 and mingw-w64 packages; their copyright files follow."
  for p in gcc-mingw-w64-base mingw-w64-common; do
    [ -f "/usr/share/doc/$p/copyright" ] && { echo; echo "== $p"; cat "/usr/share/doc/$p/copyright"; }
  done
} >"$out/licenses/MinGW-runtime.txt"

(cd "$build/dist" && rm -f "$name.zip" && zip -qr "$name.zip" "$name")
echo "windows-dist: $build/dist/$name.zip ($(du -h "$build/dist/$name.zip" | cut -f1))"
