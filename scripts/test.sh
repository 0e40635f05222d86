#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in, the tests and the benchmarks, fuzzes the state
# restore for a minute and a half and runs every test.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build build

# The state-restore fuzzer (clang, libFuzzer with ASan and UBSan) for 90 seconds.
bash fuzz/run-fuzz.sh 90

xvfb-run -a ctest --test-dir build --output-on-failure -j"$(nproc)"
