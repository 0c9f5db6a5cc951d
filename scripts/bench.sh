#!/usr/bin/env bash
# Builds the normal tree and runs the benchmarks: all of them, or those named.
#   scripts/bench.sh [bench_name...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
names=("$@")
if ((${#names[@]} == 0)); then
    for exe in "$root"/build/bench/bench_*; do
        [ -f "$exe" ] && [ -x "$exe" ] && names+=("$(basename "$exe")")
    done
fi
for name in "${names[@]}"; do
    echo "== $name"
    "$root/build/bench/$name"
done
