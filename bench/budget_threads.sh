#!/usr/bin/env bash
# Budget mode of ris on one thread and on every core, in turn (1, all, 1,
# all, ...), so that a drift in the machine's load hits both alike: the
# median of the selection's seconds (the record's phases) of each and their
# ratio, for each "graph K" given. A store's graph is read in place. With
# OTHER=<build>, that build runs in turn with the first (new 1, new all,
# other 1, other all, ...) and its line follows, with its seconds over the
# first's on each thread count.
# Usage: [RUNS=5] [THREADS=<all cores>] [MODEL="ic wc"] [OTHER=<build>] bench/budget_threads.sh <build> "<graph file> <K>" ...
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
other=${OTHER:-}
once() {  # build graph K threads: the selection's seconds
    local b="$1"
    shift
    "$b/quenor-select" --graph "$1" --model "$model" --probabilities "$setting" --algorithm ris --budget "$2" \
        --threads "$3" --json "$work/r.json" > /dev/null 2>&1
    python3 -c "import json; print(json.load(open('$work/r.json'))['phases']['selection_seconds'])"
}
echo "$model $setting, 1 and $many threads, $runs runs each, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for case in "$@"; do
    read -r graph K <<<"$case"
    one=() all=() other_one=() other_all=()
    for _ in $(seq "$runs"); do
        one+=("$(once "$build" "$graph" "$K" 1)")
        all+=("$(once "$build" "$graph" "$K" "$many")")
        if [ -n "$other" ]; then
            other_one+=("$(once "$other" "$graph" "$K" 1)")
            other_all+=("$(once "$other" "$graph" "$K" "$many")")
        fi
    done
    a=$(printf '%s\n' "${one[@]}" | median)
    b=$(printf '%s\n' "${all[@]}" | median)
    printf '%s K %s: 1 thread %.4f s, %s threads %.4f s, speed-up %.2f\n' "$(basename "$graph")" "$K" "$a" "$many" "$b" \
        "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
    if [ -n "$other" ]; then
        c=$(printf '%s\n' "${other_one[@]}" | median)
        d=$(printf '%s\n' "${other_all[@]}" | median)
        printf '  %s: 1 thread %.4f s, %s threads %.4f s, speed-up %.2f; its seconds over the first %.2f and %.2f\n' \
            "$other" "$c" "$many" "$d" "$(awk -v a="$c" -v b="$d" 'BEGIN { print a / b }')" \
            "$(awk -v a="$c" -v b="$a" 'BEGIN { print a / b }')" "$(awk -v a="$d" -v b="$b" 'BEGIN { print a / b }')"
    fi
done
