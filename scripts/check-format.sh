#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what the pinned clang-format makes of it.
#   scripts/check-format.sh [--fix]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
formatter=clang-format-14
command -v "$formatter" >/dev/null || "$root/scripts/setup.sh" --packages-only
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
if [ "${1:-}" = --fix ]; then
    "$formatter" -i "${files[@]}"
    exit 0
fi
if ! "$formatter" --dry-run -Werror "${files[@]}"; then
    echo "Formatting differs from .clang-format; scripts/check-format.sh --fix formats the sources." >&2
    exit 1
fi
echo "format: ${#files[@]} files match .clang-format"
