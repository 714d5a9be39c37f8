#!/usr/bin/env bash
# Installs the Debian packages Tellwick needs to build, run and test; only the missing ones.
# Safe to run again. Needs root, or sudo.
set -euo pipefail

BUILD_PKGS=(cmake ninja-build g++ ccache pkg-config qt6-base-dev
  qtkeychain-qt6-dev qcoro-qt6-dev qt6-svg-dev libopenblas-dev libfftw3-dev zlib1g-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libpulse-dev libx11-dev
  libx11-xcb-dev libxtst-dev libxi-dev libxcb1-dev libxcb-keysyms1-dev libxcb-res0-dev libcpp-httplib-dev
  qt6-qpa-plugins gnome-keyring dbus libsecret-1-0 fonts-noto-cjk fonts-noto-color-emoji xdg-utils)
TEST_PKGS=(xvfb xauth x11-utils xdotool openbox libsecret-tools pulseaudio pulseaudio-utils
  espeak-ng sox util-linux imagemagick xterm lxterminal yad x11-xkb-utils xclip parcellite xfce4-clipman mousepad geany
  libkf5wallet-bin)

want=("${BUILD_PKGS[@]}")
[ "${1:-}" = "--with-test-services" ] && want+=("${TEST_PKGS[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
