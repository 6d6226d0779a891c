#!/usr/bin/env bash
# Budget mode of ris on one thread and on every core, in turn (1, all, 1,
# all, ...), so that a drift in the machine's load hits both alike: the
# median of the selection's seconds (the record's phases) of each and their
# ratio, for each "graph K" given. A store's graph is read in place.
# Usage: [RUNS=5] [THREADS=<all cores>] [MODEL="ic wc"] bench/budget_threads.sh <build> "<graph file> <K>" ...
# Example: bench/budget_threads.sh build "$QUENOR_DATA/soc-slashdot0902/soc-slashdot0902.txt 100"
set -euo pipefail
build="$1"
shift
runs=${RUNS:-5}
many=${THREADS:-$(nproc)}
read -r model setting <<<"${MODEL:-ic wc}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
once() {  # graph K threads: the selection's seconds
    "$build/quenor-select" --graph "$1" --model "$model" --probabilities "$setting" --algorithm ris --budget "$2" \
        --threads "$3" --json "$work/r.json" > /dev/null 2>&1
    python3 -c "import json; print(json.load(open('$work/r.json'))['phases']['selection_seconds'])"
}
echo "$model $setting, 1 and $many threads, $runs runs each, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for case in "$@"; do
    read -r graph K <<<"$case"
    one=() all=()
    for _ in $(seq "$runs"); do
        one+=("$(once "$graph" "$K" 1)")
        all+=("$(once "$graph" "$K" "$many")")
    done
    a=$(printf '%s\n' "${one[@]}" | median)
    b=$(printf '%s\n' "${all[@]}" | median)
    printf '%s K %s: 1 thread %.4f s, %s threads %.4f s, speed-up %.2f\n' "$(basename "$graph")" "$K" "$a" "$many" "$b" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
done
