#!/usr/bin/env bash
# A heuristic's budget run with and without --samples, in turn: the whole
# quenor-select process's wall seconds of each, their ratio, and whether the
# two chose the same seeds (they must: the order needs no estimate; the
# samples only buy the spread after each seed).
# Usage: [PAIRS=3] [ALGORITHM=degree] [K=50] [SAMPLES=200] bench/budget_heuristics.sh <build dir> <graph file>
# Example: bench/budget_heuristics.sh build "$QUENOR_DATA/soc-slashdot0902/soc-slashdot0902.txt"
set -euo pipefail
select="$1/quenor-select"
graph=$2
pairs=${PAIRS:-3}
alg=${ALGORITHM:-degree}
k=${K:-50}
samples=${SAMPLES:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # the wall seconds of one run; its record in $work/$1.json
    local out=$1 start end
    shift
    start=$(date +%s.%N)
    "$select" --graph "$graph" --model ic --probabilities wc --algorithm "$alg" --budget "$k" "$@" \
        --json "$work/$out.json" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
seeds() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["seeds"])' "$1"; }
echo "$alg --budget $k on $(basename "$graph"), ic wc; with: --samples $samples; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%5s %10s %10s %10s %s\n' pair without with with/without same-seeds
for p in $(seq "$pairs"); do
    a=$(run without)
    b=$(run with --samples "$samples")
    same=no
    [ "$(seeds "$work/without.json")" = "$(seeds "$work/with.json")" ] && same=yes
    printf '%5d %10s %10s %10.1f %s\n' "$p" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print b / a }')" "$same"
done
