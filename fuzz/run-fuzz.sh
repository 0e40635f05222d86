#!/usr/bin/env bash
# Builds the state-restore fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for a bounded time.
# Fails when the build fails or the fuzzer reports a finding.
#
#   fuzz/run-fuzz.sh [seconds]     (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build-fuzz

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

jobs="${CORVALE_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

cmake -S fuzz -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}"
cmake --build "$build" --target corvale_state_fuzzer -j "$jobs"

# Work on a copy of the seeds so that the checked-in corpus stays as it is.
corpus="$build/corpus"
artifacts="$build/findings"
mkdir -p "$corpus" "$artifacts"
cp fuzz/seeds/* "$corpus/"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp:${UBSAN_OPTIONS:-}"

"$build/corvale_state_fuzzer" \
  -max_total_time="$seconds" \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -max_len=4096 \
  -print_final_stats=1 \
  -dict=fuzz/state.dict \
  -artifact_prefix="$artifacts/" \
  "$corpus"
