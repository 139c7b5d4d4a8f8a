#!/usr/bin/env bash
# The Windows cross-build: unpacks the Qt for MinGW-w64 from ../shared/windows
# and QScintilla's Debian sources into the build folder (once), then configures
# and builds with the "windows" preset. Without that Qt only the Qt-free
# modules and their tests are built, and one line says so.
#   windows-build.sh [BUILD_DIR]     default build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build-windows}")
archive=${CT_QT_WINDOWS_ARCHIVE:-../shared/windows/qt6.4.2-mingw64.tar.xz}
qt_sha256=25ecc267d6ed355ae80e0eb0abcd45a40c998846851e1e2819cd6ca57145853a
qt="$build/qt6.4.2-mingw64"
mkdir -p "$build"

args=()
if [ ! -d "$qt" ] && [ -f "$archive" ]; then
  echo "windows: unpacking $(basename "$archive")"
  echo "$qt_sha256  $archive" | sha256sum --check --quiet
  tar -xJf "$archive" -C "$build"
fi
if [ -d "$qt" ]; then
  args+=(-DQT_WINDOWS_PREFIX="$qt" -DCMAKE_PREFIX_PATH="$qt")
  # QScintilla has no Windows build in Debian: its sources are built along.
  src="$build/qscintilla-src"
  if [ ! -d "$src" ]; then
    rm -rf "$src.tmp" && mkdir -p "$src.tmp"
    (cd "$src.tmp" && apt-get source --download-only -qq qscintilla2 >/dev/null 2>&1) || {
      echo "windows: apt-get source qscintilla2 failed (is there a deb-src entry? tools/install-deps.sh --windows adds one)" >&2
      exit 1
    }
    tar -xzf "$src.tmp"/qscintilla2_*.orig.tar.gz -C "$src.tmp"
    mv "$src.tmp"/qscintilla2-*/ "$src"
    rm -rf "$src.tmp"
  fi
  args+=(-DCT_QSCINTILLA_SOURCE_DIR="$src")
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
