#!/usr/bin/env bash
# Whole Quenor runs of two builds in turn (old, new, old, new, ...) on one
# setting, with wall and CPU seconds of each and the new/old wall ratio of
# each pair, so that a drift in the machine's load hits both alike.
# Usage: [PAIRS=3] [THREADS=15] bench/paired_runs.sh <old Quenor> <new Quenor> <graph file> "<alg> <model> <J> <sample_n>"
# Example (algorithm 1 with the levels, 1,000 samples, J = 1000):
#   bench/paired_runs.sh old/Quenor build/Quenor data/nethept/nethept.txt "1 1 1000 1000"
set -euo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
old=$(abs "$1")
new=$(abs "$2")
graph=$(abs "$3")
read -r alg model J samples <<<"$4"
read -r n m < <(head -n 1 "$graph")
pairs=${PAIRS:-3}
threads=${THREADS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s %s %s %s %s 0.5 %s %s\n' "$graph" "$n" "$m" "$J" "$samples" "$alg" "$model" > "$work/config.txt"
run() {  # prints wall and CPU seconds of one run, and the digest of its outputs
    local start end
    start=$(date +%s.%N)
    (cd "$work" && OMP_NUM_THREADS=$threads "$1" 1 > stdout)
    end=$(date +%s.%N)
    printf '%.3f %s %s' "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" \
        "$(head -n 1 "$work/statistic.txt")" "$(cat "$work/stdout" "$work/quenor.txt" | md5sum | cut -c1-8)"
}
echo "setting: alg $alg model $model J $J samples $samples, $threads threads, $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%5s %10s %10s %10s %10s %9s %s\n' pair old_wall old_cpu new_wall new_cpu new/old outputs
for p in $(seq "$pairs"); do
    read -r ow oc od <<<"$(run "$old")"
    read -r nw nc nd <<<"$(run "$new")"
    printf '%5s %10s %10s %10s %10s %9.3f %s\n' "$p" "$ow" "$oc" "$nw" "$nc" \
        "$(awk -v a="$ow" -v b="$nw" 'BEGIN { print b / a }')" "$([ "$od" = "$nd" ] && echo same || echo DIFFER)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
