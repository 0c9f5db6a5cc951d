#!/usr/bin/env bash
# The start-up benchmark on a real X display: an Xvfb started with -noreset (without it the
# server resets between clients and every start pays for it), then bench_app_startup with xcb.
#   bench/startup_xvfb.sh [BUILD_DIR [RUNS]]
set -euo pipefail
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build}
runs=${2:-10}
display=:$((90 + RANDOM % 9))
Xvfb "$display" -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bench/bench_app_startup" "$runs"
