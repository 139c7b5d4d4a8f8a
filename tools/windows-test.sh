#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a Wine prefix of their own made
# for this run and removed after it. Extra arguments go to ctest.
#   windows-test.sh [BUILD_DIR] [CTEST_ARGS...]     default build-windows
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")
shift || true

WINEPREFIX=$(mktemp -d /tmp/ct-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

start=$(date +%s)
# One server for the whole run, its chatter kept out of the test logs: it
# dumps its objects when a pseudo-terminal it holds as a port is hung up.
wineserver -p 2>/dev/null
wineboot -i >/dev/null 2>&1
echo "windows: Wine prefix ready in $(($(date +%s) - start)) s"
ctest --test-dir "$build" --output-on-failure -j2 "$@"
