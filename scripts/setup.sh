#!/usr/bin/env bash
# Installs the Debian packages Quillfer needs.
#   scripts/setup.sh           what building and running the programs need
#   scripts/setup.sh --tests   that, and what the tests, benchmarks and fuzz
#                              targets need: GoogleTest, Google Benchmark,
#                              clang with libFuzzer, the peer programs the
#                              tests compare with (gpsbabel, xmllint, gpsd),
#                              Xvfb with openbox, xdotool and xwininfo, sox,
#                              a German locale, and the validators of the
#                              desktop entry and the AppStream data
# Safe to run again: apt-get only installs what is missing. Installing needs
# root: as another user it uses sudo.
set -euo pipefail

tests=false
for arg in "$@"; do
  case "$arg" in
    --tests) tests=true ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
  esac
done

packages=(
  # toolchain; help2man writes the manual pages, dpkg-dev's dpkg-shlibdeps
  # the Debian package's dependencies
  build-essential cmake ninja-build pkg-config help2man dpkg-dev
  # libraries
  qt6-base-dev libexpat1-dev libsdl2-dev
  # zipped pocket queries (the programs load libzip4, which this brings,
  # when they read a zip; the tests link it to write archives)
  libzip-dev
  fonts-liberation2
)
if $tests; then
  packages+=(
    git
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev libfuzzer-14-dev
    # test peers and tools for headless runs
    gpsbabel libxml2-utils gpsd gpsd-tools gpsd-clients
    # xmlwf (expat's checker): the floor of the GPX import benchmark; GNU time
    expat time
    xvfb xauth sox
    # the window under a real X server with a window manager
    openbox xdotool x11-utils
    # the German locale of the number-format tests
    locales
    # the package check: desktop entry and AppStream validators, lintian
    desktop-file-utils appstream-util lintian
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
german=true
if $tests && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  german=false
fi
if [ "${#missing[@]}" -eq 0 ] && $german; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "$0: installing packages needs root, and sudo is not installed: run this script once as root (su -c '$0${1:+ $*}'), or install sudo and add yourself to the sudo group" >&2
  exit 1
fi

if [ "${#missing[@]}" -gt 0 ]; then
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
if ! $german; then
  # Debian generates the locales listed in /etc/locale.gen.
  if ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo[@]}" locale-gen
fi
