#!/usr/bin/env bash
# quenor-evaluate of two builds in turn (old, new, old, new, ...) on one
# seed set, so that a drift in the machine's load hits both alike: the
# sampling seconds from each run's record (loading left out), the mean, the
# new/old ratio of each pair and their median.
# Usage: [PAIRS=5] [THREADS=4] [MODEL="ic wc"] [SAMPLES=10000] [DEADLINE=T] bench/evaluate_paired.sh <old build> <new build> <graph file> <seed file>
# DEADLINE runs the new build with --deadline T (the old one without).
# Example: bench/evaluate_paired.sh old/build build "$QUENOR_DATA/soc-slashdot0902/soc-slashdot0902.txt" seeds.txt
set -euo pipefail
old="$1"
new="$2"
graph="$3"
seeds="$4"
pairs=${PAIRS:-5}
threads=${THREADS:-4}
samples=${SAMPLES:-10000}
read -r model setting <<<"${MODEL:-ic wc}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one() {  # seconds mean of one run
    "$1/quenor-evaluate" --graph "$graph" --model "$model" --probabilities "$setting" --samples "$samples" \
        --seeds "$seeds" --threads "$threads" --json "$work/rec.json" "${@:2}" > /dev/null 2>&1
    python3 -c "import json; r = json.load(open('$work/rec.json')); print('%.4f %.3f' % (r['phases']['sampling_seconds'], r['mean']))"
}
extra=()
[ -n "${DEADLINE:-}" ] && extra=(--deadline "$DEADLINE")
echo "$model $setting, $samples samples, $threads threads, load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
ratios=()
line=""
for p in $(seq "$pairs"); do
    read -r ot om < <(one "$old")
    read -r nt nm < <(one "$new" "${extra[@]}")
    ratios+=("$(awk -v a="$ot" -v b="$nt" 'BEGIN { printf "%.3f", a / b }')")
    line+=" $ot/$nt"
done
med=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
printf '%s: old mean %s, new mean %s; old_s/new_s%s; speed-up (old/new) %s, median %s\n' "$(basename "$graph")" \
    "$om" "$nm" "$line" "$(IFS=,; echo "${ratios[*]}")" "$med"
