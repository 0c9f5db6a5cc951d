#!/usr/bin/env bash
# mirrowby-lists against GNU coreutils on the same generated list of QQ numbers, each run as a
# whole process: dedupe against `LC_ALL=C sort -f | uniq`, and pinned with taskset to N = 2 and
# N = 7 cores against `LC_ALL=C sort -u -f --parallel=N` on the same cores; split against
# `split -l 10000`, merge (of the split files) against `cat`. Runs alternate between the two sides; each figure is the
# median of the runs: wall time and peak memory (maximum resident set, from /usr/bin/time).
# Ratios are mirrowby-lists / coreutils. The data lives in a temporary folder removed at the end.
#   bench_tools_lists [LINES [RUNS]]      defaults: 10000000 lines (about 124 MB), 3 runs
set -euo pipefail
lists=${MIRROWBY_LISTS:-@MIRROWBY_BIN_DIR@/mirrowby-lists}
lines=${1:-10000000}
runs=${2:-3}
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/mirrowby-bench-lists.XXXXXX")
trap 'rm -rf "$work"' EXIT

# QQ numbers of 9 to 11 digits (10.4 on average), CR LF after each; one line in ten repeats one of
# the last 4096 numbers, so the filter has work to do.
LC_ALL=C awk -v n="$lines" 'BEGIN {
    srand(20240601)
    for (i = 0; i < n; i++) {
        if (i > 0 && rand() < 0.1) {
            x = recent[int(rand() * (i < 4096 ? i : 4096))]
        } else {
            r = rand()
            lo = r < 0.1 ? 1e8 : (r < 0.5 ? 1e9 : 1e10)
            x = sprintf("%.0f", lo + int(rand() * 9 * lo))
        }
        recent[i % 4096] = x
        printf "%s\r\n", x
    }
}' >"$work/numbers.txt"
size=$(stat -c %s "$work/numbers.txt")
echo "input: $lines lines, $size bytes ($work/numbers.txt)"

# Runs "$@" under /usr/bin/time; prints "SECONDS KILOBYTES".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out" || {
        cat "$work/err.out" >&2
        exit 1
    }
    cat "$work/time.out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME "OURS..." "THEIRS...": shell commands, run in turn; each run replaces the outputs
# of the one before. The written data of one run goes to the disk before the next starts, so
# that no run is slowed by the write-back of another.
compare() {
    local name=$1 ours=$2 theirs=$3
    : >"$work/ours" && : >"$work/theirs"
    for ((r = 0; r < runs; r++)); do
        sync
        measure sh -c "$ours" >>"$work/ours"
        sync
        measure sh -c "$theirs" >>"$work/theirs"
    done
    local ot om tt tm
    ot=$(cut -d' ' -f1 "$work/ours" | median)
    om=$(cut -d' ' -f2 "$work/ours" | median)
    tt=$(cut -d' ' -f1 "$work/theirs" | median)
    tm=$(cut -d' ' -f2 "$work/theirs" | median)
    awk -v n="$name" -v ot="$ot" -v om="$om" -v tt="$tt" -v tm="$tm" -v size="$size" 'BEGIN {
        printf "%-8s mirrowby-lists %6.2f s %6.0f MB | coreutils %6.2f s %6.0f MB | time ratio %.2f | peak memory %.2f x the input\n",
            n, ot, om / 1024, tt, tm / 1024, (tt > 0 ? ot / tt : 0), om * 1024 / size
    }'
}

compare dedupe "'$lists' dedupe '$work/numbers.txt' '$work/dedupe-ours.txt'" \
    "LC_ALL=C sort -f '$work/numbers.txt' | uniq >'$work/dedupe-theirs.txt'"
if cmp -s "$work/dedupe-ours.txt" "$work/dedupe-theirs.txt"; then
    echo "        same bytes as the coreutils pipeline"
else
    echo "        OUTPUT DIFFERS from the coreutils pipeline"
fi
rm -f "$work/dedupe-ours.txt" "$work/dedupe-theirs.txt"

# The first N of the cores this script may run on, as a taskset list; empty when it has fewer.
first_cores() {
    taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
        awk -F- -v n="$1" '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' |
        head -n "$1" | paste -sd, | awk -F, -v n="$1" 'NF == n'
}
for cores in 2 7; do
    list=$(first_cores "$cores")
    if [ -z "$list" ]; then
        echo "dedupe on $cores cores: skipped, this machine gives fewer cores"
        continue
    fi
    compare "dedupe/$cores" "taskset -c $list '$lists' dedupe '$work/numbers.txt' '$work/dedupe-ours.txt'" \
        "LC_ALL=C taskset -c $list sort -u -f --parallel=$cores '$work/numbers.txt' -o '$work/dedupe-theirs.txt'"
    echo "        pinned to cores $list, against LC_ALL=C sort -u -f --parallel=$cores"
    cmp -s "$work/dedupe-ours.txt" "$work/dedupe-theirs.txt" && echo "        same bytes as sort -u -f" ||
        echo "        OUTPUT DIFFERS from sort -u -f"
    rm -f "$work/dedupe-ours.txt" "$work/dedupe-theirs.txt"
done

mkdir -p "$work/split-ours" "$work/split-theirs"
compare split "'$lists' split '$work/numbers.txt' 10000 '$work/split-ours'" \
    "split -l 10000 '$work/numbers.txt' '$work/split-theirs/x'"
cmp -s "$work/split-ours/1.txt" "$work/split-theirs/xaa" && echo "        first file: same bytes as split" ||
    echo "        first file DIFFERS from split's"
rm -rf "$work/split-theirs"

compare merge "'$lists' merge '$work/split-ours' '$work/merged-ours.txt'" \
    "cat '$work'/split-ours/*.txt >'$work/merged-theirs.txt'"
cmp -s "$work/merged-ours.txt" "$work/merged-theirs.txt" && echo "        same bytes as cat" ||
    echo "        OUTPUT DIFFERS from cat"
