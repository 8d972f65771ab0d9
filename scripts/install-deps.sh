#!/usr/bin/env bash
# Installs every Debian package the build and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcegui-mk2-dev libcegui-mk2-0.8.7
  libtinyxml-dev libminizip-dev zlib1g-dev
  libsdl2-dev libssl-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
  libpixman-1-dev
  liblua5.4-dev
  libfreetype-dev fonts-dejavu-core
  libpng-dev libjpeg-dev
  wesnoth-1.16-data
  wesnoth-1.16-music
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
