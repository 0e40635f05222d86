#!/usr/bin/env bash
# Installs the dependencies, checks the sources' format, builds the plug-in, the tests and the
# benchmarks with warnings as errors, fuzzes the state restore, the processing and the states
# through the bundle for three and a half minutes, runs every test, then runs the kernel, engine
# and FFT tests again on an emulated processor without AVX, and the shared FFT plans'
# concurrency test under ThreadSanitizer in a clang build that compiles every test source with
# warnings as errors.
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

# The kernel, engine and FFT tests again (with two of the engine's comparisons with its
# reference) on an emulated processor without AVX: there the kernels run their generic build,
# and FFTW refuses the embedded planning data and measures its plans. The kernel test records
# which build ran; anything but the generic one fails the step.
generic_tests='SpectralHoldKernels.*:SpectralHoldEngine*.*:RealFft.*:EngineSizes/RealFftSizes.*'
generic_tests+=':Signals/SpectralHoldEngineEquivalence.*/Chord_48000Hz_StereoToMono'
generic_tests+=':Signals/SpectralHoldEngineEquivalence.*/NanLaced_96000Hz_MonoToStereo'
qemu-x86_64 -cpu Nehalem build/tests/corvale_tests --gtest_brief=1 --gtest_filter="$generic_tests" \
  --gtest_output=xml:build/generic-kernel-tests.xml
grep -q '<property name="kernel_build" value="generic"/>' build/generic-kernel-tests.xml \
  || { echo "test: the kernels' generic build did not run under qemu" >&2; exit 1; }

# The concurrency test of the shared FFT plans under ThreadSanitizer, built with clang, which
# also compiles the other test sources here (warnings as errors; they are neither linked nor
# run). Any report fails the run. Clang 14's ThreadSanitizer cannot map all the address
# randomisation of newer kernels: the test runs without it where the system allows.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVALE_THREAD_SANITIZER=ON -DCORVALE_WARNINGS_AS_ERRORS=ON -DCORVALE_BUILD_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build-tsan --target corvale_concurrency_tests corvale_test_objects
norandom=()
if setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}" \
  "${norandom[@]}" ctest --test-dir build-tsan -R '^SharedFftPlans$' --output-on-failure
