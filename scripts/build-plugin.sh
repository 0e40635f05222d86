#!/usr/bin/env bash
# Installs the dependencies, builds Corvale.vst3 in Release and installs it into ~/.vst3.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVALE_BUILD_TESTS=OFF -DCORVALE_BUILD_BENCHMARKS=OFF -DCORVALE_COPY_PLUGIN=ON "${launcher[@]}"
cmake --build build-release --target Corvale_VST3
echo "Installed: $HOME/.vst3/Corvale.vst3"
