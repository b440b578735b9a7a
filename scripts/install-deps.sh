#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the viewer needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libwxgtk3.2-dev
  libopencv-dev
  libavformat-dev libavcodec-dev libavutil-dev
  libcal3d12-dev
  libassimp-dev assimp-testmodels
  freeglut3-dev libglu1-mesa-dev libgl-dev libx11-dev
  libgl1-mesa-dri mesa-utils
  xvfb xauth
  libgtest-dev googletest
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
