#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when missing.
set -euo pipefail
PKGS=(build-essential cmake g++ clang libclang-rt-14-dev qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl1-mesa-dev
      libgtest-dev googletest xvfb xauth x11-utils libxkbcommon-x11-0 libxcb-cursor0 fonts-dejavu-core fonts-liberation
      desktop-file-utils)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
