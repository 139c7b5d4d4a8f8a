#!/usr/bin/env bash
# Starts the tool on a virtual display and saves a PNG of its window.
#   tools/screenshot.sh OUT.png [WORKDIR] [SECONDS]
# WORKDIR is where the tool runs (its params.cfg and COM<n> links); default:
# the repository's top folder. SECONDS: how long to let it run first (default 3).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:?usage: tools/screenshot.sh OUT.png [WORKDIR] [SECONDS]}")
workdir=${2:-$top}
wait_s=${3:-3}

need=()
command -v Xvfb >/dev/null || need+=(xvfb)
command -v import >/dev/null || need+=(imagemagick)
if [ "${#need[@]}" -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$top/build/commissioning-tool" ] || (cd "$top" && make build)

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "${tool:-}" "$xvfb" 2>/dev/null || true' EXIT
sleep 1

(cd "$workdir" && DISPLAY=$display exec "$top/build/commissioning-tool") &
tool=$!
sleep "$wait_s"
# No window manager: the window sits unframed at its place, 252,259, 788x370.
DISPLAY=$display import -window root -crop 788x370+252+259 +repage "$out"
echo "saved $out"
