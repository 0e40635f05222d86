#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and fuzzing Corvale needs.
# Idempotent: when everything is already present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git ca-certificates
  juce-modules-source
  libfftw3-dev
  libx11-dev libxext-dev libxrender-dev libxcursor-dev libxinerama-dev libxrandr-dev
  libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libasound2-dev
  libflac-dev libvorbis-dev libogg-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libxtst-dev
  woff2
  clang libclang-rt-14-dev clang-format-14
  qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The fonts come from the npm registry; any working npm will do (Debian's or the image's own Node.js).
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
