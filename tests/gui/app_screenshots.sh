#!/usr/bin/env bash
# Renders the login window, the news window, the workspace (also after a search and an extraction with
# eleven-digit QQ numbers and a six-digit member count), the account windows and the number-list tool
# windows to PNG files under Xvfb with the program's fonts, for review.
#   tests/gui/app_screenshots.sh [BUILD_DIR [OUTPUT_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$build/screenshots}
cmake --build "$build" -j2 --target app_screenshots
env -u QT_QPA_PLATFORM QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/app_screenshots" "$out"
