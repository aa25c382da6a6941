#!/usr/bin/env bash
# Installs what tessivo needs on Debian 12 (bookworm): the build tools and libraries,
# the fonts its Chinese interface needs, and what the tests drive. Installs only what is
# missing, so it is quick on a machine that is already set up.
#
#   scripts/setup-debian.sh            the build and run dependencies
#   scripts/setup-debian.sh --test     ... and what the tests need
#   scripts/setup-debian.sh --windows  ... and the Windows cross toolchain and Wine
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libgtest-dev googletest libcpp-httplib-dev
  nodejs npm
  # The interface is Simplified Chinese: without a CJK font every label is a box.
  fonts-noto-cjk
)
for option in "$@"; do
  case "$option" in
    --test)
      packages+=(xvfb xauth dbus dbus-x11 x11-utils xdotool xclip imagemagick libx11-dev
                 chromium clang libclang-rt-14-dev webkit2gtk-driver
                 # The accessibility bus and a client of it, for reading the page as Orca does.
                 at-spi2-core gir1.2-atspi-2.0 python3-gi
                 # The Debian package's checkers.
                 lintian desktop-file-utils appstream) ;;
    --windows)
      # dotnet (for the WebView2 SDK from NuGet) is not a Debian package; see README.
      packages+=(mingw-w64 wine wine64 icoutils python3 xvfb xdotool nsis
                 # pkill, for the installer test.
                 procps) ;;
    *) echo "setup-debian.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  # node and npm may come from elsewhere (NodeSource, nvm); the Debian packages are only a fallback.
  if [ "$package" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
