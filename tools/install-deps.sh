#!/usr/bin/env bash
# Installs the Debian packages and locales the build, the tests and `make run`
# need. Idempotent and quick when everything is already there.
#   install-deps.sh             build, tests, `make run`
#   install-deps.sh --package   also what `make package` and the package
#                               check use (tests/dist/package_test.sh)
#   install-deps.sh --windows   also the cross-build for Windows and its tests
#                               under Wine (`make windows`, `make windows-dist`),
#                               and a deb-src entry for QScintilla's sources
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libqscintilla2-qt6-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip strace librsvg2-bin
  libhamlib-utils python3-minimal
  liberfa-dev
  fonts-liberation2 fontconfig
  locales
)
windows=0
for arg in "$@"; do
  case "$arg" in
    --package) packages+=(dpkg-dev file lintian desktop-file-utils appstream man-db groff-base) ;;
    # wine64 runs the programs; wine brings the `wine` command. xz-utils for
    # the Qt archive, zip for the Windows package, imagemagick for screenshots,
    # nsis (makensis) for the Windows installer.
    --windows)
      windows=1
      packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64 xz-utils zip imagemagick nsis)
      ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done
locales_wanted=(en_US.UTF-8 de_DE.UTF-8 en_GB.UTF-8)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# QScintilla for Windows is built from Debian's source package, which apt only
# finds with a deb-src entry.
need_update=0
if [ "$windows" = 1 ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "install-deps: adding a deb-src entry for Debian's sources"
  as_root tee /etc/apt/sources.list.d/commissioning-tool-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

export DEBIAN_FRONTEND=noninteractive
if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" = 1 ]; then
  as_root apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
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
