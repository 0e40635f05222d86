#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in, the tests and the benchmarks, fuzzes the state
# restore for a minute and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build

# The state-restore fuzzer (clang, libFuzzer with ASan and UBSan) for one minute.
bash fuzz/run-fuzz.sh 60

xvfb-run -a ctest --test-dir build --output-on-failure -j"$(nproc)"
