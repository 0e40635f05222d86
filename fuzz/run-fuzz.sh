#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a bounded time:
# the state restore, first with short states and then with states long enough to
# nest deeply, the processing, and saved states through the built bundle's VST 3 component
# (the framework wrapper's reading of the host's stream in front of the restore). Fails when
# the build fails or a fuzzer reports a finding.
#
#   fuzz/run-fuzz.sh [state seconds] [processing seconds] [wrapper seconds]   (defaults 90, 60 and 60)
#
# CORVALE_FUZZ_JOBS limits the build's parallel jobs; CORVALE_WARNINGS_AS_ERRORS=ON makes
# warnings in the project's own code fail the build.
set -euo pipefail
cd "$(dirname "$0")/.."

state_seconds="${1:-90}"
processing_seconds="${2:-60}"
wrapper_seconds="${3:-60}"
build=build-fuzz

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

jobs="${CORVALE_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

cmake -S fuzz -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCORVALE_WARNINGS_AS_ERRORS="${CORVALE_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build" --target corvale_state_fuzzer corvale_processing_fuzzer corvale_wrapper_state_fuzzer -j "$jobs"

artifacts="$build/findings"
mkdir -p "$artifacts"

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp:${UBSAN_OPTIONS:-}"

# fuzz <target> <corpus> <seconds> <libFuzzer options...>: the options name the time
# one input may take at most (-timeout), beyond which it counts as a hang.
fuzz() {
  local target="$1" corpus="$2" time="$3"
  shift 3
  mkdir -p "$corpus"
  "$build/$target" \
    -max_total_time="$time" \
    -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" \
    "$@" \
    "$corpus"
}

# The state restore works on a copy of the seeds, so that the checked-in corpus stays
# as it is. Most of its time goes to states of up to 4 kB; the rest to states of up to
# 64 kB, which can nest far deeper than any saved state.
state_corpus="$build/corpus/state"
mkdir -p "$state_corpus"
cp fuzz/seeds/* "$state_corpus/"
short_states=$((state_seconds * 3 / 4))
fuzz corvale_state_fuzzer "$state_corpus" "$short_states" -timeout=5 -max_len=4096 -dict=fuzz/state.dict
fuzz corvale_state_fuzzer "$state_corpus" "$((state_seconds - short_states))" -timeout=5 -max_len=65536 -len_control=0 -dict=fuzz/state.dict

# The processing starts from nothing; an input is a sequence of host calls.
fuzz corvale_processing_fuzzer "$build/corpus/processing" "$processing_seconds" -timeout=10 -max_len=2048

# States through the bundle's component start from the same seeds, each behind a header that
# appends the wrapper's own private block and hands the state over in one read (see the
# fuzzer), and from the inputs in fuzz/wrapper-seeds: private blocks holding a bypass of every
# type of value, streams whose reads misbehave, and inputs that found faults. Its dictionary
# adds the private block's tokens to the saved state's.
wrapper_corpus="$build/corpus/wrapper-state"
mkdir -p "$wrapper_corpus"
for seed in fuzz/seeds/*; do
  { printf '\003'; head -c 21 /dev/zero; cat "$seed"; } > "$wrapper_corpus/$(basename "$seed")"
done
cp fuzz/wrapper-seeds/* "$wrapper_corpus/"
cat fuzz/state.dict fuzz/wrapper.dict > "$build/wrapper-state.dict"
fuzz corvale_wrapper_state_fuzzer "$wrapper_corpus" "$wrapper_seconds" -timeout=5 -max_len=70000 -dict="$build/wrapper-state.dict"
