#!/usr/bin/env bash
# Fails when an include runs up the floors or sideways between features:
#   service/  the ground: itself only
#   ui/       service/
#   export/ tools/ account/   service/, ui/; workspace/ also export/
#   app/      every floor of the program (the only folder that includes feature windows)
#   server/   service/ only; updater/ service/ and ui/
# Project headers are always named with their folder ("service/Gbk.h"). The link holds the same
# floors (cmake/Floors.cmake, checked when the build is configured); this is the backstop for
# headers, which a link does not see.
#   scripts/check-includes.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

declare -A allowed=(
    [service]="service"
    [ui]="service ui"
    [workspace]="service ui export workspace"
    [export]="service ui export"
    [tools]="service ui tools"
    [account]="service ui account"
    [app]="service ui workspace export tools account app"
    [server]="service server"
    [updater]="service ui updater"
)

floors=("${!allowed[@]}")
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(for floor in "${floors[@]}"; do git ls-files -- "$floor/*.cpp" "$floor/*.h"; done)
else
    mapfile -t files < <(find "${floors[@]}" \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null)
fi

broken=0
for file in "${files[@]}"; do
    floor=${file%%/*}
    while IFS=: read -r line included; do
        target=${included%%/*}
        if [ "$target" = "$included" ]; then
            echo "$file:$line: \"$included\" does not name its folder" >&2
            broken=1
        elif [[ " ${allowed[$floor]} " != *" $target "* ]]; then
            echo "$file:$line: $floor/ may not include $included (allowed: ${allowed[$floor]})" >&2
            broken=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" \
        | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done
if [ "$broken" != 0 ]; then
    echo "Includes break the floors; see the rules at the top of scripts/check-includes.sh." >&2
    exit 1
fi
echo "includes: ${#files[@]} files keep to their floors"
