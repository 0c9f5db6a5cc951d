#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each for SECONDS, seeded from tests/fuzz/corpus/NAME/. An input that
# crashes, leaks, hangs or breaks a harness's property is kept in build-fuzz/findings/NAME/ and
# makes the exit status 1. Installs clang and its fuzzer runtime first when missing.
#   scripts/fuzz.sh SECONDS
# FUZZ_JOBS harnesses run at once (default 2). The last line of the output is always
#   fuzz: H harnesses, R runs, F findings
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: scripts/fuzz.sh SECONDS" >&2
    exit 2
fi
jobs=${FUZZ_JOBS:-2}
build=$root/build-fuzz

"$root/scripts/setup.sh" --packages-only clang-14 libclang-rt-14-dev

cmake -S "$root" -B "$build" -G Ninja -DMIRROWBY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

# What the sanitizers and the harnesses report must end the run: leaks included, which the
# test command turns off for its own sanitizer build.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

harnesses=()
for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && harnesses+=("$(basename "$exe")")
done
for seeds in "$root"/tests/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    [ -x "$build/fuzz/fuzz_$name" ] || {
        echo "fuzz: corpus/$name has no harness" >&2
        exit 1
    }
done

rm -rf "$build/logs"
mkdir -p "$build/logs"
run_one() {
    local name=${1#fuzz_}
    local seeds=$root/tests/fuzz/corpus/$name
    [ -d "$seeds" ] || {
        echo "no seed corpus tests/fuzz/corpus/$name" >"$build/logs/$name.log"
        echo 1 >"$build/logs/$name.status"
        return
    }
    # New inputs go to a working corpus of the build tree; the seeds in the source tree stay as
    # they are. Findings are kept from run to run.
    mkdir -p "$build/corpus/$name" "$build/findings/$name"
    local status=0
    "$build/fuzz/$1" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name/" "$build/corpus/$name" "$seeds" \
        >"$build/logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$build/logs/$name.status"
}

running=0
for h in "${harnesses[@]}"; do
    run_one "$h" &
    running=$((running + 1))
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

runs=0
findings=0
for h in "${harnesses[@]}"; do
    name=${h#fuzz_}
    log=$build/logs/$name.log
    status=$(cat "$build/logs/$name.status")
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    executed=${executed:-0}
    found=0
    if [ "$status" -ne 0 ]; then
        found=1
        echo "$name: exit status $status, see $log" >&2
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*property broken|.*runtime error)' "$log" | head -n 5 >&2 || true
        grep -E 'Test unit written to' "$log" >&2 || true
    fi
    echo "$name: $executed runs, $found findings"
    runs=$((runs + executed))
    findings=$((findings + found))
done
echo "fuzz: ${#harnesses[@]} harnesses, $runs runs, $findings findings"
((findings == 0))
