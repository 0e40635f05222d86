#!/usr/bin/env bash
# Installs the dependencies, builds Corvale.vst3 in Release and installs it into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVALE_BUILD_TESTS=OFF -DCORVALE_BUILD_BENCHMARKS=OFF -DCORVALE_COPY_PLUGIN=ON "${launcher[@]}"
cmake --build build-release --target Corvale_VST3
echo "Installed: $HOME/.vst3/Corvale.vst3"
