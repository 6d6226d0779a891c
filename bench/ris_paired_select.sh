#!/usr/bin/env bash
# quenor-select --algorithm ris of two builds in turn (old, new, old, new,
# ...) on each setting, so that a drift in the machine's load hits both
# alike: the algorithm's wall seconds from each run's record (wall_seconds,
# loading left out), the seeds and RR sets, the new/old ratio of each pair
# and their median.
# Usage: [PAIRS=3] [THREADS=1] [MODEL="ic wc"] [EXTRA="--epsilon 0.02"] bench/ris_paired_select.sh <old build> <new build> "<graph file> <J>" ...
# Example: bench/ris_paired_select.sh old/build build "$QUENOR_DATA/nethept/nethept.txt 762"
set -euo pipefail
old="$1"
new="$2"
shift 2
pairs=${PAIRS:-3}
threads=${THREADS:-1}
read -r model setting <<<"${MODEL:-ic wc}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one() {  # seconds seeds sets of one run
    "$1/quenor-select" --graph "$2" --model "$model" --probabilities "$setting" --algorithm ris --target "$3" \
        --threads "$threads" ${EXTRA:-} --json "$work/rec.json" > /dev/null 2>&1
    python3 -c "import json; r = json.load(open('$work/rec.json')); x = r.get('ris', {})
print('%.4f %d %s' % (r['wall_seconds'], r['seed_count'], x.get('rr_sets', sum(2 * y['theta'] for y in x.get('rounds', [])[-1:]))))"
}
echo "$model $setting, $threads threads, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for case in "$@"; do
    read -r graph J <<<"$case"
    ratios=()
    line=""
    for p in $(seq "$pairs"); do
        read -r ot os oset < <(one "$old" "$graph" "$J")
        read -r nt ns nset < <(one "$new" "$graph" "$J")
        q=$(awk -v a="$ot" -v b="$nt" 'BEGIN { printf "%.3f", a / b }')
        ratios+=("$q")
        line+=" $ot/$nt"
    done
    med=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
    printf '%s J %s: old %s seeds %s sets, new %s seeds %s sets; old_s/new_s%s; speed-up (old/new) %s, median %s\n' \
        "$(basename "$graph")" "$J" "$os" "$oset" "$ns" "$nset" "$line" "$(IFS=,; echo "${ratios[*]}")" "$med"
done
