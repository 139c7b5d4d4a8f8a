#!/usr/bin/env bash
# The Windows cross-build: unpacks the Qt for MinGW-w64 from ../shared/windows
# (once, and again when the archive changes) and QScintilla's and ERFA's Debian
# sources (once) into the build folder, then configures and builds with the
# "windows" preset. Without that Qt only the Qt-free modules and their tests
# are built, and one line says so.
#   windows-build.sh [BUILD_DIR]     default build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build-windows}")
archive=../shared/windows/qt6.4.2-mingw64-network.tar.xz
qt_sha256=60d52489bcba8c6a2025dfbf7212e27cbd900bc4dd0b2e123b372441e7f830ef
# Another archive, named by the developer, is taken as it is.
if [ -n "${CT_QT_WINDOWS_ARCHIVE:-}" ]; then
  archive=$CT_QT_WINDOWS_ARCHIVE
  if [ -f "$archive" ]; then qt_sha256=$(sha256sum "$archive" | cut -d' ' -f1); fi
fi
# The archive unpacks to this folder; the sha256 of the archive it came from is
# kept in it, so a build folder holding another Qt (such as the older one
# without Network) gets this one.
qt="$build/qt6.4.2-mingw64"
stamp="$qt/.archive-sha256"
mkdir -p "$build"

# The upstream tarball of Debian's source package PACKAGE unpacked as DEST,
# once: through a folder of its own first, so an interrupted fetch or unpack
# leaves no half tree behind.
debian_source() {
  local package=$1 dest=$2
  [ -d "$dest" ] && return
  rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
  (cd "$dest.tmp" && apt-get source --download-only -qq "$package" >/dev/null 2>&1) || {
    echo "windows: apt-get source $package failed (is there a deb-src entry? tools/install-deps.sh --windows adds one)" >&2
    exit 1
  }
  tar -xzf "$dest.tmp/${package}"_*.orig.tar.gz -C "$dest.tmp"
  mv "$dest.tmp/$package"-*/ "$dest"
  rm -rf "$dest.tmp"
}

args=()
# ERFA has no Windows build in Debian: its sources are built along
# (cmake/erfa.cmake). The Qt-free sky module needs it, so with or without a Qt.
debian_source erfa "$build/erfa-src"
args+=(-DCT_ERFA_SOURCE_DIR="$build/erfa-src")
if [ -f "$archive" ] && [ "$(cat "$stamp" 2>/dev/null)" != "$qt_sha256" ]; then
  echo "windows: unpacking $(basename "$archive")$([ -d "$qt" ] && echo ", in place of the Qt unpacked before")"
  echo "$qt_sha256  $archive" | sha256sum --check --quiet
  # Into a folder of its own first, so an interrupted unpack leaves no half
  # Qt behind; the files dated now, so everything built on the Qt before is
  # built again.
  rm -rf "$build/qt-unpack.tmp" && mkdir "$build/qt-unpack.tmp"
  tar -xJf "$archive" -C "$build/qt-unpack.tmp" --touch
  if [ -d "$qt" ]; then
    # The configuration keeps the features of the Qt before ("network" off,
    # ...); they are read again from this one.
    args+=(-U 'QT_FEATURE_*')
    rm -rf "$qt"
  fi
  mv "$build/qt-unpack.tmp/qt6.4.2-mingw64" "$qt"
  rm -rf "$build/qt-unpack.tmp"
  echo "$qt_sha256" >"$stamp"
fi
if [ -d "$qt" ] && [ ! -f "$qt/bin/Qt6Network.dll" ]; then
  echo "windows: skipped the window, the .exe and their tests: the Qt in $qt has no Network module (and $archive has none or was not found)"
elif [ -d "$qt" ]; then
  args+=(-DQT_WINDOWS_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$qt")
  # QScintilla has no Windows build in Debian: its sources are built along.
  debian_source qscintilla2 "$build/qscintilla-src"
  args+=(-DCT_QSCINTILLA_SOURCE_DIR="$build/qscintilla-src")
else
  echo "windows: skipped the window, the .exe and their tests: no Qt for MinGW-w64 ($archive not found)"
fi

# The Linux simulator plays the board in the tests under Wine.
if [ -n "${CT_HOST_CONTROLLER_SIM:-}" ]; then
  args+=(-DCT_HOST_CONTROLLER_SIM="$CT_HOST_CONTROLLER_SIM")
fi
# --no-warn-unused-cli: without Qt, the preset's Qt host paths go unused.
cmake --preset windows -B "$build" --no-warn-unused-cli -DCT_WERROR=ON "${args[@]}" >/dev/null
cmake --build "$build" -j2
