#!/usr/bin/env bash
# Installs the Debian packages and locales the build, the tests and `make run`
# need. Idempotent and quick when everything is already there.
#   install-deps.sh             build, tests, `make run`
#   install-deps.sh --package   also what `make package` and the package
#                               check use (tests/dist/package_test.sh)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libqscintilla2-qt6-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip strace librsvg2-bin
  fonts-liberation2 fontconfig
  locales
)
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db groff-base)
fi
locales_wanted=(en_US.UTF-8 de_DE.UTF-8 en_GB.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

have_locales=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
for l in "${locales_wanted[@]}"; do
  norm=$(echo "$l" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')
  if ! grep -qx "$norm" <<<"$have_locales"; then
    echo "install-deps: generating locale $l"
    as_root localedef -i "${l%%.*}" -f UTF-8 "$l"
  fi
done
