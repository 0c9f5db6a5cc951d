#!/usr/bin/env bash
# The whole test suite, twice: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then every parser harness fuzzed a little. Installs and builds what it
# needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

run_suite() {
    local build=$1
    shift
    "$root/scripts/setup.sh" "$build" -DMIRROWBY_WERROR=ON "$@"
    (cd "$build" && ctest --output-on-failure -j2 --timeout 600)
}

echo "== formatting and include floors"
"$root/scripts/check-format.sh"
"$root/scripts/check-includes.sh"
echo "== normal build"
run_suite "$root/build"
echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$root/build-asan" -DMIRROWBY_SANITIZE=ON -DMIRROWBY_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
echo "== fuzzing"
"$root/scripts/fuzz.sh" 15
