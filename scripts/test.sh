#!/usr/bin/env bash
# Installs the dependencies, checks the sources' format, builds the plug-in, the tests and the
# benchmarks with warnings as errors, fuzzes the state restore, the processing and the states
# through the bundle for three and a half minutes and runs every test.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

bash scripts/check-format.sh

# Warnings in the project's own code fail the build here.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVALE_WARNINGS_AS_ERRORS=ON "${launcher[@]}"
cmake --build build

# The fuzzers (clang, libFuzzer with ASan and UBSan): the state restore for 90 seconds,
# the processing for 60, saved states through the bundle's VST 3 component for 60.
CORVALE_WARNINGS_AS_ERRORS=ON bash fuzz/run-fuzz.sh 90 60 60

xvfb-run -a ctest --test-dir build --output-on-failure -j"$(nproc)"
